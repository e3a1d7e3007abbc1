// How the main window appears to assistive technology (screen readers, automation).
#pragma once

namespace encryptor {

// From the first call on, the main window is offered as a frame named by its title, whose
// children are its controls: the background picture behind them is left out, since it is
// neither a control nor anything to read. The notice after a command is a status bar holding a
// notification.
void InstallWindowAccessible();

}  // namespace encryptor
