#include "window/frmEncrypt.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>

#include <array>
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>

#include "FormLayout.h"
#include "adapters/CommonDialog.h"
#include "adapters/ImageButton.h"
#include "adapters/LegacyTitles.h"
#include "adapters/MessageBox.h"
#include "adapters/PngPicture.h"
#include "adapters/PreviousInstance.h"
#include "adapters/ProgressBar.h"
#include "adapters/Screen.h"
#include "adapters/WindowFunctions.h"
#include "cipher/dsEncrypt.h"
#include "commands/FileCommands.h"
#include "files/Cancelled.h"
#include "files/FileSystemObject.h"
#include "window/BarIndicator.h"
#include "window/BusyWindow.h"
#include "window/Command.h"
#include "window/CommandProgressBar.h"
#include "window/FailureTexts.h"
#include "window/FileDrop.h"
#include "window/NativeName.h"
#include "window/Notice.h"
#include "window/RepeatGuard.h"
#include "window/Texts.h"
#include "window/WindowAccessible.h"
#include "window/WindowRgn.h"

namespace encryptor {

namespace {

constexpr int kFontPoints = 9;

// A button's picture, drawn at double size for a screen of denser pixels, so that its label
// stays sharp when it is scaled to the screen.
QPixmap ButtonPicture(const QWidget& window, const QString& name) {
    if (window.devicePixelRatioF() > 1) {
        QPixmap dense = PngPicture(QStringLiteral(":/assets/%1@2x.png").arg(name));
        dense.setDevicePixelRatio(2);
        return dense;
    }
    return PngPicture(QStringLiteral(":/assets/%1.png").arg(name));
}

// The largest font of at most the window's size in which `text` fits `width`.
QFont FittingFont(QFont font, const QString& text, int width) {
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(text) > width) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

// The notice after a command that went through: what it did, and what became of the backup, whose
// name stands for %1.
QString DoneText(std::int16_t index, const BackupOutcome& outcome) {
    if (index == kEncrypt) {
        return outcome.kind == BackupOutcome::Kind::Made ? texts::kEncryptedBackupMade
                                                         : texts::kEncryptedBackupKept;
    }
    return outcome.kind == BackupOutcome::Kind::None ? texts::kDecryptedNoBackup
                                                     : texts::kDecryptedBackupKept;
}

// The backup's name as the notice shows it: without its folder.
QString BackupShown(const BackupOutcome& outcome) {
    const std::size_t slash = outcome.name.rfind('/');
    return ShownName(slash == std::string::npos ? outcome.name : outcome.name.substr(slash + 1));
}

}  // namespace

frmEncrypt::frmEncrypt() : frmEncrypt(std::make_unique<MessageBox>(), nullptr) {}

frmEncrypt::frmEncrypt(std::unique_ptr<MessageBox> messages, std::unique_ptr<CommonDialog> dialog)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      CommonDialog1(dialog ? std::move(dialog) : std::make_unique<CommonDialog>(this)),
      messages_(std::move(messages)) {
    InstallWindowAccessible();
    SetTitleAndIcon();
    SetWindowFont();
    CreateControls();
    CreateCommand1();
    LayOutInTwips(*this);
    FitFontToLabel();
    ChainTabOrder();
    InstallBarAsIndicator();
    FilterInput();
}

// The window's title, readable in the legacy title under any locale, and its icon.
void frmEncrypt::SetTitleAndIcon() {
    setWindowTitle(texts::kTitle);
    KeepLegacyTitlesReadable();
    QIcon icon;
    icon.addPixmap(PngPicture(QStringLiteral(":/assets/icon.png")));
    icon.addPixmap(PngPicture(QStringLiteral(":/assets/icon-128.png")));
    setWindowIcon(icon);
}

// The background picture, the label and its name box, the progress bar and the notice that
// takes its place.
void frmEncrypt::CreateControls() {
    Image1 = new QLabel(this);
    Image1->setPixmap(PngPicture(QStringLiteral(":/assets/background.png")));
    Image1->setScaledContents(true);

    Label1 = new QLabel(texts::kFileNameLabel, this);
    QPalette labelColours = Label1->palette();
    labelColours.setColor(QPalette::WindowText, QColor(0, 0, 64));
    Label1->setPalette(labelColours);

    // Drawn by the window itself: a press on either is a press on the window.
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label1->setAttribute(Qt::WA_TransparentForMouseEvents);

    ProgressBar1 = new ProgressBar(this);
    ProgressBar1->setAccessibleName(texts::kProgressName);
    ProgressBar1->hide();

    StatusNotice = new Notice(this);
    StatusNotice->setPalette(labelColours);

    TxtFileName = new QLineEdit(this);
    // The label names the box for a screen reader.
    Label1->setBuddy(TxtFileName);
    // A notice is about the file in the box: it goes once another name is there. The box shows
    // only the tail of a long name; its tip shows the whole.
    QObject::connect(TxtFileName, &QLineEdit::textChanged, this, [this](const QString& text) {
        TxtFileName->setToolTip(text);
        ClearNotice();
    });
}

// The four image buttons, each with its picture and tip, sharing one click handler.
void frmEncrypt::CreateCommand1() {
    const std::array<QString, 4> pictures{
        QStringLiteral("button_encrypt"), QStringLiteral("button_browse"),
        QStringLiteral("button_decrypt"), QStringLiteral("button_exit")};
    const std::array<QString, 4> tips{texts::kEncryptTip, texts::kBrowseTip, texts::kDecryptTip,
                                      texts::kExitTip};
    for (std::int16_t index = 0; index < 4; ++index) {
        ImageButton* button = new ImageButton(this);
        button->SetPicture(ButtonPicture(*this, pictures[index]));
        button->SetToolTipText(tips[index]);
        QObject::connect(button, &QAbstractButton::clicked, this,
                         [this, index] { Command1_Click(index); });
        Command1[index] = button;
    }
}

// The window's Chinese font of kFontPoints, which the controls take from the window. Set before
// any control is made, and loaded at once by measuring the label's caption in it: the font
// database starts with it, which takes longest of all the window's steps, and it is done before
// the first control wakes the accessibility bridge, while the program connects to the session bus
// for the bridge meanwhile.
void frmEncrypt::SetWindowFont() {
    QFont font = this->font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK")});
    font.setPixelSize(static_cast<int>(std::lround(kFontPoints * logicalDpiY() / 72.0)));
    setFont(font);
    QFontMetrics(font).horizontalAdvance(texts::kFileNameLabel);
}

// The font made smaller where the label would not fit its place, which the layout has given it.
void frmEncrypt::FitFontToLabel() {
    const QFont fitting = FittingFont(font(), texts::kFileNameLabel, Label1->width());
    if (fitting != font()) {
        setFont(fitting);
    }
}

// Tab running from the name box through browse, encrypt, decrypt and exit, and the keyboard
// starting in the name box.
void frmEncrypt::ChainTabOrder() {
    setTabOrder(TxtFileName, Command1[kBrowse]);
    setTabOrder(Command1[kBrowse], Command1[kEncrypt]);
    setTabOrder(Command1[kEncrypt], Command1[kDecrypt]);
    setTabOrder(Command1[kDecrypt], Command1[kExit]);
    TxtFileName->setFocus();
}

// Between commands the coder's indicator is ProgressBar1 itself.
void frmEncrypt::InstallBarAsIndicator() {
    barIndicator_ = std::make_unique<BarIndicator>(*ProgressBar1);
    SetMainProgressBar(barIndicator_.get());
}

// Input beyond the controls' own: deaf while a command runs, a repeated key kept out of the name
// box, and a file dropped from a file manager counting as one chosen by browsing.
void frmEncrypt::FilterInput() {
    // Asked to stop, the window says so at once; the progress bar, whose row the notice takes, has
    // nothing more to show.
    busy_ = new BusyWindow(*this, [this] {
        ProgressBar1->hide();
        ShowNotice(texts::kCancelling);
    });
    repeatGuard_ = new RepeatGuard(*TxtFileName);
    new FileDrop(
        this, [this](const std::string& name) { return oFso && oFso->FileExists(name); },
        [this](const std::string& name) { ShowChosenFile(name); },
        [this](const QString& reason) {
            if (StatusNotice->Text() != reason) {
                ShowNotice(reason);
            }
        });
}

frmEncrypt::~frmEncrypt() {
    if (&MainProgressBar() == barIndicator_.get()) {
        SetMainProgressBar(nullptr);
    }
}

bool frmEncrypt::Form_Load() {
    if (PrevInstance()) {
        return false;
    }
    oEncrypt = std::make_unique<dsEncrypt>();
    oFso = std::make_unique<FileSystemObject>();

    // The sizes of the layout, in twips, straight from its table.
    const Screen screen(*this);
    const auto shape = [&](QWidget* widget, const TwipsRect& place) {
        WindowRgn::ShapeToEllipse(WindowHandle(widget), static_cast<float>(place.width),
                                  static_cast<float>(place.height), screen.TwipsPerPixelX(),
                                  screen.TwipsPerPixelY());
    };
    shape(this, layout::kWindow);
    for (std::size_t index = 0; index < Command1.size(); ++index) {
        shape(Command1[index], layout::kCommand1[index]);
    }
    WindowRgn::Install(WindowHandle(this));

    Command1[kEncrypt]->SetDisabledPicture(Command1[kEncrypt]->picture());
    Command1[kDecrypt]->SetDisabledPicture(Command1[kDecrypt]->picture());
    return true;
}

void frmEncrypt::Form_Unload(int& /*Cancel*/) {
    WindowRgn::Restore(WindowHandle(this));
}

void frmEncrypt::closeEvent(QCloseEvent* event) {
    int cancel = 0;
    Form_Unload(cancel);
    event->accept();
}

void frmEncrypt::Command1_Click(std::int16_t Index) {
    if (Index == kBrowse) {
        Browse();
    }
    if (Index == kEncrypt) {
        EncryptFile();
    }
    if (Index == kDecrypt) {
        DecryptFile();
    }
    if (Index == kExit) {
        close();
    }
    // A request to close made while a command ran is granted now that the file is in place.
    if (busy_->CloseRequested()) {
        close();
    }
}

void frmEncrypt::Browse() {
    CommonDialog1->DialogTitle(texts::kDialogTitle);
    CommonDialog1->Filter(texts::kDialogFilter);
    CommonDialog1->InitDir(FolderToBrowse());
    CommonDialog1->ShowOpen();
    TakeBackKeyboard();
    const QString chosen = CommonDialog1->FileName();
    if (chosen.isEmpty()) {
        return;
    }
    lastFolder_ = QFileInfo(chosen).absolutePath();
    // The dialog gives the name as text, in which a byte that is not UTF-8 has become U+FFFD.
    if (const std::optional<std::string> name = NameShownAs(chosen)) {
        ShowChosenFile(*name);
    } else {
        Inform(texts::kUnclearName.arg(chosen));
    }
}

void frmEncrypt::ShowChosenFile(const std::string& nativeName) {
    chosenName_ = nativeName;
    chosenText_ = ShownName(nativeName);
    TxtFileName->setText(chosenText_);
    Command1[kEncrypt]->setEnabled(true);
    Command1[kDecrypt]->setEnabled(true);
}

QString frmEncrypt::FolderToBrowse() const {
    const QString text = TxtFileName->text();
    if (!text.isEmpty()) {
        const QFileInfo named(text);
        const QFileInfo folder(named.isDir() ? named.absoluteFilePath() : named.absolutePath());
        if (folder.isDir()) {
            return folder.absoluteFilePath();
        }
    }
    return lastFolder_;
}

void frmEncrypt::ShowNotice(const QString& text, const QString& name) {
    Label1->hide();
    StatusNotice->Show(text, name);
}

void frmEncrypt::ClearNotice() {
    StatusNotice->Clear();
    Label1->show();
}

std::string frmEncrypt::NameInBox() const {
    const QString text = TxtFileName->text();
    return !chosenName_.empty() && text == chosenText_ ? chosenName_ : NativeName(text);
}

void frmEncrypt::DisableCommand(std::int16_t index) {
    // Qt would hand the focus of a disabled button on to the next one in the Tab order, so that
    // one more Space would run decrypt, or exit, unasked. The name box takes it instead.
    // A further Space or Enter meant for the button would land in the box: it is swallowed.
    if (focusWidget() == Command1[index]) {
        TxtFileName->setFocus(Qt::OtherFocusReason);
        repeatGuard_->Arm();
    }
    Command1[index]->setEnabled(false);
}

void frmEncrypt::Inform(const QString& prompt) {
    messages_->MsgBox(this, prompt, MsgBoxStyle::Information, texts::kMessageTitle);
    TakeBackKeyboard();
}

void frmEncrypt::TakeBackKeyboard() {
    // A window manager may leave the keyboard with the box that has gone, and without one no
    // window gets it: the window asks for it.
    activateWindow();
    TxtFileName->setFocus(Qt::OtherFocusReason);
}

bool frmEncrypt::NameAndFileChecked() {
    if (TxtFileName->text().isEmpty()) {
        Inform(texts::kEmptyName);
        return false;
    }
    if (!oFso->FileExists(NameInBox())) {
        Inform(TxtFileName->text() + texts::kMissingFile);
        TxtFileName->setText(QString());
        return false;
    }
    return true;
}

std::optional<BackupOutcome> frmEncrypt::RunReported(
    const std::function<QString(const std::exception&)>& describe,
    const std::function<BackupOutcome(CommandSteps&, std::stop_token)>& work) {
    ClearNotice();
    try {
        std::optional<BackupOutcome> outcome;
        CommandProgressBar progress(
            *ProgressBar1,
            [this](const QString& step) { step.isEmpty() ? ClearNotice() : ShowNotice(step); },
            [this] { return busy_->StopRequested(); });
        busy_->Run([&](std::stop_token stop) { outcome = work(progress, std::move(stop)); });
        return outcome;
    } catch (const Cancelled&) {
        ShowNotice(texts::kCancelled);
    } catch (const std::exception& error) {
        ClearNotice();  // a stop asked for meanwhile is over too
        messages_->MsgBox(this, describe(error), MsgBoxStyle::Exclamation, texts::kMessageTitle);
        TakeBackKeyboard();
    }
    return std::nullopt;
}

void frmEncrypt::EncryptFile() {
    RunFileCommand(kEncrypt, &FileCommands::Encrypt);
}

void frmEncrypt::DecryptFile() {
    RunFileCommand(kDecrypt, &FileCommands::Decrypt);
}

void frmEncrypt::RunFileCommand(std::int16_t index, FileWork work) {
    if (!NameAndFileChecked()) {
        return;
    }
    const std::string name = NameInBox();
    const std::optional<BackupOutcome> outcome = RunReported(
        [&](const std::exception& error) {
            return FailureMessage(index == kEncrypt, TxtFileName->text(), error);
        },
        [&](CommandSteps& steps, std::stop_token stop) {
            return (FileCommands(*oFso, *oEncrypt, &steps).*work)(name, Shift, std::move(stop));
        });
    if (outcome) {
        DisableCommand(index);
        // A stop asked for once the new text was in place came too late: the notice says so.
        const QString done = DoneText(index, *outcome);
        ShowNotice(busy_->StopRequested() ? texts::kTooLateToCancel.arg(done) : done,
                   BackupShown(*outcome));
    }
}

}  // namespace encryptor
