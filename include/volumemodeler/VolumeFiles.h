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
/// The grid's voxel data is read completely during the run. Run() records
/// E_FAIL and keeps the previous result for a missing or unreadable file, a
/// file that is no VDB file, a file cut short anywhere, a length or count
/// before a grid's tree that the file is too short to hold or a metadata
/// value of a fixed-size type that gives another byte count (files before
/// format version 216 keep the transform after the tree, where its type
/// name's length is not checked), and a file without grids. Each successful
/// run replaces the result. Reports no progress.
///
/// VDB files are read by OpenVDB 10's reader and must come from a trusted
/// source. The tree and voxel data of a damaged or crafted file can make that
/// reader write past its buffers, allocate gigabytes, leak the node it was
/// reading, or build a tree with invalid values, and zip-compressed voxel
/// data that fails its checksum but has the expected length is taken as it
/// decompressed: none of that can be seen or prevented from outside the
/// reader.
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
