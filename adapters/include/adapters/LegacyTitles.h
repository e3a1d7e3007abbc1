// The legacy title (WM_NAME) of the program's windows on X11, which older tools and window
// managers read, made readable whatever the locale.
#pragma once

namespace encryptor {

// From the first call on, every top-level window of the program, its dialogs and message boxes
// included, carries its title in WM_NAME as UTF-8, as it does in _NET_WM_NAME: Qt writes WM_NAME
// in the locale's encoding, in which a Chinese title is lost where the locale is C. Does nothing
// off X11.
void KeepLegacyTitlesReadable();

}  // namespace encryptor
