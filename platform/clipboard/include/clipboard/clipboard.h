// The clipboard as the host of KBDXLAT uses it: putting a text on it and taking the text back.
// Written against the Windows 3.1 interface, which the simulated system and the real Windows
// both provide, so that one source serves the host on either.
#pragma once

#include <string>
#include <vector>

#include "clipboard/owners.h"
#include "win16/api.h"

namespace clipboard {

// Empties the clipboard for window and puts text on it once for each of formats (CF_TEXT
// first, as a rule), each in a block of its own holding the text and a zero byte; window
// becomes the owner. On a failure returns false and says why in error; the clipboard is closed
// again on every path, and a block it did not take is freed.
bool PutOnClipboard(HWND window, const std::string& text, const std::vector<UINT>& formats,
                    std::string& error);

// Takes the clipboard's CF_TEXT: its bytes up to the first zero byte, within its block (all of
// the block when it holds none). On a failure (the clipboard cannot be opened, holds no text)
// returns false and says why in error.
bool TakeFromClipboard(HWND window, std::string& text, std::string& error);

}  // namespace clipboard
