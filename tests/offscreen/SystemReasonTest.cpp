#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "window/SystemReason.h"

using encryptor::SystemReason;

namespace {

// Whether a UTF-8 text holds a character of the CJK Unified Ideographs block.
bool HasChineseCharacter(const std::string& text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // U+4E00..U+9FFF are encoded as E4 B8 80 .. E9 BF BF.
        if (lead >= 0xE4 && lead <= 0xE9 &&
            (lead != 0xE4 || static_cast<unsigned char>(text[i + 1]) >= 0xB8)) {
            return true;
        }
    }
    return false;
}

bool HasLatinLetter(const std::string& text) {
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            return true;
        }
    }
    return false;
}

// What opening, reading, writing, copying, syncing, linking and renaming a file can answer, on a
// local disk, on a network file system and on a file system in user space.
constexpr int kCommandErrors[] = {
    EPERM,   ENOENT,    EINTR,      EIO,          ENXIO,        E2BIG,     EBADF,        EAGAIN,
    ENOMEM,  EACCES,    EBUSY,      EEXIST,       EXDEV,        ENODEV,    ENOTDIR,      EISDIR,
    EINVAL,  ENFILE,    EMFILE,     ETXTBSY,      EFBIG,        ENOSPC,    ESPIPE,       EROFS,
    EMLINK,  EPIPE,     ERANGE,     ENAMETOOLONG, ENOLCK,       ENOSYS,    ENOTEMPTY,    ELOOP,
    ENODATA, EOVERFLOW, EOPNOTSUPP, ENOTSUP,      EWOULDBLOCK,  ENOTCONN,  ETIMEDOUT,    ESTALE,
    EDQUOT,  ECANCELED, ENOBUFS,    ECONNRESET,   ECONNABORTED, EREMOTEIO, EHOSTUNREACH, ENETDOWN,
    EUCLEAN, EBADMSG,   EILSEQ,     ENOMEDIUM,
};

TEST(SystemReasonTest, EveryErrorOfTheCommandsHasAChineseText) {
    std::set<std::string> texts;
    for (const int error : kCommandErrors) {
        const std::string reason = SystemReason(error);
        EXPECT_TRUE(HasChineseCharacter(reason)) << error << ": " << reason;
        EXPECT_FALSE(HasLatinLetter(reason)) << error << ": " << reason;
        texts.insert(reason);
    }
    // One text for each error (EAGAIN and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP are one each).
    EXPECT_EQ(texts.size(), std::size(kCommandErrors) - 2);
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
