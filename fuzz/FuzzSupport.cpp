/*
 * Gives the harnesses their common setup, scratch files, failure exit and seed building blocks.
 * Initialize either writes the seeds and exits or prepares the library for fuzzing. Scratch paths
 * live in one map, which both hands out repeated names and drives the cleanup at exit.
 */
#include "FuzzSupport.h"

#include <volumemodeler/VolumeModel.h>

#include <tbb/global_control.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace fuzz {

namespace {

std::map<std::string, std::string>& ScratchFiles()
{
    static std::map<std::string, std::string> files;
    return files;
}

// Runs through atexit, so a process ended by abort, as in Fail, leaves its files behind.
void RemoveScratchFiles()
{
    for (const auto& entry : ScratchFiles()) std::remove(entry.second.c_str());
}

std::string ScratchFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; any other value is used unchecked.
    if (tmp && *tmp) return tmp;
    struct stat info;
    if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return "/tmp";
}

} // namespace

const std::string& ScratchPath(const std::string& iName)
{
    auto& files = ScratchFiles();
    auto found = files.find(iName);
    if (found != files.end()) return found->second;
    // Registered once, with the first name. The map already exists by now, so exit runs this
    // handler before destroying the map it reads.
    if (files.empty()) std::atexit(RemoveScratchFiles);
    const std::string path = ScratchFolder() + "/vm-fuzz-" + std::to_string(getpid()) + "-" + iName;
    // Map entries do not move on later insertions, so the returned reference stays valid.
    return files.emplace(iName, path).first->second;
}

void WriteFile(const std::string& iPath, const std::uint8_t* iData, std::size_t iSize)
{
    std::FILE* file = std::fopen(iPath.c_str(), "wb");
    // Closing is checked as well because buffered bytes may fail only when flushed. Empty input
    // skips the write and leaves an empty file.
    if (!file || (iSize && std::fwrite(iData, 1, iSize, file) != iSize) || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", iPath.c_str());
        std::abort();
    }
}

std::vector<std::uint8_t> ReadFile(const std::string& iPath)
{
    std::ifstream file(iPath, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Initialize(int* ioArgc, char*** ioArgv, const std::function<std::vector<Seed>()>& iMake)
{
    char** argv = *ioArgv;
    // The bound guarantees that a folder argument follows the option.
    for (int i = 1; i + 1 < *ioArgc; ++i) {
        if (std::strcmp(argv[i], "--write-seeds") != 0) continue;
        const std::string folder = argv[i + 1];
        // The result is ignored because the folder may exist already; if it is unusable, WriteFile
        // aborts.
        mkdir(folder.c_str(), 0777);
        for (const Seed& seed : iMake()) {
            const std::string path = folder + "/" + seed.name;
            WriteFile(path, seed.bytes.data(), seed.bytes.size());
        }
        // Leaves before the library is initialised, so iMake has to set up whatever it needs
        // itself.
        std::exit(0);
    }
    // Static because the limit holds only as long as this object lives.
    static tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    InitializeVolumeModeler();
}

void Fail(const char* iHarness, const char* iWhat)
{
    std::fprintf(stderr, "%s harness: %s\n", iHarness, iWhat);
    std::abort();
}

void PutU32(std::vector<std::uint8_t>& ioBytes, std::uint32_t iValue)
{
    // Shifting makes the order independent of the host: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) ioBytes.push_back(static_cast<std::uint8_t>(iValue >> (8 * i)));
}

void PutF32(std::vector<std::uint8_t>& ioBytes, float iValue)
{
    std::uint32_t word;
    std::memcpy(&word, &iValue, sizeof word);
    PutU32(ioBytes, word);
}

void PutU16(std::vector<std::uint8_t>& ioBytes, std::uint16_t iValue)
{
    ioBytes.push_back(static_cast<std::uint8_t>(iValue));
    ioBytes.push_back(static_cast<std::uint8_t>(iValue >> 8));
}

Shape Cube(float iLow, float iEdge)
{
    Shape cube;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of the corner number choose the high x, y and z, so corner 5 is high in
        // x and z.
        cube.corners.push_back({i & 1 ? iLow + iEdge : iLow, i & 2 ? iLow + iEdge : iLow, i & 4 ? iLow + iEdge : iLow});
    }
    // Each pair of triangles forms one side; the last pair is the high x side, so keeping the
    // first ten leaves the cube open there.
    cube.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return cube;
}

Shape Tetrahedron(float iLow, float iEdge)
{
    Shape tetrahedron;
    tetrahedron.corners = {
        {iLow, iLow, iLow}, {iLow + iEdge, iLow, iLow}, {iLow, iLow + iEdge, iLow}, {iLow, iLow, iLow + iEdge}};
    // The first three triangles meet at corner 0; the last is the slanted face.
    tetrahedron.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    return tetrahedron;
}

} // namespace fuzz
