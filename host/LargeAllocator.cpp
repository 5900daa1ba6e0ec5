#include "LargeAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kSmallPage = 4096;
// Blocks from this size on are faulted in by several threads, about this
// much memory per thread.
constexpr std::size_t kParallelTouch = std::size_t(4) << 20;
constexpr std::size_t kBytesPerToucher = std::size_t(2) << 20;
constexpr unsigned kMaxTouchers = 8;

/// Writes one byte of every small page of [iBegin, iEnd), so that the kernel
/// maps (and clears) the pages now.
void TouchPages(char* iBegin, char* iEnd) noexcept
{
    for (volatile char* p = iBegin; p < iEnd; p += kSmallPage) *p = 0;
}

/// Faults in the whole block: the kernel's clearing of fresh pages is the
/// larger part of writing a new array, and it runs on the thread that first
/// touches a page, so it is shared out between threads here rather than left
/// to whichever thread fills the array (often one thread appending).
void FaultIn(char* iBlock, std::size_t iBytes) noexcept
{
    unsigned touchers = 1;
    if (iBytes >= kParallelTouch) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        touchers = static_cast<unsigned>(
            std::min<std::size_t>({cores, kMaxTouchers, iBytes / kBytesPerToucher}));
    }
    // Slices of whole huge pages, the last one shorter.
    const std::size_t slice = (iBytes / touchers + kHugePage - 1) / kHugePage * kHugePage;
    std::vector<std::thread> helpers;
    std::size_t begin = slice; // the calling thread takes the first slice
    try {
        helpers.reserve(touchers - 1);
        for (; begin < iBytes; begin += slice) {
            const std::size_t end = std::min(iBytes, begin + slice);
            helpers.emplace_back(TouchPages, iBlock + begin, iBlock + end);
        }
    } catch (const std::exception&) {
        // No thread to be had (or no memory for its handle): the rest is
        // touched here.
        TouchPages(iBlock + begin, iBlock + iBytes);
    }
    TouchPages(iBlock, iBlock + std::min(slice, iBytes));
    for (std::thread& helper : helpers) helper.join();
}

} // namespace

void* ZelAllocateLarge(std::size_t iBytes, ZelLargeTouch iTouch)
{
    void* memory = nullptr;
    if (iBytes >= kHugePage) {
        const std::size_t rounded = (iBytes + kHugePage - 1) / kHugePage * kHugePage;
        if (rounded < iBytes) throw std::bad_alloc();
        memory = std::aligned_alloc(kHugePage, rounded);
        if (memory) {
            madvise(memory, rounded, MADV_HUGEPAGE);
            if (iTouch == ZelLargeTouch::Now) FaultIn(static_cast<char*>(memory), rounded);
        }
    } else {
        memory = std::malloc(iBytes > 0 ? iBytes : 1);
    }
    if (!memory) throw std::bad_alloc();
    return memory;
}

void ZelFreeLarge(void* iBlock) noexcept { std::free(iBlock); }
