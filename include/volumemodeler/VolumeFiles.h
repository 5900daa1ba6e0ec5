// VDB files: export of a model's float grid and import of a file's first grid.
#pragma once

#include "Export.h"
#include "VolumeModel.h"
#include "VolumeOperator.h"

#include <host/UnicodeString.h>

/// Writes the float grid of a model as a VDB file holding that one grid
/// (with its own name and metadata) and no file metadata. A model whose grid
/// is not a float grid gives a file without grids. The model is kept by
/// address and read only at Run(): the caller keeps it alive until then.
///
/// The outcome is that of opening the path for writing and replacing its
/// contents: permissions are those of writing into the target, symbolic
/// links are followed, hard links, owner and mode are kept. Where that
/// outcome cannot be told apart from renaming a complete new file over the
/// target (the path names nothing yet, or a regular file with one link that
/// the process's user owns and may write, in a folder it may write, and the
/// temporary name fits), the grid goes to a temporary file in the same
/// folder first, so that a failed write leaves the existing file as it was;
/// everywhere else the target itself is written, and a failed write may
/// leave it incomplete. Run() records E_FAIL for a null model, a model
/// without implementation, a file that cannot be opened for writing and a
/// write that fails (also at flush or close, a full disk for instance).
/// Reports no progress.
class VM_API ZelVolumeExport : public ZelVolumeOperator {
public:
    /// New operator writing *iModel to iPath (the path is copied).
    static ZelVolumeExport* Create(const ZelVolumeModel* iModel, const ZelUnicodeString& iPath);

    ZelVolumeExport();
    ZelVolumeExport(const ZelVolumeExport& iOther);
    ZelVolumeExport(ZelVolumeExport&& iOther);
    ~ZelVolumeExport() override;
};

/// Reads a VDB file and makes a model of its first grid: the model holds that
/// grid when it is a float grid, and no grid otherwise (S_OK all the same).
/// Every grid of the file is read, and its voxel data completely, during the
/// run. Run() records E_FAIL and keeps the previous result for a missing or
/// unreadable file, a file that is no VDB file, a file cut short anywhere, a
/// file without grids, and a file that fails the checks made before OpenVDB
/// 10's reader reads it: a length or count before a grid's tree that the file
/// is too short to hold, a metadata value of one of OpenVDB's own fixed-size
/// types that gives another byte count or a bool other than 0 and 1, and a
/// grid's tree that the reader would read unsafely or wrongly (counts and masks
/// past the end, bools other than 0 and 1, unknown node compression, root
/// entries that share an origin or whose origin the root cannot find, leaf
/// origins other than their parent's, negative root ranges of files before
/// format version 213, point index counts past the end (OpenVDB 10's reader
/// reads a point index grid of several leaves wrongly, and such a file fails
/// here), chunks of another size than the reader asks for,
/// compressed chunks that do not decompress to exactly that size with their
/// checksum intact). Each successful run replaces the result. Reports no
/// progress.
///
/// The trees of point data grids, and of grid types that the host
/// registers, are not checked: on a damaged or crafted file of such grids,
/// OpenVDB's reader may write past its buffers or allocate by a damaged
/// length.
class VM_API ZelVolumeImport : public ZelVolumeOperator {
public:
    /// New operator reading iPath (the path is copied).
    static ZelVolumeImport* Create(const ZelUnicodeString& iPath);

    ZelVolumeImport();
    ZelVolumeImport(const ZelVolumeImport& iOther);
    ZelVolumeImport(ZelVolumeImport&& iOther);
    ~ZelVolumeImport() override;

    /// The model of the last successful run, or null; no reference is added.
    virtual ZelVolumeModel* GetResult() const = 0;
};
