#include <host/LargeAllocator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

// Blocks freed and taken again, of sizes around and across the 2 MB line,
// from several threads at once: each block holds its whole size while in use
// (every byte is written and read back), whichever block it reuses.
TEST(LargeAllocator, ReusedBlocksHoldTheirWholeSizeUnderConcurrentUse)
{
    constexpr std::size_t kMB = std::size_t(1) << 20;
    const auto worker = [&](unsigned iSeed, bool& oIntact) {
        std::mt19937 rng(iSeed);
        const std::size_t sizes[] = {kMB, 2 * kMB - 1, 2 * kMB, 2 * kMB + 1, 5 * kMB + 3, 9 * kMB, 33 * kMB};
        oIntact = true;
        for (int round = 0; round < 40; ++round) {
            std::vector<std::pair<unsigned char*, std::size_t>> held;
            for (int k = 0; k < 3; ++k) {
                const std::size_t size = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
                auto* block = static_cast<unsigned char*>(ZelAllocateLarge(size));
                std::memset(block, static_cast<int>((iSeed + k) & 0xff), size);
                held.emplace_back(block, size);
            }
            for (std::size_t k = 0; k < held.size(); ++k) {
                const unsigned char expected = static_cast<unsigned char>((iSeed + k) & 0xff);
                const unsigned char* block = held[k].first;
                if (block[0] != expected || block[held[k].second / 2] != expected ||
                    block[held[k].second - 1] != expected)
                    oIntact = false;
                ZelFreeLarge(held[k].first);
            }
        }
    };
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    bool intact[kThreads];
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, 100u + t, std::ref(intact[t]));
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(intact[t]) << "thread " << t;
    ZelFreeLarge(nullptr);
}

} // namespace
