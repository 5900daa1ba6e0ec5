// A small host program that runs the library's main road: a closed mesh (a
// binary STL file, or a built-in mesh) becomes a level-set volume, is united
// with a second volume and offset, and is converted back into a host body,
// whose mesh is written as a binary STL file next to the volume as a VDB file.
// Long steps show a progress bar on stderr when stderr is a terminal; every
// step prints its time and counts. Exit status: 0 on success, 1 when a step
// fails, 2 for bad options or input.
#include <volumemodeler/VolumeModeler.h>

#include "HostMeshes.h"
#include "ProgressBar.h"
#include "VoxelCount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

namespace {

const char* const kUsage =
    "usage: volumemodeler_example [options] [mesh.stl]\n"
    "\n"
    "Turns a closed mesh (a binary STL file, or a built-in mesh without one) into\n"
    "a volume, unites it with a second volume, offsets it, converts it back into a\n"
    "body and writes NAME.stl (the body's mesh) and NAME.vdb (the volume) into the\n"
    "current folder.\n"
    "\n"
    "  --voxel-size H   voxel edge in model units (default: from --resolution)\n"
    "  --resolution N   voxels along the diagonal of a cube the size of the mesh's\n"
    "                   bounding box (default 100)\n"
    "  --unite WHAT     sphere (default), shifted (the mesh moved by a third of its\n"
    "                   box), or none\n"
    "  --offset D       grow (D > 0) or shrink (D < 0) the volume by D model units\n"
    "                   (default: one voxel edge; 0: no offset)\n"
    "  --adaptivity A   mesher adaptivity from 0 to 1 (default 0.1)\n"
    "  --iso-value V    value of the extracted surface, in model units (default 0)\n"
    "  --output NAME    base name of the output files (default volumemodeler_example)\n"
    "  --help           this text\n";

// The voxel edge and the offset default to values that depend on the mesh, so they cannot be set
// here. -1.0 and NaN mark them as not given, and main() replaces them once the bounding box is
// known.
struct Options {
    std::string input; // empty: the built-in mesh
    double voxelSize = -1.0;
    long resolution = 100;
    std::string unite = "sphere";
    double offset = std::numeric_limits<double>::quiet_NaN(); // NaN: one voxel edge
    double adaptivity = 0.1;
    double isoValue = 0.0;
    std::string output = "volumemodeler_example";
};

// Accepts the text only when strtod() consumed all of it: "0.5x" stops at the x, and an empty text
// leaves end at iText. The isfinite() test refuses "inf" and "nan", so a typed NaN cannot pass for
// the offset's "not given" mark. oValue is overwritten even when the result is false.
bool ParseDouble(const char* iText, double& oValue)
{
    char* end = nullptr;
    // strtod() sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would reject good input.
    errno = 0;
    oValue = std::strtod(iText, &end);
    return end != iText && *end == '\0' && errno == 0 && std::isfinite(oValue);
}

// Follows the same whole-text rule in base 10: "1e3" fails because strtol() stops at the e, and a
// number too large for long fails through errno.
bool ParseLong(const char* iText, long& oValue)
{
    char* end = nullptr;
    errno = 0;
    oValue = std::strtol(iText, &end, 10);
    return end != iText && *end == '\0' && errno == 0;
}

// Fills oOptions; on bad options writes oError and returns false.
bool ParseOptions(int argc, char** argv, Options& oOptions, bool& oHelp, std::string& oError)
{
    oHelp = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help ends the parsing at once: arguments after it are not looked at, while a bad one
        // before it has already failed.
        if (arg == "--help" || arg == "-h") {
            oHelp = true;
            return true;
        }
        // Two leading dashes make an option. A negative number needs no special case, because an
        // option's value is taken below without passing this test.
        if (arg.rfind("--", 0) == 0) {
            static const char* const known[] = {"--voxel-size", "--resolution", "--unite",   "--offset",
                                                "--adaptivity", "--iso-value",  "--output"};
            // The name is checked before the value is looked for, so a misspelt last option is
            // reported as unknown and not as lacking a value.
            if (std::find(std::begin(known), std::end(known), arg) == std::end(known)) {
                oError = "unknown option " + arg;
                return false;
            }
            if (i + 1 >= argc) {
                oError = "option " + arg + " needs a value";
                return false;
            }
            // Takes the next argument whatever it looks like, which is what lets "--offset -0.5"
            // through, and moves i past it.
            const char* value = argv[++i];
            bool ok = true;
            if (arg == "--voxel-size") ok = ParseDouble(value, oOptions.voxelSize) && oOptions.voxelSize > 0.0;
            else if (arg == "--resolution") ok = ParseLong(value, oOptions.resolution) && oOptions.resolution > 0 &&
                                                 oOptions.resolution <= 100000;
            else if (arg == "--unite") {
                oOptions.unite = value;
                ok = oOptions.unite == "sphere" || oOptions.unite == "shifted" || oOptions.unite == "none";
            } else if (arg == "--offset") ok = ParseDouble(value, oOptions.offset);
            else if (arg == "--adaptivity") ok = ParseDouble(value, oOptions.adaptivity) &&
                                                 oOptions.adaptivity >= 0.0 && oOptions.adaptivity <= 1.0;
            else if (arg == "--iso-value") ok = ParseDouble(value, oOptions.isoValue);
            else ok = (oOptions.output = value, !oOptions.output.empty());
            if (!ok) {
                oError = "bad value '" + std::string(value) + "' for " + arg;
                return false;
            }
        } else if (oOptions.input.empty()) {
            oOptions.input = arg;
        } else {
            oError = "more than one input file";
            return false;
        }
    }
    return true;
}

