#include "LargeAllocator.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepFreedBlocks = false; // reuse would hide use after free
#else
constexpr bool kKeepFreedBlocks = true;
#endif
// Freed blocks kept for reuse, at most this many bytes and blocks in all.
constexpr std::size_t kKeptBytes = std::size_t(512) << 20;
constexpr std::size_t kKeptBlocks = 512;

/// The blocks of 2 MB and more: those in use with their sizes, and freed ones
/// kept for the next requests of their size. A block that was written once
/// is backed by memory already, so reusing it spares the page faults (and
/// the kernel's zeroing) of a fresh one, which for work arrays written by
/// many threads at once cost more than the writes themselves. Blocks are
/// not advised for huge pages: the first touch of a huge page zeroes all of
/// its 2 MB on one thread while the other threads writing into it wait,
/// which made fresh arrays written in parallel slower, not faster.
class LargeBlocks {
public:
    void* Take(std::size_t iRounded)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The smallest kept block that holds the request and is not more than
        // twice its size.
        std::size_t best = mKept.size();
        for (std::size_t k = 0; k < mKept.size(); ++k) {
            const std::size_t size = mKept[k].size;
            if (size >= iRounded && size <= 2 * iRounded && (best == mKept.size() || size < mKept[best].size))
                best = k;
        }
        if (best == mKept.size()) return nullptr;
        const Block block = mKept[best];
        mKept.erase(mKept.begin() + static_cast<std::ptrdiff_t>(best));
        mKeptBytes -= block.size;
        mInUse[block.memory] = block.size;
        return block.memory;
    }

    void Register(void* iMemory, std::size_t iRounded)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mInUse[iMemory] = iRounded;
    }

    /// Keeps or frees a block of Take or Register; false for any other block.
    bool Give(void* iMemory)
    {
        std::vector<void*> freed;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto it = mInUse.find(iMemory);
            if (it == mInUse.end()) return false;
            const std::size_t size = it->second;
            mInUse.erase(it);
            if (!kKeepFreedBlocks || size > kKeptBytes) {
                freed.push_back(iMemory);
            } else {
                // The oldest kept blocks make room.
                std::size_t drop = 0;
                while (drop < mKept.size() &&
                       (mKeptBytes + size > kKeptBytes || mKept.size() - drop + 1 > kKeptBlocks)) {
                    mKeptBytes -= mKept[drop].size;
                    freed.push_back(mKept[drop].memory);
                    ++drop;
                }
                mKept.erase(mKept.begin(), mKept.begin() + static_cast<std::ptrdiff_t>(drop));
                mKept.push_back(Block{iMemory, size});
                mKeptBytes += size;
            }
        }
        for (void* block : freed) std::free(block);
        return true;
    }

private:
    struct Block {
        void* memory;
        std::size_t size;
    };
    std::mutex mMutex;
    std::unordered_map<void*, std::size_t> mInUse;
    std::vector<Block> mKept; // oldest first
    std::size_t mKeptBytes = 0;
};

LargeBlocks& Blocks()
{
    // Never destroyed: blocks may be freed by destructors of other static
    // objects at exit.
    static LargeBlocks* blocks = new LargeBlocks();
    return *blocks;
}

} // namespace

void* ZelAllocateLarge(std::size_t iBytes)
{
    void* memory = nullptr;
    if (iBytes >= kHugePage) {
        const std::size_t rounded = (iBytes + kHugePage - 1) / kHugePage * kHugePage;
        if (rounded < iBytes) throw std::bad_alloc();
        memory = Blocks().Take(rounded);
        if (memory) return memory;
        memory = std::aligned_alloc(kHugePage, rounded);
        if (!memory) throw std::bad_alloc();
        try {
            Blocks().Register(memory, rounded);
        } catch (...) {
            std::free(memory);
            throw;
        }
        return memory;
    }
    memory = std::malloc(iBytes > 0 ? iBytes : 1);
    if (!memory) throw std::bad_alloc();
    return memory;
}

void ZelFreeLarge(void* iBlock) noexcept
{
    if (iBlock && !Blocks().Give(iBlock)) std::free(iBlock);
}
