/*
 * Keeps one int per distinct triple of floats in a flat array, using open addressing with linear
 * probing. Locate and Insert turn a point into three key words, hash them to a start slot and step
 * forward, wrapping round, until they meet the key or an empty slot. That needs a power-of-two
 * slot count and at least one empty slot, so Insert grows the table before it probes.
 */
#include "Exact.h"
#include "LargeAllocator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Bit pattern of a float with -0 folded onto +0, so that equal values give
// equal keys.
std::uint32_t KeyBits(float iValue) noexcept
{
    if (iValue == 0.0f) iValue = 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &iValue, sizeof bits);
    return bits;
}

std::uint64_t Mix(std::uint64_t iX) noexcept
{
    // Final mixer of a 64-bit multiplicative hash (good avalanche on the
    // highly regular bit patterns of grid-snapped coordinates).
    iX ^= iX >> 33;
    iX *= 0xff51afd7ed558ccdULL;
    iX ^= iX >> 33;
    iX *= 0xc4ceb9fe1a85ec53ULL;
    iX ^= iX >> 33;
    return iX;
}

std::uint64_t Hash(const std::uint32_t iKey[3]) noexcept
{
    const std::uint64_t a = (static_cast<std::uint64_t>(iKey[0]) << 32) | iKey[1];
    // Mix maps zero to zero, so the added constant keeps a zero third word from dropping out of
    // the hash.
    return Mix(a ^ Mix(iKey[2] + 0x9e3779b97f4a7c15ULL));
}

constexpr std::uint32_t kEmpty = 0x7fc00000u; // a quiet NaN

// The first word alone marks an empty slot. Insert turns away NaN coordinates, so no stored key
// can begin with this pattern.
bool IsEmpty(const std::uint32_t iKey[3]) noexcept { return iKey[0] == kEmpty; }

} // namespace

ZelMapOfFloatsToInt::ZelMapOfFloatsToInt(ZelCompareFloatPoints*) {}

ZelMapOfFloatsToInt::~ZelMapOfFloatsToInt() { ZelFreeLarge(mSlots); }

unsigned char ZelMapOfFloatsToInt::Locate(float iX, float iY, float iZ, int& oValue) const noexcept
{
    if (mSlotCount == 0 || std::isnan(iX) || std::isnan(iY) || std::isnan(iZ)) return 0;
    const std::uint32_t key[3] = {KeyBits(iX), KeyBits(iY), KeyBits(iZ)};
    const std::size_t mask = mSlotCount - 1;
    for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
        const Slot& slot = mSlots[i];
        if (IsEmpty(slot.key)) return 0;
        if (slot.key[0] == key[0] && slot.key[1] == key[1] && slot.key[2] == key[2]) {
            oValue = slot.value;
            return 1;
        }
    }
}

unsigned char ZelMapOfFloatsToInt::Insert(float iX, float iY, float iZ, int iValue)
{
    if (std::isnan(iX) || std::isnan(iY) || std::isnan(iZ)) return 0;
    // Keep the load factor at or below one half.
    if (2 * (mSize + 1) > mSlotCount) Grow();
    const std::uint32_t key[3] = {KeyBits(iX), KeyBits(iY), KeyBits(iZ)};
    // Must be read after Grow: with 64 slots and 32 entries, 66 exceeds 64 and the table doubles
    // to 128.
    const std::size_t mask = mSlotCount - 1;
    for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
        Slot& slot = mSlots[i];
        if (IsEmpty(slot.key)) {
            slot = Slot{{key[0], key[1], key[2]}, iValue};
            ++mSize;
            return 1;
        }
        // A key already present keeps its first value.
        if (slot.key[0] == key[0] && slot.key[1] == key[1] && slot.key[2] == key[2]) return 0;
    }
}

void ZelMapOfFloatsToInt::Grow() { Rehash(mSlotCount == 0 ? 64 : 2 * mSlotCount); }

void ZelMapOfFloatsToInt::Reserve(std::size_t iCount) noexcept
{
    // Load factor at most one half, as Insert keeps it.
    if (iCount > (std::numeric_limits<std::size_t>::max() >> 2) / sizeof(Slot)) return;
    // Doubling keeps the count a power of two: a request for 100 goes 64, 128, 256, the first size
    // not below 200.
    std::size_t slots = mSlotCount == 0 ? 64 : mSlotCount;
    while (slots < 2 * iCount) slots *= 2;
    if (slots == mSlotCount) return;
    try {
        // Rehash allocates before it changes any member, so when memory runs out the old table
        // stays valid.
        Rehash(slots);
    } catch (const std::bad_alloc&) {
    }
}

void ZelMapOfFloatsToInt::Rehash(std::size_t iSlotCount)
{
    Slot* slots = static_cast<Slot*>(ZelAllocateLarge(iSlotCount * sizeof(Slot)));
    for (std::size_t i = 0; i < iSlotCount; ++i) slots[i] = Slot{{kEmpty, 0, 0}, 0};
    const std::size_t mask = iSlotCount - 1;
    for (std::size_t k = 0; k < mSlotCount; ++k) {
        const Slot& slot = mSlots[k];
        if (IsEmpty(slot.key)) continue;
        // Stored keys are distinct, so the first free slot will do without comparing keys.
        std::size_t i = Hash(slot.key) & mask;
        while (!IsEmpty(slots[i].key)) i = (i + 1) & mask;
        slots[i] = slot;
    }
    ZelFreeLarge(mSlots);
    mSlots = slots;
    mSlotCount = iSlotCount;
}
