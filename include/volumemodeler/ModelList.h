// ZelListPtrZelVolumeModel: a 1-based list of volume-model pointers.
#pragma once

#include "Export.h"

#include <host/Collections.h>

class ZelVolumeModel;

/// Typed face over the host's pointer list. Holds plain pointers and takes no
/// references: whoever fills the list keeps the models alive while it is used.
/// Positions run from 1 to Size(); null elements are allowed.
class VM_API ZelListPtrZelVolumeModel : private ZelRawCollPV {
public:
    typedef int (*CompareFunction)(ZelVolumeModel*, ZelVolumeModel*);

    ZelListPtrZelVolumeModel(int iCapacity = 0);
    ZelListPtrZelVolumeModel(const ZelListPtrZelVolumeModel& iOther);
    ZelListPtrZelVolumeModel(ZelVolumeModel** iArray, int iCount);
    ~ZelListPtrZelVolumeModel() override;

    ZelListPtrZelVolumeModel& operator=(const ZelListPtrZelVolumeModel& iOther);
    int operator==(const ZelListPtrZelVolumeModel& iOther) const;
    int operator!=(const ZelListPtrZelVolumeModel& iOther) const;

    ZelVolumeModel*& operator[](int iPosition);
    ZelVolumeModel* operator[](int iPosition) const;

    int Append(const ZelListPtrZelVolumeModel& iOther);
    int Append(ZelVolumeModel* iModel);
    static int Compare(const ZelListPtrZelVolumeModel& iA, const ZelListPtrZelVolumeModel& iB,
                       CompareFunction iCompare);
    void FillArray(ZelVolumeModel** iArray, int iMax) const;
    int InsertAt(int iPosition, ZelVolumeModel* iModel);
    static void Intersection(const ZelListPtrZelVolumeModel& iA, const ZelListPtrZelVolumeModel& iB,
                             ZelListPtrZelVolumeModel& oResult);
    int Locate(ZelVolumeModel* iModel, int iFrom = 1) const;
    int NbOccur(ZelVolumeModel* iModel);
    void QuickSort(CompareFunction iCompare);
    int Remove(const ZelListPtrZelVolumeModel& iOther);
    void RemoveAll(ZelCollec::MemoryHandling iMemory = ZelCollec::FreeMemory);
    int RemoveDuplicates(ZelListPtrZelVolumeModel* oRemoved = nullptr);
    int RemoveNulls();
    int RemovePosition(int iPosition, unsigned int iCount);
    void RemovePosition(int iPosition);
    int RemoveValue(ZelVolumeModel* iModel);
    /// Sets the size; new elements are null.
    void Size(int iSize);
    int Size() const;
    void Swap(int iPosition1, int iPosition2);
};
