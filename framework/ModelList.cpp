/*
 * Puts a typed face on ZelRawCollPV, a list of untyped pointers. The methods convert their
 * arguments and forward to the base, so the list's real behaviour lives there. Sorting and
 * comparing take a detour: the typed function is parked in a thread-local variable for the length
 * of the call, and the base gets a trampoline that calls it. Nothing in this code adds or drops a
 * reference on the models.
 */
#include <volumemodeler/ModelList.h>

#include <volumemodeler/VolumeModel.h>

namespace {
// The comparison functions of the typed list are called through the untyped
// list; the functions differ only in their parameter types, so a thread-local
// trampoline carries the typed one across.
thread_local ZelListPtrZelVolumeModel::CompareFunction tCompare = nullptr;

// Calls tCompare without a null check, so it may run only while a CompareScope with a non-null
// function is alive on the same thread.
int CompareTrampoline(void* iA, void* iB)
{
    return tCompare(static_cast<ZelVolumeModel*>(iA), static_cast<ZelVolumeModel*>(iB));
}

// Installs a comparison function for one call and puts the former one back on destruction, also
// when the call throws. Thanks to the saved value, a comparison function may itself sort another
// list: the inner scope restores the outer function before the outer sort goes on.
struct CompareScope {
    explicit CompareScope(ZelListPtrZelVolumeModel::CompareFunction iCompare) : mSaved(tCompare)
    {
        tCompare = iCompare;
    }
    ~CompareScope() { tCompare = mSaved; }
    ZelListPtrZelVolumeModel::CompareFunction mSaved;
};
} // namespace

ZelListPtrZelVolumeModel::ZelListPtrZelVolumeModel(int iCapacity) : ZelRawCollPV(iCapacity) {}

ZelListPtrZelVolumeModel::ZelListPtrZelVolumeModel(const ZelListPtrZelVolumeModel& iOther) : ZelRawCollPV(iOther) {}

ZelListPtrZelVolumeModel::ZelListPtrZelVolumeModel(ZelVolumeModel** iArray, int iCount)
    : ZelRawCollPV(reinterpret_cast<void**>(iArray), iCount)
{
}

ZelListPtrZelVolumeModel::~ZelListPtrZelVolumeModel() = default;

ZelListPtrZelVolumeModel& ZelListPtrZelVolumeModel::operator=(const ZelListPtrZelVolumeModel& iOther)
{
    if (this != &iOther) ZelRawCollPV::operator=(iOther);
    return *this;
}

int ZelListPtrZelVolumeModel::operator==(const ZelListPtrZelVolumeModel& iOther) const
{
    // Derived from the base's != so that the two operators cannot disagree.
    return ZelRawCollPV::operator!=(iOther) == 0 ? 1 : 0;
}

int ZelListPtrZelVolumeModel::operator!=(const ZelListPtrZelVolumeModel& iOther) const
{
    return ZelRawCollPV::operator!=(iOther);
}

ZelVolumeModel*& ZelListPtrZelVolumeModel::operator[](int iPosition)
{
    // Casts the reference and not the value, so that assigning to list[i] writes into the list's
    // own slot.
    return reinterpret_cast<ZelVolumeModel*&>(ZelRawCollPV::operator[](iPosition));
}

ZelVolumeModel* ZelListPtrZelVolumeModel::operator[](int iPosition) const
{
    return static_cast<ZelVolumeModel*>(ZelRawCollPV::operator[](iPosition));
}

int ZelListPtrZelVolumeModel::Append(const ZelListPtrZelVolumeModel& iOther) { return ZelRawCollPV::Append(iOther); }

int ZelListPtrZelVolumeModel::Append(ZelVolumeModel* iModel) { return ZelRawCollPV::Append(static_cast<void*>(iModel)); }

int ZelListPtrZelVolumeModel::Compare(const ZelListPtrZelVolumeModel& iA, const ZelListPtrZelVolumeModel& iB,
                                      CompareFunction iCompare)
{
    CompareScope scope(iCompare);
    // A null function is passed on as null, because the trampoline would call through it.
    return ZelRawCollPV::Compare(iA, iB, iCompare ? &CompareTrampoline : nullptr);
}

void ZelListPtrZelVolumeModel::FillArray(ZelVolumeModel** iArray, int iMax) const
{
    ZelRawCollPV::FillArray(reinterpret_cast<void**>(iArray), iMax);
}

int ZelListPtrZelVolumeModel::InsertAt(int iPosition, ZelVolumeModel* iModel)
{
    return ZelRawCollPV::InsertAt(iPosition, iModel);
}

void ZelListPtrZelVolumeModel::Intersection(const ZelListPtrZelVolumeModel& iA, const ZelListPtrZelVolumeModel& iB,
                                            ZelListPtrZelVolumeModel& oResult)
{
    ZelRawCollPV::Intersection(iA, iB, oResult);
}

int ZelListPtrZelVolumeModel::Locate(ZelVolumeModel* iModel, int iFrom) const
{
    return ZelRawCollPV::Locate(iModel, iFrom);
}

int ZelListPtrZelVolumeModel::NbOccur(ZelVolumeModel* iModel) { return ZelRawCollPV::NbOccur(iModel); }

void ZelListPtrZelVolumeModel::QuickSort(CompareFunction iCompare)
{
    CompareScope scope(iCompare);
    ZelRawCollPV::QuickSort(iCompare ? &CompareTrampoline : nullptr);
}

int ZelListPtrZelVolumeModel::Remove(const ZelListPtrZelVolumeModel& iOther) { return ZelRawCollPV::Remove(iOther); }

void ZelListPtrZelVolumeModel::RemoveAll(ZelCollec::MemoryHandling iMemory) { ZelRawCollPV::RemoveAll(iMemory); }

int ZelListPtrZelVolumeModel::RemoveDuplicates(ZelListPtrZelVolumeModel* oRemoved)
{
    return ZelRawCollPV::RemoveDuplicates(oRemoved);
}

int ZelListPtrZelVolumeModel::RemoveNulls() { return ZelRawCollPV::RemoveNulls(); }

int ZelListPtrZelVolumeModel::RemovePosition(int iPosition, unsigned int iCount)
{
    return ZelRawCollPV::RemovePosition(iPosition, iCount);
}

void ZelListPtrZelVolumeModel::RemovePosition(int iPosition) { ZelRawCollPV::RemovePosition(iPosition); }

int ZelListPtrZelVolumeModel::RemoveValue(ZelVolumeModel* iModel) { return ZelRawCollPV::RemoveValue(iModel); }

void ZelListPtrZelVolumeModel::Size(int iSize) { ZelRawCollPV::Size(iSize, nullptr); }

int ZelListPtrZelVolumeModel::Size() const { return ZelRawCollPV::Size(); }

void ZelListPtrZelVolumeModel::Swap(int iPosition1, int iPosition2) { ZelRawCollPV::Swap(iPosition1, iPosition2); }
