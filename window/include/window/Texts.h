// Every text the window shows the user.
#pragma once

#include <QString>

namespace encryptor::Texts {

inline const QString kTitle = QStringLiteral("文本加密器");
inline const QString kMessageTitle = QStringLiteral("提示");
inline const QString kFileNameLabel = QStringLiteral("文本文件名：");
// The progress bar's name for a screen reader.
inline const QString kProgressName = QStringLiteral("进度");

inline const QString kBrowseTip = QStringLiteral("游览文件");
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

}  // namespace encryptor::Texts
