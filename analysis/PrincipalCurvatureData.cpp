#include "analysis/PrincipalCurvatureData.h"

#include <host/LargeAllocator.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <ostream>

std::ostream& operator<<(std::ostream& os, const PrincipalCurvatureData& iData)
{
    os << iData.direction1 << " " << iData.direction2 << " " << iData.k1 << " " << iData.k2 << " ";
    return os;
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCutFromBlocks = false; // arrays of their own, checked one by one
#else
constexpr bool kCutFromBlocks = true;
#endif

/// Record arrays cut one after the other from 2 MB blocks, each thread
/// cutting a block of its own (so that threads fault their first use of
/// fresh blocks at the same time, not one after the other). Each array is
/// preceded by a header naming its block (null for an array of its own, too
/// large for a block); a block counts its arrays in use and goes back to the
/// large-block allocator when that count falls to 0, unless a thread is
/// still cutting it, which then starts again from its beginning.
class RecordArrays {
public:
    void* Take(std::size_t iBytes)
    {
        const std::size_t need = kHeader + (iBytes + kHeader - 1) / kHeader * kHeader;
        if (need < iBytes || need > kBlockBytes - kBlockHeader) {
            char* own = static_cast<char*>(::operator new(kHeader + iBytes));
            *reinterpret_cast<Block**>(own) = nullptr;
            return own + kHeader;
        }
        thread_local Block* tCutting = nullptr;
        Block* spent = nullptr;
        char* array = nullptr;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!tCutting || tCutting->used + need > kBlockBytes) {
                Block* fresh = static_cast<Block*>(ZelAllocateLarge(kBlockBytes));
                fresh->live = 0;
                fresh->used = kBlockHeader;
                fresh->cutting = true;
                if (tCutting) {
                    // Given back by its last array, or now when none is left.
                    tCutting->cutting = false;
                    if (tCutting->live == 0) spent = tCutting;
                }
                tCutting = fresh;
            }
            array = reinterpret_cast<char*>(tCutting) + tCutting->used;
            tCutting->used += need;
            ++tCutting->live;
            *reinterpret_cast<Block**>(array) = tCutting;
        }
        if (spent) ZelFreeLarge(spent);
        return array + kHeader;
    }

    void Give(void* iArray) noexcept
    {
        char* array = static_cast<char*>(iArray) - kHeader;
        Block* block = *reinterpret_cast<Block**>(array);
        if (!block) {
            ::operator delete(array);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (--block->live > 0) return;
            if (block->cutting) {
                block->used = kBlockHeader;
                return;
            }
        }
        ZelFreeLarge(block);
    }

private:
    struct Block {
        std::size_t live; // arrays in use
        std::size_t used; // bytes cut, header included
        bool cutting;     // some thread cuts its next arrays from it
    };
    static constexpr std::size_t kBlockBytes = std::size_t(2) << 20;
    static constexpr std::size_t kBlockHeader = 64;
    static constexpr std::size_t kHeader = 16; // keeps every array 16-byte aligned
    static_assert(sizeof(Block) <= kBlockHeader && sizeof(Block*) <= kHeader, "headers hold their fields");

    std::mutex mMutex;
};

RecordArrays& Arrays()
{
    // Never destroyed: grids may be freed by destructors of other static
    // objects at exit.
    static RecordArrays* arrays = new RecordArrays();
    return *arrays;
}

} // namespace

void* PrincipalCurvatureData::operator new[](std::size_t iBytes)
{
    if (!kCutFromBlocks) return ::operator new[](iBytes);
    return Arrays().Take(iBytes);
}

void PrincipalCurvatureData::operator delete[](void* iArray) noexcept
{
    if (!iArray) return;
    if (!kCutFromBlocks) {
        ::operator delete[](iArray);
        return;
    }
    Arrays().Give(iArray);
}