// Lets a unique_ptr give its reference back through Release() instead of calling delete.
struct Releaser {
    template <typename T>
    void operator()(T* iObject) const
    {
        if (iObject) iObject->Release();
    }
};
template <typename T>
using Held = std::unique_ptr<T, Releaser>;

using Clock = std::chrono::steady_clock;

// Runs one operator, with a progress bar when iBarLabel is given; returns its
// HRESULT and the time it took in oSeconds.
HRESULT RunStep(ZelVolumeOperator& ioOperator, const char* iBarLabel, double& oSeconds)
{
    // A plain pointer, because the bar's destructor is private and the object goes away through
    // Release().
    ProgressBar* bar = nullptr;
    if (iBarLabel) {
        bar = new ProgressBar(iBarLabel);
        // The range 0 to 100 fits ReportProgress(), which reads its value as a percentage.
        ioOperator.SetProgressCallback(bar, 0, 100);
    }
    const auto start = Clock::now();
    const HRESULT hr = ioOperator.Run();
    oSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (bar) {
        // Finish() has to come before Release(), while this function still holds its own
        // reference. It also ends the bar's line, so the next report starts on a fresh one.
        bar->Finish();
        bar->Release(); // the operator keeps its own reference
    }
    return hr;
}

// Flushes after each line so that reports on stdout keep their place among the bars and errors on
// stderr when both go to one terminal.
void Report(const char* iStep, double iSeconds, const std::string& iDetails)
{
    std::printf("%-18s %8.3f s   %s\n", iStep, iSeconds, iDetails.c_str());
    std::fflush(stdout);
}

// Returns the exit status for a failed step, so main() can print and leave in one statement.
int Fail(const char* iStep, const std::string& iMessage)
{
    std::fprintf(stderr, "error: %s: %s\n", iStep, iMessage.c_str());
    return 1;
}

// The cast to unsigned prints the bit pattern of a negative code: -2147467259 becomes 0x80004005.
// The longest text is 27 characters, which fits the buffer with its terminator.
std::string HResultText(HRESULT iResult)
{
    char text[32];
    std::snprintf(text, sizeof text, "failed (HRESULT 0x%08x)", static_cast<unsigned>(iResult));
    return text;
}

std::string Voxels(const ZelVolumeModel& iModel)
{
    return std::to_string(ActiveVoxelCount(iModel)) + " active voxels";
}

} // namespace

