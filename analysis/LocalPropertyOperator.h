// The frame shared by the local-property operators: the input grid taken at
// Create, and the iterator of the last successful run.
#pragma once

#include "analysis/GridToIteratorAdaptor.h"
#include "framework/GridAccessors.h"

#include <host/HResult.h>

#include <memory>
#include <type_traits>

/// Implementation base of an operator class PublicT that declares a nested
/// Result and `ZelVMIterator<Result>* GetResults() const`. The input grid is
/// shared with the model (empty when the model's grid is not a float grid);
/// the operator holds one reference on its current iterator.
///
/// Policy computes the result grid and converts its values:
///
///     static std::shared_ptr<Grid> Compute(const openvdb::FloatGrid& iInput);
///     static Result Convert(const openvdb::Coord& ijk, const Grid::ValueType& v, double h);
///
/// A run fails (E_FAIL, previous iterator kept) when the model held no float
/// grid or Compute gives no grid.
template <typename PublicT, typename Policy>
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
    void RunImpl() override
    {
        if (!mInput) {
            this->CheckHResult(E_FAIL);
            return;
        }
        const auto grid = Policy::Compute(*mInput);
        if (!grid) {
            this->CheckHResult(E_FAIL);
            return;
        }
        using Grid = typename std::decay_t<decltype(grid)>::element_type;
        Iterator* fresh =
            new GridToIteratorAdaptor<Grid, Result, Policy>(grid, mInput->transform().voxelSize()[0]);
        // The previous iterator goes only once the new one exists.
        if (mResults) mResults->Release();
        mResults = fresh;
    }

private:
    openvdb::FloatGrid::ConstPtr mInput;
    Iterator* mResults = nullptr;
};
