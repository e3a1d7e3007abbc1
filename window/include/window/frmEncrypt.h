// frmEncrypt: the program's only window.
//
// A borderless elliptical window with a file-name box, a browse button and image buttons for
// encrypt, decrypt and exit. The four buttons form the array Command1 (0 encrypt, 1 browse,
// 2 decrypt, 3 exit) and share one click handler. Encrypting backs the file up once (the name
// with its last four characters replaced by ".bak") and rewrites it with every byte shifted up;
// decrypting shifts the bytes back. A failure is reported in a message box that says what the file
// holds then: its former text, in nearly every case; its new text, where only the last
// confirmation failed; part of each, where the text was written over the file itself, with the
// complete copy of the former text named. After a command a notice in the window says what it
// did.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QLabel;
class QLineEdit;

namespace encryptor {
class CommonDialog;
class FileSystemObject;
class ProgressBar;
class dsEncrypt;
class BusyWindow;
class CommandSteps;
class FileCommands;
class ImageButton;
class MessageBox;
class Notice;
class ProgressIndicator;
class RepeatGuard;
struct BackupOutcome;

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
    // The one click handler of the four buttons; any index but 0..3 does nothing. Encrypt and
    // decrypt do their file work off the window's thread and return once it has ended; meanwhile
    // the window repaints and can be dragged, shows the progress bar, and takes no input but Esc,
    // which cancels the command until its new text is in place. A request to close it made
    // meanwhile cancels the command too, and closes the window once the command has ended.
    void Command1_Click(std::int16_t Index);

    // Puts a chosen file's name, as the file system has it, in the box and enables encrypt and
    // decrypt, as a browse that yields the file does. While the box shows that name, the commands
    // use the name exactly, whatever bytes it holds.
    void ShowChosenFile(const std::string& nativeName);

    // The shift of encrypt and decrypt.
    static constexpr std::int16_t Shift = 128;

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    ProgressBar* ProgressBar1 = nullptr;
    QLineEdit* TxtFileName = nullptr;
    std::array<encryptor::ImageButton*, 4> Command1{};
    std::unique_ptr<CommonDialog> CommonDialog1;
    // In the progress bar's place once a command has ended: what it did.
    encryptor::Notice* StatusNotice = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // The steps of building the window, in the order the constructor takes them.
    void SetTitleAndIcon();
    void SetWindowFont();
    void CreateControls();
    void CreateCommand1();
    void FitFontToLabel();
    void ChainTabOrder();
    void InstallBarAsIndicator();
    void FilterInput();

    void Browse();
    // The file system's name of the file the box names: the chosen name's own bytes while the box
    // shows it, else the typed text.
    std::string NameInBox() const;
    // Where the file dialog opens: the folder of the name in the box, where there is one, else
    // the folder the last file was chosen in (empty before any: the working folder).
    QString FolderToBrowse() const;
    // The notice takes the label's row; the label comes back once it goes.
    void ShowNotice(const QString& text, const QString& name = QString());
    void ClearNotice();
    void EncryptFile();
    void DecryptFile();
    // Encrypt or decrypt: the two checks, the file work, and the command's button disabled once
    // it has run.
    using FileWork = encryptor::BackupOutcome (encryptor::FileCommands::*)(const std::string&,
                                                                           std::int16_t,
                                                                           std::stop_token) const;
    void RunFileCommand(std::int16_t index, FileWork work);

    // The checks of encrypt and decrypt: a name in the box, and a file of that name.
    bool NameAndFileChecked();
    // Runs the file work of a command off the window's thread, with the progress bar shown, and
    // returns when it has ended with what became of the backup; reports a failure (`describe`
    // gives its message) or a cancel and answers nothing.
    std::optional<encryptor::BackupOutcome> RunReported(
        const std::function<QString(const std::exception&)>& describe,
        const std::function<encryptor::BackupOutcome(encryptor::CommandSteps&, std::stop_token)>&
            work);
    // Disables encrypt or decrypt after it has run, keeping the focus off the other buttons.
    void DisableCommand(std::int16_t index);
    void Inform(const QString& prompt);
    // Gives the keyboard back to the window's name box once a message box or the file dialog has
    // closed, whether the desktop would or not.
    void TakeBackKeyboard();

    // The coder and the file-system object live as long as the window and are handed to the
    // file commands, which also hold the text streams while a command runs.
    std::unique_ptr<dsEncrypt> oEncrypt;
    std::unique_ptr<FileSystemObject> oFso;
    std::unique_ptr<encryptor::MessageBox> messages_;
    // The name last chosen by browsing or a drop, and the text the box showed for it.
    std::string chosenName_;
    QString chosenText_;
    QString lastFolder_;
    // The coder's indicator between commands: ProgressBar1 itself.
    std::unique_ptr<encryptor::ProgressIndicator> barIndicator_;
    // Keeps the window alive but deaf to input while a command runs.
    encryptor::BusyWindow* busy_;
    // Keeps a repeated Space or Enter out of the name box.
    encryptor::RepeatGuard* repeatGuard_;
};

}  // namespace encryptor
