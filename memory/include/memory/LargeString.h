// Room for a large text in one piece.
//
// Every 4 KiB page of fresh memory costs the kernel a page fault the first time it is written,
// which takes longer than copying or coding the page; on a virtual machine the host may fault
// too. A text of many megabytes reserved in one piece and backed by huge pages (2 MiB) needs 512
// times fewer faults.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace encryptor {

// Reserves room for `capacity` bytes in `text` and asks for huge pages under the reservation.
// Only a hint: where the kernel has no huge pages, nothing but the reservation changes.
inline void ReserveLarge(std::string& text, std::size_t capacity) {
    text.reserve(capacity);
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + text.capacity()) & ~(kHugePage - 1);
    if (last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

}  // namespace encryptor
