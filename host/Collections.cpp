/*
 * Implements 1-based lists of pointers and ints on top of std::vector, turning each position into
 * a 0-based index. Element access goes through a check that throws, while the editing methods test
 * the range themselves and either return 0 or call ZelTevnull and leave the list unchanged.
 * Searches are linear and compare by value, so the set-like operations take time proportional to
 * the product of the list lengths. Pointers are copied and dropped without touching what they
 * point to.
 */
#include "Collections.h"

#include "Tevnull.h"

#include <algorithm>
#include <stdexcept>

namespace {

template <typename Vec>
std::size_t CheckedIndex(const Vec& iItems, int iPosition)
{
    // The test for values below 1 comes first, so a negative position never reaches the cast to an
    // unsigned type. With 3 elements, position 3 gives index 2 and position 4 throws.
    if (iPosition < 1 || static_cast<std::size_t>(iPosition) > iItems.size()) {
        ZelTevnull();
        throw std::out_of_range("Collection position out of range.");
    }
    return static_cast<std::size_t>(iPosition - 1);
}

bool InRange(std::size_t iSize, int iPosition)
{
    return iPosition >= 1 && static_cast<std::size_t>(iPosition) <= iSize;
}

} // namespace

ZelCollecRoot::~ZelCollecRoot() = default;

ZelRawCollPV::ZelRawCollPV(int iCapacity)
{
    if (iCapacity > 0) mItems.reserve(static_cast<std::size_t>(iCapacity));
}

ZelRawCollPV::ZelRawCollPV(const ZelRawCollPV& iOther) : ZelCollecRoot(iOther), mItems(iOther.mItems) {}

ZelRawCollPV::ZelRawCollPV(void** iArray, int iCount)
{
    if (iArray && iCount > 0) mItems.assign(iArray, iArray + iCount);
}

ZelRawCollPV::~ZelRawCollPV() = default;

ZelRawCollPV& ZelRawCollPV::operator=(const ZelRawCollPV& iOther)
{
    if (this != &iOther) mItems = iOther.mItems;
    return *this;
}

int ZelRawCollPV::operator!=(const ZelRawCollPV& iOther) const { return mItems != iOther.mItems ? 1 : 0; }

// The reference allows assignment in place, but it dangles once the list reallocates or the
// element is erased.
void*& ZelRawCollPV::operator[](int iPosition) { return mItems[CheckedIndex(mItems, iPosition)]; }

void* ZelRawCollPV::operator[](int iPosition) const { return mItems[CheckedIndex(mItems, iPosition)]; }

int ZelRawCollPV::Append(const ZelRawCollPV& iOther)
{
    // Inserting a vector's own range into itself is undefined, because growth invalidates the
    // source iterators; a copy makes [a, b] become [a, b, a, b].
    if (&iOther == this) {
        const std::vector<void*> copy(mItems);
        mItems.insert(mItems.end(), copy.begin(), copy.end());
    } else {
        mItems.insert(mItems.end(), iOther.mItems.begin(), iOther.mItems.end());
    }
    return Size();
}

int ZelRawCollPV::Append(void* iElement)
{
    mItems.push_back(iElement);
    return Size();
}

int ZelRawCollPV::Compare(const ZelRawCollPV& iA, const ZelRawCollPV& iB, CompareFunction iCompare)
{
    const std::size_t n = std::min(iA.mItems.size(), iB.mItems.size());
    // A null iCompare skips the loop, so the sizes alone decide.
    for (std::size_t i = 0; i < n && iCompare; ++i) {
        if (int c = iCompare(iA.mItems[i], iB.mItems[i])) return c;
    }
    // When one list is a prefix of the other, the shorter comes first: sizes 2 and 5 give -3.
    return iA.Size() - iB.Size();
}

void ZelRawCollPV::FillArray(void** iArray, int iMax) const
{
    if (!iArray || iMax <= 0) return;
    const std::size_t n = std::min(mItems.size(), static_cast<std::size_t>(iMax));
    std::copy(mItems.begin(), mItems.begin() + static_cast<std::ptrdiff_t>(n), iArray);
}

int ZelRawCollPV::InsertAt(int iPosition, void* iElement)
{
    // Size() + 1 is accepted and appends. A successful insert returns at least 1, so 0 is
    // unambiguous.
    if (iPosition < 1 || iPosition > Size() + 1) return 0;
    mItems.insert(mItems.begin() + (iPosition - 1), iElement);
    return Size();
}

void ZelRawCollPV::Intersection(const ZelRawCollPV& iA, const ZelRawCollPV& iB, ZelRawCollPV& oResult)
{
    // Gathering the matches in a local list lets oResult be iA or iB, which must not grow while
    // being read. For [a, b, a, c] and [c, a] it holds [a, c].
    std::vector<void*> common;
    for (void* p : iA.mItems) {
        if (std::find(iB.mItems.begin(), iB.mItems.end(), p) != iB.mItems.end() &&
            std::find(common.begin(), common.end(), p) == common.end())
            common.push_back(p);
    }
    oResult.mItems.insert(oResult.mItems.end(), common.begin(), common.end());
}

int ZelRawCollPV::Locate(void* iElement, int iFrom) const
{
    // A start beyond the end skips the loop and gives 0.
    for (std::size_t i = static_cast<std::size_t>(std::max(iFrom, 1) - 1); i < mItems.size(); ++i)
        if (mItems[i] == iElement) return static_cast<int>(i + 1);
    return 0;
}