// The volume travels through the steps as a plain pointer that is moved on to the newest result.
// main() does not release these results; it keeps the operators that gave them alive until it
// returns, which is why the holders of the optional steps are declared outside their if blocks.
int main(int argc, char** argv)
{
    Options options;
    bool help = false;
    std::string error;
    if (!ParseOptions(argc, argv, options, help, error)) {
        std::fprintf(stderr, "error: %s\n\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!options.input.empty() && options.output + ".stl" == options.input) {
        std::fprintf(stderr, "error: the output %s.stl would replace the input; choose another --output\n",
                     options.output.c_str());
        return 2;
    }
    // Comes before the first operator, since OpenVDB's types have to be registered before grids
    // are built or written.
    InitializeVolumeModeler();

    // Input mesh.
    auto start = Clock::now();
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh;
    if (options.input.empty()) {
        mesh = BuiltInMesh();
    } else {
        mesh = ReadBinaryStl(options.input, error);
        if (!mesh) {
            std::fprintf(stderr, "error: read input: %s\n", error.c_str());
            return 2;
        }
    }
    ZelMathPoint low, high;
    // The corners are filled only when this succeeds, and all sizes below are computed from them.
    if (!BoundingBox(*mesh, low, high)) {
        std::fprintf(stderr, "error: read input: the mesh has no triangle\n");
        return 2;
    }
    const double extent[3] = {high.x - low.x, high.y - low.y, high.z - low.z};
    // For a 4 x 4 x 4 box this is 4 * sqrt(3), about 6.93. Divided by 100 * sqrt(3) below, it
    // gives a voxel edge of 0.04 at the default resolution.
    const double diagonal = std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]);
    Report("read input", std::chrono::duration<double>(Clock::now() - start).count(),
           (options.input.empty() ? std::string("built-in mesh") : options.input) + ": " +
               std::to_string(mesh->GetTriangleCount()) + " triangles");

    // A cube the size of the box has `resolution` voxels along its diagonal.
    const double voxelSize = options.voxelSize > 0.0
                                 ? options.voxelSize
                                 : diagonal / (static_cast<double>(options.resolution) * std::sqrt(3.0));
    // Written as a negated comparison so that NaN is caught too. A mesh whose vertices all
    // coincide has diagonal 0 and stops here unless --voxel-size was given.
    if (!(voxelSize > 0.0) || !std::isfinite(voxelSize)) {
        std::fprintf(stderr, "error: the mesh has no extent; give --voxel-size\n");
        return 2;
    }

    // Mesh to volume.
    double seconds = 0.0;
    Held<ZelVolumeModelCreate> toVolume(ZelVolumeModelCreate::Create(*mesh));
    toVolume->SetVoxelSize(voxelSize);
    HRESULT hr = RunStep(*toVolume, "mesh to volume", seconds);
    // A good HRESULT alone is not enough, because the result is dereferenced next.
    if (hr < 0 || !toVolume->GetResult()) return Fail("mesh to volume", HResultText(hr));
    ZelVolumeModel* volume = toVolume->GetResult();
    char voxelText[64];
    std::snprintf(voxelText, sizeof voxelText, "voxel size %.6g, ", voxelSize);
    Report("mesh to volume", seconds, voxelText + Voxels(*volume));

    // Second volume and union.
    Held<ZelVolumeOperator> secondOp;
    Held<ZelVolumeModelBoolean> unite;
    if (options.unite != "none") {
        ZelVolumeModel* second = nullptr;
        if (options.unite == "sphere") {
            // A sphere over the box's upper corner region.
            const ZelMathPoint centre(low.x + 0.85 * extent[0], low.y + 0.85 * extent[1], low.z + 0.85 * extent[2]);
            // For a 4 x 4 x 4 box the radius is 1 around a centre 3.4 along each edge, so the
            // sphere reaches 0.4 beyond the box on three sides and the union changes the shape.
            const float radius = static_cast<float>(0.25 * std::max({extent[0], extent[1], extent[2]}));
            // Both inputs of the union get the same voxel edge, here and in the shifted branch.
            ZelVolumeLevelSetSphere* sphere = ZelVolumeLevelSetSphere::Create(centre, radius, float(voxelSize));
            // Handed to the holder before it runs, so an early return still releases it. The typed
            // pointer stays in use for GetResult().
            secondOp.reset(sphere);
            hr = RunStep(*sphere, nullptr, seconds);
            second = sphere->GetResult();
        } else {
            // Moved by a third of each edge, the copy's box still overlaps the original's by two
            // thirds along each axis.
            const ZelMathPoint shift(extent[0] / 3.0, extent[1] / 3.0, extent[2] / 3.0);
            ZelTevSharedPtr<ZelPolyCompactMesh> shifted = ShiftedCopy(*mesh, shift);
            ZelVolumeModelCreate* copy = ZelVolumeModelCreate::Create(*shifted);
            secondOp.reset(copy);
            copy->SetVoxelSize(voxelSize);
            // Runs inside this block, while the shifted mesh is still held.
            hr = RunStep(*copy, "shifted copy", seconds);
            second = copy->GetResult();
        }
        const char* step = options.unite == "sphere" ? "sphere" : "shifted copy";
        // One check serves both branches, as each leaves its code in hr and its volume in second.
        if (hr < 0 || !second) return Fail(step, HResultText(hr));
        Report(step, seconds, Voxels(*second));

        unite.reset(ZelVolumeModelBoolean::Create(*volume, *second));
        unite->SetOperation(ZelVolumeModelBoolean::unite);
        hr = RunStep(*unite, nullptr, seconds);
        if (hr < 0 || !unite->GetResult()) return Fail("unite", HResultText(hr));
        volume = unite->GetResult();
        Report("unite", seconds, Voxels(*volume));
    }

    // Offset.
    const double offset = std::isnan(options.offset) ? voxelSize : options.offset;
    Held<ZelVolumeModelOffset> offsetOp;
    if (offset != 0.0) {
        offsetOp.reset(ZelVolumeModelOffset::Create(*volume, offset));
        hr = RunStep(*offsetOp, nullptr, seconds);
        if (hr < 0) return Fail("offset", HResultText(hr));
        volume = offsetOp->GetResult();
        char text[64];
        std::snprintf(text, sizeof text, "by %.6g, ", offset);
        Report("offset", seconds, text + Voxels(*volume));
    }

    // Volume to mesh.
    Held<ZelVolumeModelConvertToMesh> toMesh(ZelVolumeModelConvertToMesh::Create(*volume));
    toMesh->SetAdaptivity(options.adaptivity);
    toMesh->SetIsoValue(options.isoValue);
    hr = RunStep(*toMesh, "volume to mesh", seconds);
    const ZelPolyBody* body = toMesh->GetResult();
    if (hr < 0 || !body) return Fail("volume to mesh", HResultText(hr));
    long triangles = 0;
    // Faces are numbered from 1, so the last index is the count itself.
    for (int f = 1; f <= body->GetFaceCount(); ++f) {
        const ZelIPolyMesh* faceMesh = body->GetFace(f)->GetSurface()->CastAsPolyMesh();
        // A face whose surface is not a polygon mesh adds nothing to the total.
        if (faceMesh) triangles += faceMesh->GetTriangleCount();
    }
    char meshText[128];
    std::snprintf(meshText, sizeof meshText, "adaptivity %.3g: %ld triangles, %d component%s", options.adaptivity,
                  triangles, body->GetFaceCount(), body->GetFaceCount() == 1 ? "" : "s");
    Report("volume to mesh", seconds, meshText);

    // Outputs.
    const std::string stlPath = options.output + ".stl";
    start = Clock::now();
    const std::int64_t written = WriteBinaryStl(*body, stlPath, error);
    // Failure is -1, so a body that yields 0 facets still counts as written.
    if (written < 0) return Fail("write STL", error);
    Report("write STL", std::chrono::duration<double>(Clock::now() - start).count(),
           stlPath + ": " + std::to_string(written) + " facets");

    const std::string vdbPath = options.output + ".vdb";
    Held<ZelVolumeExport> exporter(ZelVolumeExport::Create(volume, ZelUnicodeString(vdbPath)));
    hr = RunStep(*exporter, nullptr, seconds);
    // The STL file is already complete at this point and stays on disk when this step fails.
    if (hr < 0) return Fail("write VDB", "'" + vdbPath + "' " + HResultText(hr));
    Report("write VDB", seconds, vdbPath);
    return 0;
}
