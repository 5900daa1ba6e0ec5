// Shared pieces of the fuzz harnesses: scratch files for the operators that
// read and write paths, seed corpora written by the harnesses themselves,
// and a reader that decodes structured values from the fuzzer's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzz {

/// A file of this process's own in the scratch folder ($TMPDIR, else
/// /dev/shm, else /tmp), named after iName and the process id, removed when
/// the process exits. The same path is returned for the same name.
const std::string& ScratchPath(const std::string& iName);

/// Writes iSize bytes to iPath, replacing the file; aborts when it cannot,
/// since a harness that cannot write its input tests nothing.
void WriteFile(const std::string& iPath, const std::uint8_t* iData, std::size_t iSize);

/// One seed input: its file name inside the corpus folder and its bytes.
struct Seed {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

/// The start of every harness, called from LLVMFuzzerInitialize (before
/// libFuzzer reads its flags). With the harness's own command-line option
/// "--write-seeds DIR" it writes the seeds iMake returns into DIR, creating
/// it, and exits the process with 0. Otherwise it limits oneTBB to one
/// thread (runs are repeatable, and a fuzzing worker takes one core of a
/// shared machine), initialises the library and returns.
void Initialize(int* ioArgc, char*** ioArgv, const std::function<std::vector<Seed>()>& iMake);

/// Reports that a harness's check failed and aborts, which libFuzzer records
/// as a finding with the input that caused it.
[[noreturn]] void Fail(const char* iHarness, const char* iWhat);

/// Reads little pieces from the fuzzer's bytes; past the end every read gives
/// 0.
class ByteReader {
public:
    ByteReader(const std::uint8_t* iData, std::size_t iSize) : mData(iData), mSize(iSize) {}

    std::size_t Remaining() const { return mSize - mPos; }
    std::uint8_t U8() { return mPos < mSize ? mData[mPos++] : 0; }
    std::int8_t I8() { return static_cast<std::int8_t>(U8()); }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
};

/// Appends the little-endian bytes of a 32-bit word, of a float's bit pattern
/// or of a 16-bit word to ioBytes (for seed generators).
void PutU32(std::vector<std::uint8_t>& ioBytes, std::uint32_t iValue);
void PutF32(std::vector<std::uint8_t>& ioBytes, float iValue);
void PutU16(std::vector<std::uint8_t>& ioBytes, std::uint16_t iValue);

/// A small closed shape for seed inputs: corner positions and outward
/// oriented triangles over them (0-based corner numbers).
struct Shape {
    std::vector<std::array<float, 3>> corners;
    std::vector<std::array<int, 3>> triangles;
};
/// The axis-aligned cube [iLow, iLow + iEdge]^3 (8 corners, 12 triangles).
Shape Cube(float iLow, float iEdge);
/// A tetrahedron with its right-angled corner at iLow and legs of iEdge.
Shape Tetrahedron(float iLow, float iEdge);

/// Reads a whole file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFile(const std::string& iPath);

} // namespace fuzz
