// Keeping the main window out of the desktop's taskbar.
#pragma once

class QWidget;

namespace encryptor {

// Asks the desktop not to list the window in its taskbar. Call it before the window is first
// shown. Only X11 offers such a request; elsewhere the window is listed.
void KeepOutOfTaskbar(QWidget& window);

}  // namespace encryptor
