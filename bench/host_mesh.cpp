// Filling and querying host meshes of up to a million triangles: a regular
// grid of side n gives n*n vertices and 2 (n-1)^2 triangles. Every benchmark
// reports its complexity in the number of triangles.
#include <host/Exact.h>
#include <host/Mesh.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Inverts the triangle count 2 (n-1)^2 and rounds to the nearest side. 1 << 17 gives sqrt(65536) =
// 256 and side 257, which is exactly 131072 triangles; 1 << 18 gives sqrt(131072) = 362.04, so
// side 363 and 262088 triangles. Because of this rounding the benchmarks report TrianglesOf(side)
// and not the size asked for.
int SideFor(std::int64_t iTriangles)
{
    return 1 + static_cast<int>(std::lround(std::sqrt(static_cast<double>(iTriangles) / 2.0)));
}

// Expects an empty mesh: the triangles name their corners by computed grid position, not by the
// numbers AddVertex hands back, so vertices already present would shift every corner.
template <typename Mesh>
void FillGrid(Mesh& ioMesh, int iSide)
{
    int id = 0;
    for (int j = 0; j < iSide; ++j)
        for (int i = 0; i < iSide; ++i) ioMesh.AddVertex(ZelMathPoint(0.01 * i, 0.01 * j, 0.0), id);
    for (int j = 0; j + 1 < iSide; ++j)
        for (int i = 0; i + 1 < iSide; ++i) {
            // Vertex numbers start at 1 and run row by row. With side 3, the cell i = 1, j = 1 has
            // a = 5, b = 6, c = 8 and d = 9.
            const int a = j * iSide + i + 1, b = a + 1, c = a + iSide, d = c + 1;
            // Both triangles turn counter-clockwise seen from +z and run along their shared
            // diagonal a-d in opposite directions, so the grid is consistently oriented.
            ioMesh.AddTriangle(a, b, d, id);
            ioMesh.AddTriangle(a, d, c, id);
        }
}

// The 2LL comes first so that the whole product is computed in 64 bits.
std::int64_t TrianglesOf(int iSide) { return 2LL * (iSide - 1) * (iSide - 1); }

void BM_CompactMeshFill(benchmark::State& state)
{
    const int side = SideFor(state.range(0));
    for (auto _ : state) {
        // Made anew in each iteration, so the time covers creating, filling and destroying the
        // mesh. The final vertex and triangle counts are passed at creation, which the general
        // mesh below is not given.
        ZelTevSharedPtr<ZelPolyCompactMesh> mesh =
            ZelPolyCompactMesh::New(side * side, static_cast<int>(TrianglesOf(side)), 1, 0);
        FillGrid(*mesh, side);
        benchmark::DoNotOptimize(mesh->GetTriangleCount());
    }
    state.SetComplexityN(TrianglesOf(side));
}

void BM_GeneralMeshFill(benchmark::State& state)
{
    const int side = SideFor(state.range(0));
    for (auto _ : state) {
        ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
        FillGrid(*mesh, side);
        benchmark::DoNotOptimize(mesh->GetTriangleCount());
    }
    state.SetComplexityN(TrianglesOf(side));
}

// Reads every triangle's corners through the triangle iterator and the
// vertex-position view, as the library's readers do.
void BM_CompactMeshRead(benchmark::State& state)
{
    const int side = SideFor(state.range(0));
    // Filled once before the loop, so only the reading is timed.
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(0, 0, 1, 0);
    FillGrid(*mesh, side);
    ZelIPolyVertexPositions* raw = nullptr;
    mesh->GetVertexPositions(raw);
    ZelTevSharedPtr<ZelIPolyVertexPositions> positions(raw);
    for (auto _ : state) {
        ZelIPolyIndexIterator* rawIt = nullptr;
        // A new iterator is fetched in each iteration, and its creation counts towards the time.
        mesh->GetTriangleIterator(rawIt);
        ZelTevSharedPtr<ZelIPolyIndexIterator> it(rawIt);
        double sum = 0.0;
        for (it->Reset(); !it->AtEnd(); it->Next()) {
            int v[3];
            mesh->GetTriangleVertices(it->Get(), v);
            for (int k = 0; k < 3; ++k) {
                ZelMathPoint p;
                positions->GetPosition(v[k], p);
                // Every corner read feeds the sum, which keeps the compiler from dropping the
                // position reads.
                sum += p.x;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(TrianglesOf(side));
}

void BM_GeneralMeshNeighbours(benchmark::State& state)
{
    const int side = SideFor(state.range(0));
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    FillGrid(*mesh, side);
    const int triangles = mesh->GetTriangleCount();
    for (auto _ : state) {
        long sum = 0;
        // Counting from 1 to the triangle count reaches every triangle because FillGrid only adds
        // and leaves no gaps in the numbering.
        for (int t = 1; t <= triangles; ++t) {
            int n[3];
            mesh->GetTriangleNeighbours(t, n);
            sum += n[0] + n[1] + n[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(TrianglesOf(side));
}

void BM_GeneralMeshTrianglesAroundVertex(benchmark::State& state)
{
    const int side = SideFor(state.range(0));
    ZelTevSharedPtr<ZelPolyMeshImpl> mesh = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
    FillGrid(*mesh, side);
    const int vertices = mesh->GetVertexCount();
    for (auto _ : state) {
        long sum = 0;
        for (int v = 1; v <= vertices; ++v) {
            // Made anew for each vertex, so constructing and filling the list is part of the
            // measured time.
            ZelRawCollint list(0);
            mesh->GetTrianglesAroundVertex(v, list);
            sum += list.Size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(TrianglesOf(side));
}

// Vertex merging: one Locate per mesher point, one Insert per new vertex; each
// grid point is met three times, as shared corners are in mesher output.
void BM_FloatMapMerge(benchmark::State& state)
{
    const int side = SideFor(state.range(0));
    for (auto _ : state) {
        // Starts empty in each iteration; a map kept across iterations would already hold every
        // point, and no later iteration would time an Insert.
        ZelMapOfFloatsToInt map(nullptr);
        int next = 0;
        for (int repeat = 0; repeat < 3; ++repeat)
            for (int j = 0; j < side; ++j)
                for (int i = 0; i < side; ++i) {
                    // The same expressions run in each of the three passes, so the later two look
                    // up exactly the same floats as the first.
                    const float x = 0.01f * i, y = 0.01f * j, z = 0.5f;
                    int value = 0;
                    // With side 257 there are 3 * 66049 = 198147 lookups, and 66049 inserts when
                    // each repeated point is found again.
                    if (!map.Locate(x, y, z, value)) map.Insert(x, y, z, next++);
                }
        benchmark::DoNotOptimize(next);
    }
    state.SetComplexityN(TrianglesOf(side));
}

// Doubles the size from 131072 to 1048576, four runs per benchmark, and fits the times to a linear
// cost.
#define HOST_MESH_SIZES RangeMultiplier(2)->Range(1 << 17, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)

BENCHMARK(BM_CompactMeshFill)->HOST_MESH_SIZES;
BENCHMARK(BM_GeneralMeshFill)->HOST_MESH_SIZES;
BENCHMARK(BM_CompactMeshRead)->HOST_MESH_SIZES;
BENCHMARK(BM_GeneralMeshNeighbours)->HOST_MESH_SIZES;
BENCHMARK(BM_GeneralMeshTrianglesAroundVertex)->HOST_MESH_SIZES;
BENCHMARK(BM_FloatMapMerge)->HOST_MESH_SIZES;

} // namespace

BENCHMARK_MAIN();
