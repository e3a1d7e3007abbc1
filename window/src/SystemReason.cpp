/*
 * Gives a short reason in Chinese for a system error number. It tries three sources in order: the
 * table here, the C library's symbolic name for the error, and finally the bare number, so there
 * is a text for whatever number comes in.
 */
#include "window/SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace encryptor {

namespace {

// Every error the file commands can meet on a local, network or user-space file system. Our
// own wording: the C library's messages follow the locale, and most systems carry no Chinese
// catalogue for them.
constexpr std::pair<int, const char*> kReasons[] = {
    {EPERM, "不允许此操作"},
    {ENOENT, "文件或文件夹不存在"},
    {EINTR, "操作被中断"},
    {EIO, "读写出错（磁盘或设备故障）"},
    {ENXIO, "设备不存在或未连接"},
    {E2BIG, "数据太长"},
    {EBADF, "文件已关闭或无法以此方式访问"},
    {EAGAIN, "资源暂时不可用，请稍后再试"},
    {ENOMEM, "内存不足"},
    {EACCES, "没有权限"},
    {EFAULT, "内存地址无效"},
    {EBUSY, "设备或文件正忙"},
    {EEXIST, "同名的文件已存在"},
    {EXDEV, "不能跨文件系统操作"},
    {ENODEV, "没有这个设备"},
    {ENOTDIR, "路径中有一部分不是文件夹"},
    {EISDIR, "这是一个文件夹"},
    {EINVAL, "参数无效"},
    {ENFILE, "系统中打开的文件太多"},
    {EMFILE, "本程序打开的文件太多"},
    {ETXTBSY, "文件正作为程序运行"},
    {EFBIG, "文件太大"},
    {ENOSPC, "磁盘空间不足"},
    {ESPIPE, "文件不能随机读写"},
    {EROFS, "文件系统只读"},
    {EMLINK, "链接数太多"},
    {EPIPE, "数据通道已断开"},
    {ERANGE, "数值超出范围"},
    {EDEADLK, "会造成死锁"},
    {ENAMETOOLONG, "文件名太长"},
    {ENOLCK, "没有可用的文件锁"},
    {ENOSYS, "系统不支持此功能"},
    {ENOTEMPTY, "文件夹不是空的"},
    {ELOOP, "符号链接层数太多"},
    {ENODATA, "没有这项数据"},
    {EOVERFLOW, "数值太大，无法表示"},
    {EILSEQ, "字符编码无效"},
    {ENOBUFS, "缓冲区不足"},
    {EOPNOTSUPP, "文件系统不支持此操作"},
    {ENETDOWN, "网络已断开"},
    {ENETUNREACH, "网络不可达"},
    {ECONNABORTED, "连接被中止"},
    {ECONNRESET, "连接被对方重置"},
    {ENOTCONN, "连接已断开"},
    {ETIMEDOUT, "操作超时"},
    {ECONNREFUSED, "连接被拒绝"},
    {EHOSTUNREACH, "无法连接到主机"},
    {ESTALE, "文件已失效（可能已在别处被移走或删除）"},
    {EREMOTEIO, "远程读写出错"},
    {EDQUOT, "超出磁盘配额"},
    {ENOMEDIUM, "设备中没有介质"},
    {ECANCELED, "操作已取消"},
    {EUCLEAN, "文件系统已损坏，需要修复"},
    {EBADMSG, "数据校验出错"},
};

}  // namespace

std::string SystemReason(int error) {
    // The search is linear and takes the first match, so the rows need no order, and a second row
    // for the same number would never be used. That matters for names sharing a value: on Linux
    // EWOULDBLOCK equals EAGAIN and is already covered.
    const auto* found = std::find_if(std::begin(kReasons), std::end(kReasons),
                                     [error](const auto& reason) { return reason.first == error; });
    if (found != std::end(kReasons)) {
        return found->second;
    }
    // A GNU extension that returns a constant name, untouched by the locale: ECHILD, which has no
    // row, comes out as "ECHILD". It returns null for a number it does not know.
    if (const char* name = ::strerrorname_np(error)) {
        return name;
    }
    // Reached for numbers unknown to the library as well: -1 gives "错误 -1".
    return "错误 " + std::to_string(error);
}

}  // namespace encryptor
