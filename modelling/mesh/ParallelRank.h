// Running sums over a range, in parallel: places in a packed output, ranks.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/// Whether a parallel loop started here would run on this thread alone (the
/// process or the arena limited to one thread). Loops over private data may
/// then run as plain loops, without atomic steps: the answer only decides
/// the speed, since such a loop then involves no other thread at all.
inline bool SingleWorker()
{
    return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) == 1 ||
           tbb::this_task_arena::max_concurrency() == 1;
}

/// The size of the blocks that a loop over iCount indices is cut into, one
/// task per block: iLargest for long loops, smaller for short ones so that
/// every worker of the arena gets a few blocks, never below iSmallest. The
/// answer only decides the speed: every caller's results are the same for
/// any block size.
inline std::size_t BlockSizeFor(std::size_t iCount, std::size_t iLargest = std::size_t(1) << 14,
                                std::size_t iSmallest = std::size_t(1) << 10)
{
    const std::size_t workers = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    return std::max(iSmallest, std::min(iLargest, iCount / (4 * workers) + 1));
}

/// Running sums of weights over the indices i of [0, iCount), in parallel:
/// iWeight(i) is the weight of i (a non-negative count); iPlace(i, sum of the
/// weights of the indices before i) is called once for every index and
/// answers the weight of i again (for callers that find it cheaper while
/// placing). Both are called from several threads at once, on different
/// indices; on one thread (see SingleWorker) only iPlace is called, in
/// index order. Returns the sum of all weights.
template <typename Weight, typename Place>
std::int64_t PlaceAndWeigh(std::size_t iCount, const Weight& iWeight, const Place& iPlace)
{
    if (SingleWorker()) {
        // The plain running sum: each place is the sum before it.
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < iCount; ++i) sum += iPlace(i, sum);
        return sum;
    }
    const std::size_t block = BlockSizeFor(iCount);
    const std::size_t blocks = (iCount + block - 1) / block;
    std::vector<std::int64_t> start(blocks + 1, 0);
    const auto forBlocks = [blocks, iCount, block](auto&& iBody) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t b = r.begin(); b < r.end(); ++b)
                iBody(b * block, std::min((b + 1) * block, iCount), b);
        });
    };
    // Sums per block, their running sums, then the places.
    forBlocks([&](std::size_t iBegin, std::size_t iEnd, std::size_t iBlock) {
        std::int64_t sum = 0;
        for (std::size_t i = iBegin; i < iEnd; ++i) sum += iWeight(i);
        start[iBlock + 1] = sum;
    });
    for (std::size_t b = 0; b < blocks; ++b) start[b + 1] += start[b];
    forBlocks([&](std::size_t iBegin, std::size_t iEnd, std::size_t iBlock) {
        std::int64_t sum = start[iBlock];
        for (std::size_t i = iBegin; i < iEnd; ++i) sum += iPlace(i, sum);
    });
    return start[blocks];
}

/// Running sums of iWeight(i) (a non-negative count) over the indices i of
/// [0, iCount), in parallel: calls iPlace(i, sum of the weights of the
/// indices before i) once for each index of non-zero weight. Both are called
/// from several threads at once, on different indices. Returns the sum of
/// all weights.
template <typename Weight, typename Place>
std::int64_t PlaceByWeight(std::size_t iCount, const Weight& iWeight, const Place& iPlace)
{
    return PlaceAndWeigh(iCount, iWeight, [&](std::size_t i, std::int64_t iAt) -> std::int64_t {
        const std::int64_t weight = iWeight(i);
        if (weight != 0) iPlace(i, iAt);
        return weight;
    });
}

/// Gives each index i of [0, iCount) for which iSelected(i) holds its rank
/// among those indices (0 for the smallest, then 1, 2, ... in ascending
/// order), as the plain loop "if selected, number it, count up" would, by
/// calling iNumber(i, rank) once for each of them (see PlaceByWeight).
/// Returns how many indices were selected.
template <typename Selected, typename Number>
std::int64_t RankSelected(std::size_t iCount, const Selected& iSelected, const Number& iNumber)
{
    return PlaceByWeight(
        iCount, [&](std::size_t i) -> std::int64_t { return iSelected(i) ? 1 : 0; }, iNumber);
}
