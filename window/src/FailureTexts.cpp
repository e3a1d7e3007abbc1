/*
 * Turns an exception from a file command into the Chinese text shown to the user. FailureMessage
 * writes a heading that tells how far the command got, and DescribeFailure adds what failed and,
 * where it helps, the system's reason. The kind of failure is found by testing the exception's
 * dynamic type, and the names are filled into patterns holding %1.
 */
#include "window/FailureTexts.h"

#include <new>

#include "commands/Refused.h"
#include "files/FileSystemObject.h"
#include "window/BusyWindow.h"
#include "window/NativeName.h"
#include "window/SystemReason.h"
#include "window/Texts.h"

namespace encryptor {

namespace {

const QString kReason = QStringLiteral("原因：%1");

// Why a command would not work on a file named %1.
const QString kNotText = QStringLiteral("文件“%1”不是文本文件，加密后不能还原。");
const QString kNotEncrypted = QStringLiteral("文件“%1”不是加密后的文件，不能解密。");
const QString kOutOfMemory = QStringLiteral("内存不足，文件太大。");
const QString kNoThread = QStringLiteral("系统无法为这个命令启动线程，命令没有开始。");
// Nothing the program expects to meet: the error's own words are all there is to say.
const QString kUnexpected = QStringLiteral("程序内部出错。");

// What failed, by the step of the command that failed, for a file named %1.
QString StepText(FileError::Operation operation) {
    using Operation = FileError::Operation;
    // There is no default label, so a compiler that checks switches over enums can point out an
    // operation added without a text.
    switch (operation) {
        case Operation::Copy:
            return QStringLiteral("无法创建备份文件“%1”。");
        case Operation::Link:
            return QStringLiteral("无法创建备份文件“%1”：不能为原文件建立这个名字。");
        case Operation::Open:
            return QStringLiteral("无法打开文件“%1”。");
        case Operation::Read:
            return QStringLiteral("无法读取文件“%1”。");
        case Operation::Write:
            return QStringLiteral("无法写入文件“%1”。");
        case Operation::Close:
            return QStringLiteral("无法保存文件“%1”。");
        case Operation::Delete:
            return QStringLiteral("无法删除文件“%1”。");
        case Operation::Changed:
            return QStringLiteral("文件“%1”已被其他程序修改或替换。");
        case Operation::InUse:
            return QStringLiteral("文件“%1”正被其他程序打开，不能替换。");
        case Operation::Busy:
            return QStringLiteral("另一个命令正在处理文件“%1”所在的文件夹，请稍后再试。");
        case Operation::BackupIsFile:
            return QStringLiteral("备份文件“%1”就是这个文件本身，加密后原文将无处保存。");
        case Operation::Exposed:
            return QStringLiteral("备份文件“%1”会让无权进入原文件所在文件夹的人读到原文。");
        case Operation::FolderKeepsNames:
            return QStringLiteral("文件“%1”所在的文件夹只允许添加、不允许移走文件，文件无法替换。");
        case Operation::Unconfirmed:
            return QStringLiteral("无法确认文件“%1”的新内容已写入磁盘。");
        case Operation::SetAside:
            return QStringLiteral("其他程序保存的版本现在是文件“%1”。");
        case Operation::Recovery:
            return QStringLiteral("原来的内容完整地保存在文件“%1”中。");
        case Operation::RecoveryCopy:
            return QStringLiteral("无法在“%1”中保存文件原来内容的副本。");
        case Operation::CannotRewrite:
            return QStringLiteral(
                "文件“%"
                "1”所在的文件系统无法保证改写时不覆盖其他程序同时所做的修改，不能安全地改写。");
    }
    // A step this window does not know is named as none of the known ones.
    return QStringLiteral("处理文件“%1”时出错。");
}

}  // namespace

// The types are tried in turn and the first that matches decides; whatever matches none ends at
// the general text with the error's own words.
QString DescribeFailure(const std::exception& error) {
    if (const auto* fileError = dynamic_cast<const FileError*>(&error)) {
        const QString what = StepText(fileError->operation()).arg(ShownName(fileError->path()));
        // Nothing failed on the system's side when another program changed the file or has it
        // open.
        using Operation = FileError::Operation;
        const Operation operation = fileError->operation();
        // These texts already name their cause, so no reason line follows. An operation not listed
        // here gets one, built from the error number it carries.
        if (operation == Operation::Changed || operation == Operation::InUse ||
            operation == Operation::Busy || operation == Operation::BackupIsFile ||
            operation == Operation::Exposed || operation == Operation::CannotRewrite) {
            return what;
        }
        // The reason is filled into its own pattern and only then appended, so a "%1" inside the
        // file's name is not taken for a place to fill.
        return what + QLatin1Char('\n') +
               kReason.arg(QString::fromStdString(SystemReason(fileError->error())));
    }
    if (const auto* refused = dynamic_cast<const Refused*>(&error)) {
        // Two texts cover all refusals: any reason other than NotText is worded as a file that is
        // not encrypted.
        return (refused->reason() == Refused::Reason::NotText ? kNotText : kNotEncrypted)
            .arg(ShownName(refused->path()));
    }
    // Without this branch, running out of memory would be reported as an internal error with the
    // library's what() text.
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
        return kOutOfMemory;
    }
    if (const auto* noThread = dynamic_cast<const WorkNotStarted*>(&error)) {
        // The code comes from the system_error of the failed thread start, so its number is looked
        // up in the same table as a file error's: EAGAIN, for one, reads as a resource that is
        // unavailable for now.
        return kNoThread + QLatin1Char('\n') +
               kReason.arg(QString::fromStdString(SystemReason(noThread->code().value())));
    }
    // The bytes of what() are read in the locale's encoding, unlike the reasons above, which are
    // read as UTF-8.
    return kUnexpected + QLatin1Char('\n') + kReason.arg(QString::fromLocal8Bit(error.what()));
}

QString FailureMessage(bool encrypting, const QString& name, const std::exception& error) {
    const auto* fileError = dynamic_cast<const FileError*>(&error);
    // An error that is no FileError counts as if the former content were kept: the command simply
    // failed. Kept::New means the result is in place although a later step failed, and any other
    // value gives the partly done wording. Decrypting with Kept::New, for example, picks
    // kDecryptedButFailed.
    const QString& head =
        !fileError || fileError->kept() == FileError::Kept::Former
            ? (encrypting ? texts::kEncryptFailed : texts::kDecryptFailed)
        : fileError->kept() == FileError::Kept::New
            ? (encrypting ? texts::kEncryptedButFailed : texts::kDecryptedButFailed)
            : (encrypting ? texts::kEncryptPartly : texts::kDecryptPartly);
    // The name goes in before the description is appended, since arg() on the joined text would
    // also replace a %1 in the description.
    return head.arg(name) + QLatin1Char('\n') + DescribeFailure(error);
}

}  // namespace encryptor
