// The frame shared by the local-property operators: the input grid taken at
// Create, and the iterator of the last successful run.
#pragma once

#include "analysis/GridToIteratorAdaptor.h"
#include "framework/GridAccessors.h"

#include <host/HResult.h>

#include <type_traits>

/// Implementation base of an operator class PublicT that declares a nested
/// Result and `ZelVMIterator<Result>* GetResults() const`. The input grid is
/// shared with the model (empty when the model's grid is not a float grid);
/// the operator holds one reference on its current iterator.
template <typename PublicT>
class LocalPropertyOperator : public PublicT {
public:
    using Result = typename PublicT::Result;
    using Iterator = ZelVMIterator<Result>;

    /// Throws std::invalid_argument for a model without implementation.
    explicit LocalPropertyOperator(const ZelVolumeModel& iModel) : mInput(GetFloatGrid(iModel)) {}
    LocalPropertyOperator(const LocalPropertyOperator&) = delete;
    LocalPropertyOperator& operator=(const LocalPropertyOperator&) = delete;
    ~LocalPropertyOperator() override
    {
        if (mResults) mResults->Release();
    }

    Iterator* GetResults() const override { return mResults; }

protected:
    /// The input grid, or null after recording E_FAIL when the model held no
    /// float grid.
    const openvdb::FloatGrid* InputOrFail()
    {
        if (!mInput) this->CheckHResult(E_FAIL);
        return mInput.get();
    }

    /// Makes a new iterator over iGrid the operator's result and releases the
    /// previous one. A null grid records E_FAIL and keeps the previous result.
    template <typename Converter, typename GridT>
    void StoreResults(const std::shared_ptr<GridT>& iGrid)
    {
        using Grid = std::remove_const_t<GridT>;
        if (!iGrid) {
            this->CheckHResult(E_FAIL);
            return;
        }
        Iterator* fresh = new GridToIteratorAdaptor<Grid, Result, Converter>(
            iGrid, mInput->transform().voxelSize()[0]);
        if (mResults) mResults->Release();
        mResults = fresh;
    }

private:
    openvdb::FloatGrid::ConstPtr mInput;
    Iterator* mResults = nullptr;
};
