/*
 * Counts hook calls in a process-wide atomic and, in trap mode, also throws.
 */
#include "Tevnull.h"

#include <atomic>

namespace {
std::atomic<long> gCalls{0};
std::atomic<bool> gTrap{false};
} // namespace

void ZelTevnull()
{
    // Counted before the trap test, so a call that throws is included.
    gCalls.fetch_add(1, std::memory_order_relaxed);
    if (gTrap.load(std::memory_order_relaxed)) throw ZelTevnullTrap{};
}

long ZelTevnullCallCount() { return gCalls.load(std::memory_order_relaxed); }
void ZelTevnullReset() { gCalls.store(0, std::memory_order_relaxed); }
void ZelTevnullSetTrap(bool iThrow) { gTrap.store(iThrow, std::memory_order_relaxed); }
