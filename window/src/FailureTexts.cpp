#include "window/FailureTexts.h"

#include <array>
#include <new>
#include <utility>

#include "commands/Refused.h"
#include "platform/FileSystemObject.h"
#include "window/NativeName.h"
#include "window/SystemReason.h"
#include "window/Texts.h"

namespace encryptor {

namespace {

const QString kReason = QStringLiteral("原因：%1");

// What failed, by the step of the command that failed, for a file named %1.
const std::array<std::pair<FileError::Operation, QString>, 15> kStepTexts{{
    {FileError::Operation::Copy, QStringLiteral("无法创建备份文件“%1”。")},
    {FileError::Operation::Open, QStringLiteral("无法打开文件“%1”。")},
    {FileError::Operation::Read, QStringLiteral("无法读取文件“%1”。")},
    {FileError::Operation::Write, QStringLiteral("无法写入文件“%1”。")},
    {FileError::Operation::Close, QStringLiteral("无法保存文件“%1”。")},
    {FileError::Operation::Delete, QStringLiteral("无法删除文件“%1”。")},
    {FileError::Operation::Changed, QStringLiteral("文件“%1”已被其他程序修改或替换。")},
    {FileError::Operation::InUse, QStringLiteral("文件“%1”正被其他程序打开，不能替换。")},
    {FileError::Operation::Busy,
     QStringLiteral("另一个命令正在处理文件“%1”所在的文件夹，请稍后再试。")},
    {FileError::Operation::BackupIsFile,
     QStringLiteral("备份文件“%1”就是这个文件本身，加密后原文将无处保存。")},
    {FileError::Operation::Exposed,
     QStringLiteral("备份文件“%1”会让无权进入原文件所在文件夹的人读到原文。")},
    {FileError::Operation::Unconfirmed, QStringLiteral("无法确认文件“%1”的新内容已写入磁盘。")},
    {FileError::Operation::SetAside, QStringLiteral("其他程序保存的版本现在是文件“%1”。")},
    {FileError::Operation::Recovery, QStringLiteral("原来的内容完整地保存在文件“%1”中。")},
    {FileError::Operation::RecoveryCopy, QStringLiteral("无法在“%1”中保存文件原来内容的副本。")},
}};
// Why a command would not work on a file named %1.
const QString kNotText = QStringLiteral("文件“%1”不是文本文件，加密后不能还原。");
const QString kNotEncrypted = QStringLiteral("文件“%1”不是加密后的文件，不能解密。");
const QString kOutOfMemory = QStringLiteral("内存不足，文件太大。");
const QString kCoderFailed = QStringLiteral("编码出错。");

QString StepText(FileError::Operation operation) {
    for (const auto& [step, text] : kStepTexts) {
        if (step == operation) {
            return text;
        }
    }
    return kStepTexts.front().second;
}

}  // namespace

QString DescribeFailure(const std::exception& error) {
    if (const auto* fileError = dynamic_cast<const FileError*>(&error)) {
        const QString what = StepText(fileError->operation()).arg(ShownName(fileError->path()));
        // Nothing failed on the system's side when another program changed the file or has it
        // open.
        using Operation = FileError::Operation;
        const Operation operation = fileError->operation();
        if (operation == Operation::Changed || operation == Operation::InUse ||
            operation == Operation::Busy || operation == Operation::BackupIsFile ||
            operation == Operation::Exposed) {
            return what;
        }
        return what + QLatin1Char('\n') +
               kReason.arg(QString::fromStdString(SystemReason(fileError->error())));
    }
    if (const auto* refused = dynamic_cast<const Refused*>(&error)) {
        return (refused->reason() == Refused::Reason::NotText ? kNotText : kNotEncrypted)
            .arg(ShownName(refused->path()));
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
        return kOutOfMemory;
    }
    return kCoderFailed + QLatin1Char('\n') + kReason.arg(QString::fromLocal8Bit(error.what()));
}

QString FailureMessage(bool encrypting, const QString& name, const std::exception& error) {
    const auto* fileError = dynamic_cast<const FileError*>(&error);
    const QString& head =
        !fileError || fileError->kept() == FileError::Kept::Former
            ? (encrypting ? Texts::kEncryptFailed : Texts::kDecryptFailed)
        : fileError->kept() == FileError::Kept::New
            ? (encrypting ? Texts::kEncryptedButFailed : Texts::kDecryptedButFailed)
            : (encrypting ? Texts::kEncryptPartly : Texts::kDecryptPartly);
    return head.arg(name) + QLatin1Char('\n') + DescribeFailure(error);
}

}  // namespace encryptor
