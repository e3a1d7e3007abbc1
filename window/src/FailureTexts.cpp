#include "window/FailureTexts.h"

#include <array>
#include <new>
#include <utility>

#include "platform/FileSystemObject.h"
#include "window/NativeName.h"
#include "window/SystemReason.h"

namespace encryptor {

namespace {

const QString kReason = QStringLiteral("原因：%1");

// What failed, by the step of the command that failed, for a file named %1.
const std::array<std::pair<FileError::Operation, QString>, 7> kStepTexts{{
    {FileError::Operation::Copy, QStringLiteral("无法创建备份文件“%1”。")},
    {FileError::Operation::Open, QStringLiteral("无法打开文件“%1”。")},
    {FileError::Operation::Read, QStringLiteral("无法读取文件“%1”。")},
    {FileError::Operation::Write, QStringLiteral("无法写入文件“%1”。")},
    {FileError::Operation::Close, QStringLiteral("无法保存文件“%1”。")},
    {FileError::Operation::Delete, QStringLiteral("无法删除文件“%1”。")},
    {FileError::Operation::Changed, QStringLiteral("文件“%1”已被其他程序修改或替换。")},
}};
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
        // Nothing failed on the system's side when another program changed the file.
        if (fileError->operation() == FileError::Operation::Changed) {
            return what;
        }
        return what + QLatin1Char('\n') +
               kReason.arg(QString::fromStdString(SystemReason(fileError->error())));
    }
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
        return kOutOfMemory;
    }
    return kCoderFailed + QLatin1Char('\n') + kReason.arg(QString::fromLocal8Bit(error.what()));
}

}  // namespace encryptor
