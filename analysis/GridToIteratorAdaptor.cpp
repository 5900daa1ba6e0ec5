// The iterator base's members, instantiated and exported for the three result
// records of the local-property operators.
#include <volumemodeler/LocalProperties.h>
#include <volumemodeler/VMIterator.h>

template <typename Result>
ZelVMIterator<Result>::ZelVMIterator() = default;

template <typename Result>
ZelVMIterator<Result>::ZelVMIterator(const ZelVMIterator& iOther) : ZelPolyRefCounted(iOther)
{
}

// A named parameter is an lvalue, so the base is copied here just as in the copy constructor, not
// moved.
template <typename Result>
ZelVMIterator<Result>::ZelVMIterator(ZelVMIterator&& iOther) : ZelPolyRefCounted(iOther)
{
}

template <typename Result>
ZelVMIterator<Result>::~ZelVMIterator() = default;

// Assigns nothing, the reference-counting base included, so the target stays exactly as it was.
template <typename Result>
ZelVMIterator<Result>& ZelVMIterator<Result>::operator=(const ZelVMIterator&)
{
    return *this;
}

template <typename Result>
ZelVMIterator<Result>& ZelVMIterator<Result>::operator=(ZelVMIterator&&)
{
    return *this;
}

// The member definitions live in this source file, so a further result record needs its own line
// here or its users fail to link.
template class ZelVMIterator<ZelVolumeModelNormals::Result>;
template class ZelVMIterator<ZelVolumeModelLaplacian::Result>;
template class ZelVMIterator<ZelVolumeModelPrincipalCurvatures::Result>;
