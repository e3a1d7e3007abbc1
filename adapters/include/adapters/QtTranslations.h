// Qt's own texts (standard buttons, the file dialog, a text box's context menu) in Chinese.
#pragma once

class QCoreApplication;

namespace encryptor {

// Loads Qt's Chinese translations from Qt's translations folder and makes Chinese the default
// locale, whatever the user's locale is: the program speaks Chinese to everyone. Without the
// translations installed Qt's texts stay in English. The names of kinds of entries in the file
// dialog, which those translations lack, come with the program.
void UseChineseQtTexts(QCoreApplication& app);

}  // namespace encryptor
