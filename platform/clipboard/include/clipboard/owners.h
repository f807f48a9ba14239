// Owners of what a clipboard rewrite holds for a while, each released in its destructor: the
// open clipboard, a global memory block not yet handed to the clipboard, a lock on a block.
// Written against the Windows 3.1 interface, which the simulated system and the real Windows
// both provide; the library's clipboard rewrite and the host's clipboard helper use them.
#pragma once

#include <utility>

#include "win16/api.h"

namespace clipboard {

// The clipboard opened for a window for as long as the owner lives; closed in its destructor.
class OpenedClipboard {
  public:
    explicit OpenedClipboard(HWND window) : open_(OpenClipboard(window) != 0) {}
    ~OpenedClipboard() {
        if (open_) {
            CloseClipboard();
        }
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;

    bool open() const { return open_; }

  private:
    bool open_;
};

// A global memory block owned until the clipboard takes it: freed in the destructor unless it
// was handed over. A null handle (a failed allocation) owns nothing.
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
    OwnedBlock(OwnedBlock&& other) noexcept : handle_(std::exchange(other.handle_, HGLOBAL{})) {}
    OwnedBlock& operator=(OwnedBlock&& other) noexcept {
        std::swap(handle_, other.handle_);  // other frees what this owned
        return *this;
    }

    HGLOBAL get() const { return handle_; }

    // Puts the block on the open clipboard as format; from then on the clipboard owns it. On a
    // refusal the block stays this owner's and false is returned.
    bool HandTo(UINT format) {
        if (!SetClipboardData(format, handle_)) {
            return false;
        }
        handle_ = HGLOBAL{};
        return true;
    }

  private:
    HGLOBAL handle_;
};

// A block locked for as long as the owner lives, seen as an array of Element; unlocked in the
// destructor. A null handle, or a lock that fails, gives a null pointer.
template <typename Element = char>
class LockedBlock {
  public:
    explicit LockedBlock(HGLOBAL handle)
        : handle_(handle), data_(handle ? static_cast<Element*>(GlobalLock(handle)) : nullptr) {}
    ~LockedBlock() {
        if (data_ != nullptr) {
            GlobalUnlock(handle_);
        }
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    Element* data() const { return data_; }

  private:
    HGLOBAL handle_;
    Element* data_;
};

}  // namespace clipboard
