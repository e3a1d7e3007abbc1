// Which window system the program runs on, and whether that system composites its windows.
#pragma once

namespace encryptor {

// Picks the window system before the application object exists. In a Wayland session that also
// offers an X display (XWayland), the program runs on X11, where a window can place itself in
// the centre of the screen and keep out of the taskbar; it falls back on Wayland where that X
// display cannot be reached. A platform the user names in QT_QPA_PLATFORM always wins.
void PreferXWayland();

// Whether the display composites windows, so that a window's pixels may be partly transparent
// over what lies beneath: always on Wayland, on X11 while a compositing manager runs.
bool DisplayComposites();

}  // namespace encryptor
