// The tray host kbdtray.exe as other programs see it: its window's class (kTrayHostClass in
// win32_host.h), the commands of its menu, which arrive as WM_COMMAND, and the texts its window
// carries, which tell whether the hook is in place.
#pragma once

namespace kbdhost::tray {

// The menu's commands.
inline constexpr unsigned kCommandOn = 1;     // install the hook
inline constexpr unsigned kCommandOff = 2;    // take the hook away, keep running
inline constexpr unsigned kCommandAbout = 3;  // say what the program does
inline constexpr unsigned kCommandExit = 4;   // take the hook away and end

// The window's text, and the icon's tooltip, while the hook is in place or not.
inline constexpr char kTitleOn[] = "kbdtray on: Ctrl+Insert twice converts";
inline constexpr char kTitleOff[] = "kbdtray off";

}  // namespace kbdhost::tray
