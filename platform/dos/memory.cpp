// The in-memory DOS.
#include "dos/memory.h"

#include <algorithm>
#include <cstring>

namespace dos {

namespace {
constexpr Handle kStandardInputHandle = 0;
// An entry's index in handles_ plus this number is its handle, so the first file opened gets 5 and
// the second 6.
constexpr Handle kFirstFileHandle = 5;  // Handles 0-4 are the standard devices, as on DOS.
}  // namespace

// Gives the content under name, creating an empty one when the name is new or its pointer is still
// null, so the result can be dereferenced at once.
std::string& MemoryFileSystem::File(const std::string& name) {
    auto& content = files_[name];
    if (!content) {
        content = std::make_shared<std::string>();
    }
    return *content;
}

// Both names then share one string, so a write or truncation through either shows under the other.
// File runs first so that a new target has content to share; what alias named before is dropped
// from it.
void MemoryFileSystem::Link(const std::string& alias, const std::string& target) {
    File(target);
    files_[alias] = files_[target];
}

std::size_t MemoryFileSystem::OpenHandles() const {
    return static_cast<std::size_t>(std::count_if(handles_.begin(), handles_.end(),
                                                  [](const Open& open) { return open.open; }));
}

// A planned open error is checked before the name is looked up, so it is given even for a file
// that does not exist.
Status MemoryFileSystem::OpenRead(std::string_view name, Handle& handle) {
    std::string key(name);
    if (int error = faults_[key].openError; error != 0) {
        return Status{error};
    }
    auto found = files_.find(key);
    if (found == files_.end()) {
        return Status{kFileNotFound};
    }
    // Entries are only appended, and Close merely marks them, so a handle number is not reused.
    // The entry shares ownership of the content.
    handles_.push_back(Open{found->second, key, 0, false, true});
    handle = kFirstFileHandle + static_cast<Handle>(handles_.size()) - 1;
    return Status::Ok();
}

Status MemoryFileSystem::StandardInput(Handle& handle) {
    handle = kStandardInputHandle;
    return Status::Ok();
}

Status MemoryFileSystem::Create(std::string_view name, Handle& handle) {
    std::string key(name);
    if (int error = faults_[key].openError; error != 0) {
        return Status{error};
    }
    std::string& content = File(key);
    // Emptied in place, not replaced, so linked names and handles already open on the file see the
    // truncation too.
    content.clear();
    handles_.push_back(Open{files_[key], key, 0, true, true});
    handle = kFirstFileHandle + static_cast<Handle>(handles_.size()) - 1;
    return Status::Ok();
}

Status MemoryFileSystem::Opened(Handle handle, Open*& open) {
    std::size_t index = static_cast<std::size_t>(handle - kFirstFileHandle);
    // The lower bound is tested first because a smaller handle wraps to a huge index. Standard
    // input also fails here, which is why Read and Close deal with it before calling this.
    if (handle < kFirstFileHandle || index >= handles_.size() || !handles_[index].open) {
        return Status{6};  // invalid handle
    }
    open = &handles_[index];
    return Status::Ok();
}

Status MemoryFileSystem::Read(Handle handle, std::span<char> buffer, std::size_t& count) {
    // Recorded before any check, so requests that fail are listed as well.
    readRequests.push_back(buffer.size());
    count = 0;
    // readChunk caps what one call delivers, so callers get short reads before the end of the
    // text.
    std::size_t room = std::min(buffer.size(), readChunk);
    if (handle == kStandardInputHandle) {
        std::size_t& position = standardInputPosition_;
        count = std::min(room, standardInput.size() - position);
        std::memcpy(buffer.data(), standardInput.data() + position, count);
        position += count;
        return Status::Ok();
    }
    Open* open = nullptr;
    if (Status status = Opened(handle, open); !status.ok()) {
        return status;
    }
    if (open->writing) {
        return Status{kAccessDenied};
    }
    const Faults& faults = faults_[open->name];
    // With readLimit 10, a read of 4 at position 8 delivers 2 bytes; the next one fails, as does
    // each later one, since the position no longer moves. A file shorter than the limit ends
    // normally with count 0.
    if (faults.readError != 0) {
        if (open->position >= faults.readLimit) {
            return Status{faults.readError};
        }
        room = std::min(room, faults.readLimit - open->position);
    }
    const std::string& content = *open->content;
    // Create may have emptied the content behind an open reader. The inner min keeps the unsigned
    // difference from wrapping, so such a read gives 0 bytes.
    count = std::min(room, content.size() - std::min(open->position, content.size()));
    std::memcpy(buffer.data(), content.data() + open->position, count);
    open->position += count;
    return Status::Ok();
}

Status MemoryFileSystem::Write(Handle handle, std::span<const char> bytes) {
    Open* open = nullptr;
    if (Status status = Opened(handle, open); !status.ok()) {
        return status;
    }
    if (!open->writing) {
        return Status{kAccessDenied};
    }
    std::string& content = *open->content;
    std::size_t space = faults_[open->name].space;
    // space limits the size of the whole file, not of one write: with space 10 and 8 bytes
    // present, a write of 5 appends 2 and then reports the fault. Content already over the limit
    // leaves room for 0.
    std::size_t fits = std::min(bytes.size(), space - std::min(space, content.size()));
    content.append(bytes.data(), fits);
    if (fits < bytes.size()) {
        return Status{kDiskWriteFault};
    }
    return Status::Ok();
}

Status MemoryFileSystem::Close(Handle handle) {
    if (handle == kStandardInputHandle) {
        return Status::Ok();
    }
    Open* open = nullptr;
    if (Status status = Opened(handle, open); !status.ok()) {
        return status;
    }
    // Marked closed before the planned error is looked up, so the handle is gone even when Close
    // fails, and a second Close gives error 6.
    open->open = false;
    if (int error = faults_[open->name].closeError; error != 0) {
        return Status{error};
    }
    return Status::Ok();
}

bool MemoryFileSystem::IsSameFile(Handle handle, std::string_view name) {
    Open* open = nullptr;
    if (!Opened(handle, open).ok()) {
        return false;
    }
    auto found = files_.find(std::string(name));
    // Compares the shared pointers, not the text: linked names match, while separate files with
    // equal content do not.
    return found != files_.end() && found->second == open->content;
}

MemoryScreen::MemoryScreen() {
    rows_.fill(std::string(kColumns, ' '));
}

std::string MemoryScreen::Row(int row) const {
    return rows_[static_cast<std::size_t>(row - 1)];
}

std::string MemoryScreen::At(int column, int row, std::size_t count) const {
    return Row(row).substr(static_cast<std::size_t>(column - 1), count);
}

bool MemoryScreen::IsBlank() const {
    return std::all_of(rows_.begin(), rows_.end(), [](const std::string& row) {
        return row.find_first_not_of(' ') == std::string::npos;
    });
}

// Each drawing operation calls this before its fault check, so even a failed first drawing sets
// the user's rows and cursor aside. Without terminal set, drawing goes straight onto the user's
// rows.
void MemoryScreen::TakeScreen() {
    if (!terminal || aside_) {
        return;
    }
    aside_ = true;
    userRows_ = rows_;
    userColumn_ = column_;
    userRow_ = row_;
    rows_.fill(std::string(kColumns, ' '));
    column_ = 1;
    row_ = 1;
}

Status MemoryScreen::Leave() {
    if (!aside_) {
        return Status::Ok();
    }
    // Gone even when the operation fails, as on a terminal.
    aside_ = false;
    rows_ = userRows_;
    column_ = userColumn_;
    row_ = userRow_;
    ++leaves;
    return Fails() ? Status{kGeneralFailure} : Status::Ok();
}

// A failAfter of 2 lets two operations succeed, counting down to 0, where it stays, so the third
// and all later ones fail. A negative value disables the fault.
bool MemoryScreen::Fails() {
    if (failAfter < 0) {
        return false;
    }
    if (failAfter == 0) {
        return true;
    }
    --failAfter;
    return false;
}

void MemoryScreen::NextRow() {
    column_ = 1;
    if (row_ < kRows) {
        ++row_;
        return;
    }
    // On the last row the screen scrolls: the top row moves to the bottom and is blanked there,
    // while row_ stays.
    std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
    rows_.back() = std::string(kColumns, ' ');
}

Status MemoryScreen::Clear() {
    TakeScreen();
    if (Fails()) {
        return Status{kGeneralFailure};
    }
    rows_.fill(std::string(kColumns, ' '));
    column_ = 1;
    row_ = 1;
    ++clears;
    return Status::Ok();
}

Status MemoryScreen::Place(int column, int row) {
    TakeScreen();
    if (Fails()) {
        return Status{kGeneralFailure};
    }
    // Outside the screen the cursor stays where it is, as on DOS.
    if (column >= 1 && column <= kColumns && row >= 1 && row <= kRows) {
        column_ = column;
        row_ = row;
    }
    return Status::Ok();
}

Status MemoryScreen::Write(std::string_view text) {
    TakeScreen();
    if (Fails()) {
        return Status{kGeneralFailure};
    }
    written.emplace_back(text);
    for (char c : text) {
        // The wrap waits for the next character: filling the last column leaves column_ at
        // kColumns + 1, so a full bottom row does not scroll by itself, and an EndLine after a
        // full row moves down only one row.
        if (column_ > kColumns) {
            NextRow();
        }
        rows_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = c;
        ++column_;
    }
    return Status::Ok();
}

Status MemoryScreen::EndLine() {
    TakeScreen();
    if (Fails()) {
        return Status{kGeneralFailure};
    }
    NextRow();
    return Status::Ok();
}

}  // namespace dos
