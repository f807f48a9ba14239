// The resource numbers of kbdtray.exe's tray icons, shared by kbdtray.rc and the program. The
// program's own icon, the one the shell shows for the file, is number 1 (version.rc.in).
#pragma once

#define CYR_ICON_TRAY_ON 2   // the conversion is on: the letter on green
#define CYR_ICON_TRAY_OFF 3  // it is off: a pale letter on grey, struck through
