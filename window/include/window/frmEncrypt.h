// frmEncrypt: the program's only window.
//
// A borderless elliptical window with a file-name box, a browse button and image buttons for
// encrypt, decrypt and exit. The four buttons form the array Command1 (0 encrypt, 1 browse,
// 2 decrypt, 3 exit) and share one click handler. Encrypting backs the file up once (the name
// with its last four characters replaced by ".bak") and rewrites it with every byte shifted up;
// decrypting shifts the bytes back. A file is never left half rewritten: a failure is reported
// and leaves the file as it was.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CommonDialog;
class FileSystemObject;
class ProgressBar;
class QLabel;
class QLineEdit;
class dsEncrypt;

namespace encryptor {
class ImageButton;
class MessageBox;
}  // namespace encryptor

class frmEncrypt : public QWidget {
  public:
    frmEncrypt();
    // With the message boxes and the open-file dialog replaced, for tests.
    frmEncrypt(std::unique_ptr<encryptor::MessageBox> messages,
               std::unique_ptr<CommonDialog> dialog);
    ~frmEncrypt() override;

    // Runs before the window is first shown. Answers false when another copy of the program is
    // already running: the program then ends without showing anything.
    bool Form_Load();
    // Runs when the window is unloaded; `Cancel` is never set.
    void Form_Unload(int& Cancel);
    // The one click handler of the four buttons; any index but 0..3 does nothing.
    void Command1_Click(std::int16_t Index);

    // The shift of encrypt and decrypt.
    static constexpr std::int16_t Shift = 128;

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    ProgressBar* ProgressBar1 = nullptr;
    QLineEdit* TxtFileName = nullptr;
    std::array<encryptor::ImageButton*, 4> Command1{};
    std::unique_ptr<CommonDialog> CommonDialog1;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void Browse();
    // Puts a chosen file's name in the box and enables encrypt and decrypt.
    void ShowChosenFile(const QString& name);
    void EncryptFile();
    void DecryptFile();

    // The checks of encrypt and decrypt: a name in the box, and a file of that name.
    bool NameAndFileChecked();
    // Runs the file work of a command; reports a failure and answers false.
    bool RunReported(const QString& failureText, const std::function<void()>& work);
    // Disables encrypt or decrypt after it has run, keeping the focus off the other buttons.
    void DisableCommand(std::int16_t index);
    void Inform(const QString& prompt);

    // The coder and the file-system object live as long as the window and are handed to the
    // file commands, which also hold the text streams while a command runs.
    std::unique_ptr<dsEncrypt> oEncrypt;
    std::unique_ptr<FileSystemObject> oFso;
    std::unique_ptr<encryptor::MessageBox> messages_;
};
