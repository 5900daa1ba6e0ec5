/*
 * Wraps an operation in a status code and a progress record. Run calls RunImpl and turns anything
 * thrown into E_FAIL, while CheckHResult records failures in the same mHResult. The record keeps a
 * bare callback pointer, so the operator holds the reference for it.
 */
#include <volumemodeler/VolumeOperator.h>

#include "VolumeProgressCallbackAdapter.h"

ZelVolumeOperator::ZelVolumeOperator() : mProgress(new VolumeProgressCallbackAdapter()), mHResult(S_OK) {}

ZelVolumeOperator::ZelVolumeOperator(const ZelVolumeOperator& iOther)
    : ZelPolyRefCounted(iOther), mProgress(new VolumeProgressCallbackAdapter(*iOther.mProgress)),
      mHResult(iOther.mHResult)
{
    // The copied record carries the same pointer, and each operator's destructor releases once, so
    // the copy needs its own reference.
    if (ZelProgressCallback* callback = mProgress->GetCallback()) callback->AddRef();
}

ZelVolumeOperator::~ZelVolumeOperator()
{
    // Must precede the delete, since the pointer is read from the record.
    if (ZelProgressCallback* callback = mProgress->GetCallback()) callback->Release();
    delete mProgress;
}

HRESULT ZelVolumeOperator::Run()
{
    try {
        RunImpl();
    } catch (...) {
        mHResult = E_FAIL;
    }
    return mHResult;
}

void ZelVolumeOperator::SetProgressCallback(ZelProgressCallback* iCallback, int iStart, int iEnd)
{
    ZelProgressCallback* previous = mProgress->GetCallback();
    if (iCallback == previous) return;
    // Reference the new callback before releasing the old one, so that the
    // release can never destroy the callback being attached.
    if (iCallback) iCallback->AddRef();
    mProgress->SetCallback(iCallback, iStart < 1 ? 1 : iStart, iEnd);
    if (previous) previous->Release();
}

void ZelVolumeOperator::CheckHResult(HRESULT iHResult) noexcept
{
    // Success codes are dropped, so a later S_OK cannot hide an earlier failure; a later failure
    // replaces it.
    if (iHResult < 0) mHResult = iHResult;
}

unsigned char ZelVolumeOperator::Failed() const noexcept { return mHResult < 0 ? 1 : 0; }
