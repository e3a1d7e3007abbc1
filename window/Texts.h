// Every text the window shows the user.
#pragma once

#include <QString>

namespace Texts {

// Being inline, each text is one object shared by all sources that include the header; const alone
// would give every source its own.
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
// Descriptions and patterns alternate between the bars, two pairs in all, so a bar inside a
// description would shift what follows.
inline const QString kDialogFilter =
    QStringLiteral("文本文件(*.Txt,*.Wri,*.Doc,*.Wps)|*.txt;*.wri;*.doc;*.wps|所有文件(*.*)|*.*");

inline const QString kEmptyName = QStringLiteral("文本文件名不能为空！");
inline const QString kMissingFile = QStringLiteral("文件不存在！");

// Failures after the checks: what the command was doing, what failed, and the system's reason.
inline const QString kEncryptFailed = QStringLiteral("加密失败，文件“%1”保持原样。");
// This promises an unchanged file, so it fits only a failure that came before the file was
// touched.
inline const QString kDecryptFailed = QStringLiteral("解密失败，文件“%1”保持原样。");
// Here %1 is the backup's name, not that of the file being encrypted.
inline const QString kCopyFailed = QStringLiteral("无法创建备份文件“%1”。");
inline const QString kOpenFailed = QStringLiteral("无法打开文件“%1”。");
inline const QString kReadFailed = QStringLiteral("无法读取文件“%1”。");
inline const QString kWriteFailed = QStringLiteral("无法写入文件“%1”。");
inline const QString kSaveFailed = QStringLiteral("无法保存文件“%1”。");
inline const QString kDeleteFailed = QStringLiteral("无法删除文件“%1”。");
inline const QString kChangedMeanwhile = QStringLiteral("文件“%1”已被其他程序修改或替换。");
// This text and the next have no %1, so QString::arg would find nothing to replace in them.
inline const QString kOutOfMemory = QStringLiteral("内存不足，文件太大。");
inline const QString kCoderFailed = QStringLiteral("编码出错。");
inline const QString kReason = QStringLiteral("原因：%1");

}  // namespace Texts
