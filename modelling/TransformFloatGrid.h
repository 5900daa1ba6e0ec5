// Resampling of a float grid under a host transformation, in the grid's own
// index space.
#pragma once

#include <openvdb/openvdb.h>

#include <functional>

class ZelMathTransformation;

/// A new float grid holding iGrid's content carried by iTransformation (a
/// world-space affine map p -> L p + t), sampled in iGrid's index space: the
/// output has a copy of iGrid's transform, iGrid's background, no name, no
/// metadata and no grid class. Interpolation codes: 0 and 1 nearest voxel,
/// 2 trilinear, 3 triquadratic; any other code gives an empty grid with
/// background 0.0. iGrid is left unchanged.
///
/// Throws (openvdb::ArithmeticError or std::invalid_argument) when the map in
/// index space is singular or has a non-finite coefficient, scales an index
/// axis below 2^-30, or carries the input's voxels and tiles outside the
/// 32-bit index range.
openvdb::FloatGrid::Ptr TransformFloatGrid(openvdb::FloatGrid::ConstPtr iGrid,
                                           const ZelMathTransformation& iTransformation, int iInterpolation);

/// iTransformation as a map of iGrid's index space onto itself, in OpenVDB's
/// row-vector convention: the map that TransformFloatGrid resamples by.
openvdb::math::Mat4d IndexSpaceMap(const openvdb::FloatGrid& iGrid, const ZelMathTransformation& iTransformation);

/// The radius, in voxels, of the sampler of an interpolation code; -1 for a
/// code that resamples nothing.
int SamplerRadius(int iInterpolation);

/// Calls iVisit with the index box of each tile that OpenVDB's grid
/// transformer carries (beside the leaf nodes): the active tiles and those
/// whose value is not the background.
void ForEachCarriedTile(const openvdb::FloatGrid& iGrid, const std::function<void(const openvdb::CoordBBox&)>& iVisit);
