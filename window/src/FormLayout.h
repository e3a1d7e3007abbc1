// Where the window's controls sit: the form's layout in twips, turned into pixels of the screen
// the window is on.
#pragma once

namespace encryptor {

class frmEncrypt;

// Gives the window its fixed size and places each of its controls, the background beneath.
void LayOutInTwips(frmEncrypt& form);

}  // namespace encryptor
