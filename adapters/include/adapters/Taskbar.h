// Keeping the main window out of the desktop's taskbar, and bringing it to the front where the
// taskbar cannot.
#pragma once

class QWidget;

namespace encryptor {

// Asks the desktop not to list the window in its taskbar. Call it before the window is first
// shown. Only X11 offers such a request; elsewhere the window is listed.
void KeepOutOfTaskbar(QWidget& window);

// Shows the window above all others, with the keyboard focus, on the user's behalf (a second
// start of the program), with or without a window manager.
void BringToFront(QWidget& window);

}  // namespace encryptor
