// The host's 1-based collections: an untyped pointer list and an int list.
//
// Positions run from 1 to Size(). An access outside that range calls
// ZelTevnull() and then throws std::out_of_range.
#pragma once

#include "HostExport.h"

#include <vector>

namespace ZelCollec {
/// What RemoveAll does with the list's storage: FreeMemory releases it,
/// KeepMemory (and any other value) keeps it for reuse.
enum MemoryHandling { FreeMemory = 0, KeepMemory = 1 };
} // namespace ZelCollec

/// Common base of the host's collections.
class ZELHOST_API ZelCollecRoot {
public:
    virtual ~ZelCollecRoot();
};

/// List of untyped pointers. Holds plain pointers; null elements are allowed.
class ZELHOST_API ZelRawCollPV : public ZelCollecRoot {
public:
    typedef int (*CompareFunction)(void*, void*);

    /// iCapacity: storage reserved in advance (a hint; negative counts as 0).
    explicit ZelRawCollPV(int iCapacity = 0);
    ZelRawCollPV(const ZelRawCollPV& iOther);
    /// A list of the first iCount elements of iArray (none when iArray is null).
    ZelRawCollPV(void** iArray, int iCount);
    ~ZelRawCollPV() override;

    ZelRawCollPV& operator=(const ZelRawCollPV& iOther);
    /// 1 when the lists differ in size or in any element, else 0.
    int operator!=(const ZelRawCollPV& iOther) const;

    void*& operator[](int iPosition);
    void* operator[](int iPosition) const;

    /// Appends every element of iOther; returns the new size.
    int Append(const ZelRawCollPV& iOther);
    /// Appends one element; returns the new size.
    int Append(void* iElement);

    /// Compares element by element with iCompare; returns the first non-zero
    /// answer, else the difference of the sizes (0 when equal).
    static int Compare(const ZelRawCollPV& iA, const ZelRawCollPV& iB, CompareFunction iCompare);
    /// Copies up to iMax elements into iArray.
    void FillArray(void** iArray, int iMax) const;
    /// Inserts before position iPosition (1..Size()+1); returns the new size, 0 when out of range.
    int InsertAt(int iPosition, void* iElement);
    /// Elements of iA also in iB, in iA's order, each once, appended to oResult.
    static void Intersection(const ZelRawCollPV& iA, const ZelRawCollPV& iB, ZelRawCollPV& oResult);
    /// Position of the first iElement at or after iFrom (values below 1 count as 1); 0 when absent.
    int Locate(void* iElement, int iFrom = 1) const;
    /// Number of occurrences of iElement.
    int NbOccur(void* iElement) const;
    /// Sorts ascending by iCompare (stable).
    void QuickSort(CompareFunction iCompare);
    /// Removes every element that occurs in iOther; returns how many were removed.
    int Remove(const ZelRawCollPV& iOther);
    /// Empties the list.
    void RemoveAll(ZelCollec::MemoryHandling iMemory = ZelCollec::FreeMemory);
    /// Removes repeated elements (keeps the first of each); appends the removed
    /// ones to oRemoved when it is not null; returns how many were removed.
    int RemoveDuplicates(ZelRawCollPV* oRemoved = nullptr);
    /// Removes the null elements; returns how many were removed.
    int RemoveNulls();
    /// Removes up to iCount elements from iPosition on; returns how many were removed.
    int RemovePosition(int iPosition, unsigned int iCount);
    /// Removes the element at iPosition (out of range: ZelTevnull, nothing removed).
    void RemovePosition(int iPosition);
    /// Removes the first iElement; returns its former position, 0 when absent.
    int RemoveValue(void* iElement);
    /// Sets the size; new elements take iFill.
    void Size(int iSize, void* iFill = nullptr);
    int Size() const noexcept { return static_cast<int>(mItems.size()); }
    /// Exchanges two positions (out of range: ZelTevnull, nothing changes).
    void Swap(int iPosition1, int iPosition2);

private:
    std::vector<void*> mItems;
};

/// List of ints.
class ZELHOST_API ZelRawCollint : public ZelCollecRoot {
public:
    explicit ZelRawCollint(int iCapacity = 0);
    ~ZelRawCollint() override;

    /// Appends one value; returns the new size.
    int Append(int iValue);
    int& operator[](int iPosition);
    int operator[](int iPosition) const;
    int Size() const noexcept { return static_cast<int>(mItems.size()); }
    void RemoveAll() noexcept { mItems.clear(); }

    /// Values of iA that also occur in iB, in iA's order, each once, appended to oResult.
    static void Intersection(const ZelRawCollint& iA, const ZelRawCollint& iB, ZelRawCollint& oResult);

private:
    std::vector<int> mItems;
};
