// The system's reason for a failure, as the window says it: in Chinese whatever the locale, for
// every error the file commands can meet, and by its name for any other.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "window/SystemReason.h"

using encryptor::SystemReason;

namespace {

// Whether `text` is words of Chinese: no letter of the Latin alphabet, some character outside
// ASCII.
bool IsChinese(const std::string& text) {
    bool wide = false;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            return false;
        }
        wide = wide || c >= 0x80;
    }
    return wide;
}

// The errors a command meets on the file systems users have: each has a reason of its own, in
// Chinese, and no two share one.
TEST(SystemReasonTest, TheErrorsOfTheFileCommandsAreSaidInChineseEachInItsOwnWords) {
    std::set<std::string> said;
    for (const int error :
         {EPERM,  ENOENT, EIO,      EACCES,  EEXIST, EXDEV,        ENOTDIR,   EISDIR,
          EINVAL, EFBIG,  ENOSPC,   EROFS,   EMLINK, ENAMETOOLONG, ENOTEMPTY, ELOOP,
          EDQUOT, ESTALE, ENOTCONN, ENOTSUP, EAGAIN, ETXTBSY}) {
        const std::string reason = SystemReason(error);
        EXPECT_TRUE(IsChinese(reason)) << ::strerrorname_np(error) << ": " << reason;
        EXPECT_TRUE(said.insert(reason).second) << ::strerrorname_np(error) << ": " << reason;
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
