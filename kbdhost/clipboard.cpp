// Putting a text on the clipboard and taking it back, for both hosts.
#include "kbdhost/clipboard.h"

#include <cstring>
#include <limits>

namespace kbdhost {
namespace {

// A global memory block owned until the clipboard takes it: freed in the destructor unless it
// was handed over.
class OwnedBlock {
  public:
    explicit OwnedBlock(HGLOBAL handle) : handle_(handle) {}
    ~OwnedBlock() {
        if (handle_) {
            GlobalFree(handle_);
        }
    }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;

    HGLOBAL get() const { return handle_; }
    void HandOver() { handle_ = HGLOBAL{}; }

  private:
    HGLOBAL handle_;
};

// A block locked for as long as the owner lives; unlocked in its destructor.
class LockedBlock {
  public:
    explicit LockedBlock(HGLOBAL handle)
        : handle_(handle), bytes_(handle ? static_cast<char*>(GlobalLock(handle)) : nullptr) {}
    ~LockedBlock() {
        if (bytes_ != nullptr) {
            GlobalUnlock(handle_);
        }
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    char* bytes() const { return bytes_; }

  private:
    HGLOBAL handle_;
    char* bytes_;
};

// Puts one block holding text and a zero byte on the open clipboard as format.
bool PutBlock(UINT format, const std::string& text, std::string& error) {
    const auto size = static_cast<DWORD>(text.size() + 1);
    OwnedBlock block(GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size));
    const LockedBlock locked(block.get());
    if (locked.bytes() == nullptr) {
        error = "no global memory for a clipboard block of " + std::to_string(size) + " bytes";
        return false;
    }
    std::memcpy(locked.bytes(), text.c_str(), size);
    if (!SetClipboardData(format, block.get())) {
        error = "the clipboard refused format " + std::to_string(format);
        return false;
    }
    block.HandOver();
    return true;
}

}  // namespace

bool PutOnClipboard(HWND window, const std::string& text, const std::vector<UINT>& formats,
                    std::string& error) {
    // A block's size is a DWORD on the 16-bit platform.
    if (text.size() >= std::numeric_limits<DWORD>::max()) {
        error = "the text is too long for one clipboard block";
        return false;
    }
    const OpenedClipboard clipboard(window);
    if (!clipboard.open()) {
        error = "the clipboard cannot be opened";
        return false;
    }
    if (!EmptyClipboard()) {
        error = "the clipboard cannot be emptied";
        return false;
    }
    for (const UINT format : formats) {
        if (!PutBlock(format, text, error)) {
            return false;
        }
    }
    return true;
}

bool TakeFromClipboard(HWND window, std::string& text, std::string& error) {
    const OpenedClipboard clipboard(window);
    if (!clipboard.open()) {
        error = "the clipboard cannot be opened to read it";
        return false;
    }
    const HGLOBAL handle = GetClipboardData(CF_TEXT);
    const LockedBlock locked(handle);
    if (locked.bytes() == nullptr) {
        error = "the clipboard holds no text at the end";
        return false;
    }
    const auto size = GlobalSize(handle);
    const void* zero = std::memchr(locked.bytes(), '\0', size);
    text.assign(locked.bytes(),
                zero != nullptr ? static_cast<const char*>(zero) - locked.bytes() : size);
    return true;
}

}  // namespace kbdhost
