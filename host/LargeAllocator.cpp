#include "LargeAllocator.h"

#include <cstdlib>

#include <sys/mman.h>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

} // namespace

void* ZelAllocateLarge(std::size_t iBytes)
{
    void* memory = nullptr;
    if (iBytes >= kHugePage) {
        const std::size_t rounded = (iBytes + kHugePage - 1) / kHugePage * kHugePage;
        if (rounded < iBytes) throw std::bad_alloc();
        memory = std::aligned_alloc(kHugePage, rounded);
        if (memory) madvise(memory, rounded, MADV_HUGEPAGE);
    } else {
        memory = std::malloc(iBytes > 0 ? iBytes : 1);
    }
    if (!memory) throw std::bad_alloc();
    return memory;
}

void ZelFreeLarge(void* iBlock) noexcept { std::free(iBlock); }