int ZelRawCollPV::NbOccur(void* iElement) const
{
    return static_cast<int>(std::count(mItems.begin(), mItems.end(), iElement));
}

void ZelRawCollPV::QuickSort(CompareFunction iCompare)
{
    if (!iCompare) return;
    // The sort needs a strict "less than", so only negative answers count; equal elements keep
    // their order.
    std::stable_sort(mItems.begin(), mItems.end(), [iCompare](void* a, void* b) { return iCompare(a, b) < 0; });
}

int ZelRawCollPV::Remove(const ZelRawCollPV& iOther)
{
    // The copy keeps the lookup stable when iOther is this list, since remove_if moves elements
    // while it searches; the list then ends up empty.
    const std::vector<void*> other(iOther.mItems);
    const std::size_t before = mItems.size();
    mItems.erase(std::remove_if(mItems.begin(), mItems.end(),
                                [&other](void* p) { return std::find(other.begin(), other.end(), p) != other.end(); }),
                 mItems.end());
    return static_cast<int>(before - mItems.size());
}

void ZelRawCollPV::RemoveAll(ZelCollec::MemoryHandling iMemory)
{
    mItems.clear();
    // clear keeps the capacity; shrink_to_fit is a request to release it that the library may
    // decline.
    if (iMemory == ZelCollec::FreeMemory) mItems.shrink_to_fit();
}

int ZelRawCollPV::RemoveDuplicates(ZelRawCollPV* oRemoved)
{
    std::vector<void*> kept, removed;
    for (void* p : mItems) {
        // Nulls compare equal too, so several collapse into the first. [a, b, a, a] keeps [a, b],
        // removes [a, a] and returns 2.
        if (std::find(kept.begin(), kept.end(), p) == kept.end())
            kept.push_back(p);
        else
            removed.push_back(p);
    }
    mItems.swap(kept);
    // Passing the list itself as oRemoved would put the duplicates straight back, so that case
    // only returns the count.
    if (oRemoved && oRemoved != this) oRemoved->mItems.insert(oRemoved->mItems.end(), removed.begin(), removed.end());
    return static_cast<int>(removed.size());
}

int ZelRawCollPV::RemoveNulls()
{
    const std::size_t before = mItems.size();
    mItems.erase(std::remove(mItems.begin(), mItems.end(), nullptr), mItems.end());
    return static_cast<int>(before - mItems.size());
}

int ZelRawCollPV::RemovePosition(int iPosition, unsigned int iCount)
{
    if (!InRange(mItems.size(), iPosition)) return 0;
    const std::size_t first = static_cast<std::size_t>(iPosition - 1);
    // Clamping to the tail keeps the erase in bounds: with 5 elements, position 4 and count 10
    // remove 2.
    const std::size_t n = std::min<std::size_t>(iCount, mItems.size() - first);
    mItems.erase(mItems.begin() + static_cast<std::ptrdiff_t>(first),
                 mItems.begin() + static_cast<std::ptrdiff_t>(first + n));
    return static_cast<int>(n);
}

void ZelRawCollPV::RemovePosition(int iPosition)
{
    if (!InRange(mItems.size(), iPosition)) {
        ZelTevnull();
        return;
    }
    mItems.erase(mItems.begin() + (iPosition - 1));
}

int ZelRawCollPV::RemoveValue(void* iElement)
{
    const int position = Locate(iElement, 1);
    if (position) mItems.erase(mItems.begin() + (position - 1));
    return position;
}

// A negative size empties the list, and shrinking drops elements from the end.
void ZelRawCollPV::Size(int iSize, void* iFill) { mItems.resize(static_cast<std::size_t>(std::max(iSize, 0)), iFill); }

void ZelRawCollPV::Swap(int iPosition1, int iPosition2)
{
    // Both positions are checked before either element is touched.
    if (!InRange(mItems.size(), iPosition1) || !InRange(mItems.size(), iPosition2)) {
        ZelTevnull();
        return;
    }
    std::swap(mItems[iPosition1 - 1], mItems[iPosition2 - 1]);
}

ZelRawCollint::ZelRawCollint(int iCapacity)
{
    if (iCapacity > 0) mItems.reserve(static_cast<std::size_t>(iCapacity));
}

ZelRawCollint::~ZelRawCollint() = default;

int ZelRawCollint::Append(int iValue)
{
    mItems.push_back(iValue);
    return Size();
}

int& ZelRawCollint::operator[](int iPosition) { return mItems[CheckedIndex(mItems, iPosition)]; }

int ZelRawCollint::operator[](int iPosition) const { return mItems[CheckedIndex(mItems, iPosition)]; }

void ZelRawCollint::Intersection(const ZelRawCollint& iA, const ZelRawCollint& iB, ZelRawCollint& oResult)
{
    // As with pointers, the local list allows oResult to be an input; values already in oResult
    // stay and may be repeated.
    std::vector<int> common;
    for (int v : iA.mItems) {
        if (std::find(iB.mItems.begin(), iB.mItems.end(), v) != iB.mItems.end() &&
            std::find(common.begin(), common.end(), v) == common.end())
            common.push_back(v);
    }
    oResult.mItems.insert(oResult.mItems.end(), common.begin(), common.end());
}
