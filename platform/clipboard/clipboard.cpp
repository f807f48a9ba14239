// Putting a text on the clipboard and taking it back, for the host on either system.
#include "clipboard/clipboard.h"

#include <cstring>
#include <limits>

namespace clipboard {
namespace {

// Puts one block holding text and a zero byte on the open clipboard as format.
bool PutBlock(UINT format, const std::string& text, std::string& error) {
    const auto size = static_cast<DWORD>(text.size() + 1);
    OwnedBlock block(GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size));
    {
        const LockedBlock locked(block.get());  // unlocked before the clipboard takes it
        if (locked.data() == nullptr) {
            error = "no global memory for a clipboard block of " + std::to_string(size) + " bytes";
            return false;
        }
        std::memcpy(locked.data(), text.c_str(), size);
    }
    if (!block.HandTo(format)) {
        error = "the clipboard refused format " + std::to_string(format);
        return false;
    }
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
    if (locked.data() == nullptr) {
        error = "the clipboard holds no text at the end";
        return false;
    }
    const auto size = GlobalSize(handle);
    const void* zero = std::memchr(locked.data(), '\0', size);
    text.assign(locked.data(),
                zero != nullptr ? static_cast<const char*>(zero) - locked.data() : size);
    return true;
}

}  // namespace clipboard
