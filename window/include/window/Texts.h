// The texts of the window's own controls, checks and notices. What a failed command says is in
// FailureTexts.cpp, and the system's reasons in SystemReason.cpp.
#pragma once

#include <QString>

namespace encryptor::texts {

inline const QString kTitle = QStringLiteral("文本加密器");
inline const QString kMessageTitle = QStringLiteral("提示");
inline const QString kFileNameLabel = QStringLiteral("文本文件名：");
// The progress bar's name for a screen reader.
inline const QString kProgressName = QStringLiteral("进度");

inline const QString kBrowseTip = QStringLiteral("浏览文件");
inline const QString kEncryptTip = QStringLiteral("加密文件");
inline const QString kDecryptTip = QStringLiteral("解密文件");
inline const QString kExitTip = QStringLiteral("退出程序");

inline const QString kDialogTitle = QStringLiteral("请选择文本文件名");
inline const QString kDialogFilter =
    QStringLiteral("文本文件(*.Txt,*.Wri,*.Doc,*.Wps)|*.txt;*.wri;*.doc;*.wps|所有文件(*.*)|*.*");

inline const QString kEmptyName = QStringLiteral("文本文件名不能为空！");
inline const QString kMissingFile = QStringLiteral("文件不存在！");
// A chosen name that several files show (or none): which one was meant cannot be told.
inline const QString kUnclearName = QStringLiteral("无法确定所选的是哪个文件：“%1”。");

// The first line of a failure's message; what failed follows (FailureTexts.h).
inline const QString kEncryptFailed = QStringLiteral("加密失败，文件“%1”保持原样。");
inline const QString kDecryptFailed = QStringLiteral("解密失败，文件“%1”保持原样。");
// The first line where the failure came once the file held its new text.
inline const QString kEncryptedButFailed =
    QStringLiteral("文件“%1”已经是加密后的内容，但有一步未能完成。");
inline const QString kDecryptedButFailed =
    QStringLiteral("文件“%1”已经是解密后的内容，但有一步未能完成。");
// The first line where the text was being written over the file itself when the failure came.
inline const QString kEncryptPartly = QStringLiteral("加密未完成，文件“%1”可能只写入了一部分。");
inline const QString kDecryptPartly = QStringLiteral("解密未完成，文件“%1”可能只写入了一部分。");

// The notice after a command, with the backup's name.
inline const QString kEncryptedBackupMade = QStringLiteral("已加密，备份为 %1");
inline const QString kEncryptedBackupKept =
    QStringLiteral("已加密；%1 已存在，保留原样，未另作备份");
inline const QString kDecryptedBackupKept = QStringLiteral("已解密，备份 %1 未改动");
inline const QString kDecryptedNoBackup = QStringLiteral("已解密；此文件没有备份");
inline const QString kCancelled = QStringLiteral("已取消，文件保持原样");
// Shown as soon as the user asks a running command to stop, until it has.
inline const QString kCancelling = QStringLiteral("正在取消…");
// What a running command waits for where it codes nothing.
inline const QString kCopyingBackup = QStringLiteral("正在复制备份…");
inline const QString kSaving = QStringLiteral("正在写入磁盘…");
// A cancel that came once the new text was in place; the notice of the command follows.
inline const QString kTooLateToCancel = QStringLiteral("来不及取消：%1");

// Why a file dragged onto the window cannot be dropped there.
inline const QString kDropSeveral = QStringLiteral("不能放下：一次只能放一个文件");
inline const QString kDropFolder = QStringLiteral("不能放下：这是文件夹，不是文件");
inline const QString kDropNotLocal = QStringLiteral("不能放下：只能放本机上的文件，不能放网址");
inline const QString kDropNoFile = QStringLiteral("不能放下：拖来的不是文件");
inline const QString kDropNulInName = QStringLiteral("不能放下：文件名中含有空字符");
inline const QString kDropMissing = QStringLiteral("不能放下：文件不存在");
inline const QString kDropMoveOnly =
    QStringLiteral("不能放下：这个文件只能被移走，而文件须留在原处");

}  // namespace encryptor::texts
