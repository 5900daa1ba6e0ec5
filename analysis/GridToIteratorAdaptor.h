// GridToIteratorAdaptor: the result iterator over the active values of an
// OpenVDB grid.
#pragma once

#include <volumemodeler/VMIterator.h>

#include <openvdb/openvdb.h>

#include <memory>
#include <utility>

/// Walks the active values of a result grid (voxels, and active tiles once at
/// their origin) in OpenVDB's iteration order and turns each into a Result
/// through Converter, a type with
///
///     static Result Convert(const openvdb::Coord& ijk, const ValueType& v, double h);
///
/// The grid is shared, so it lives as long as the iterator; nothing else
/// changes it. Without a current value (before the first Reset, past the end,
/// or over no grid at all) AtEnd is true, Next does nothing and Get gives a
/// value-initialised Result.
template <typename GridT, typename Result, typename Converter>
class GridToIteratorAdaptor final : public ZelVMIterator<Result> {
public:
    using ValueIter = typename GridT::TreeType::ValueOnCIter;

    /// iVoxelSize is the voxel size of the operator's input grid, used for
    /// the positions.
    GridToIteratorAdaptor(typename GridT::ConstPtr iGrid, double iVoxelSize)
        : mGrid(std::move(iGrid)), mVoxelSize(iVoxelSize)
    {
    }

    void Reset() override
    {
        mIter.reset();
        if (mGrid) mIter.reset(new ValueIter(mGrid->tree().cbeginValueOn()));
    }
    void Next() override
    {
        if (!AtEnd()) ++*mIter;
    }
    bool AtEnd() const override { return !mIter || !mIter->test(); }
    Result Get() const override
    {
        if (AtEnd()) return Result{};
        return Converter::Convert(mIter->getCoord(), **mIter, mVoxelSize);
    }

private:
    typename GridT::ConstPtr mGrid;
    std::unique_ptr<ValueIter> mIter;
    double mVoxelSize;
};

/// Index coordinates times the voxel size, written to oPosition[0..2].
inline void IndexToPosition(const openvdb::Coord& ijk, double iVoxelSize, double* oPosition)
{
    for (int a = 0; a < 3; ++a) oPosition[a] = static_cast<double>(ijk[a]) * iVoxelSize;
}
