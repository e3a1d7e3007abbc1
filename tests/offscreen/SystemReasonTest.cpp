#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "window/SystemReason.h"

using encryptor::SystemReason;

namespace {

TEST(SystemReasonTest, TheErrorsUsersMeetMostAreSaidInChinese) {
    struct Case {
        int error;
        std::string reason;
    };
    for (const Case& c : {Case{ENOSPC, "磁盘空间不足"}, Case{EACCES, "没有权限"},
                          Case{EROFS, "文件系统只读"}, Case{EEXIST, "同名的文件已存在"},
                          Case{ESTALE, "文件已失效（可能已在别处被移走或删除）"}}) {
        EXPECT_EQ(SystemReason(c.error), c.reason) << c.error;
    }
}

TEST(SystemReasonTest, AnErrorWithoutATextKeepsItsName) {
    struct Case {
        int error;
        std::string reason;
    };
    for (const Case& c : {Case{EKEYREVOKED, "EKEYREVOKED"}, Case{EPROTO, "EPROTO"},
                          Case{4242, "错误 4242"}, Case{-1, "错误 -1"}}) {
        EXPECT_EQ(SystemReason(c.error), c.reason) << c.error;
    }
}

}  // namespace
