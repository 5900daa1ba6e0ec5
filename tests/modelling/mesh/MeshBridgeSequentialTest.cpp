// The mesh bridge back (filling, neighbourhood, components) against plain
// one-after-the-other forms of the same rules, kept here, on mesher output and
// on randomised meshes full of merges, collapsed quads and non-manifold edges.
#include "modelling/ConvertToMeshImpl.h"
#include "modelling/mesh/FillPolyMesh.h"
#include "modelling/mesh/MeshNeighborhood.h"

#include "debug/DebugTestDoubles.h"
#include "modelling/mesh/MeshTestHelpers.h"
#include "support/RecordingCallback.h"
#include "support/SampleMeshes.h"

#include "framework/GridAccessors.h"
#include "framework/VolumeProgressCallbackAdapter.h"

#include <host/Body.h>
#include <volumemodeler/CreateFromSTL.h>

#include <openvdb/tools/Composite.h>
#include <openvdb/tools/LevelSetPlatonic.h>
#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/VolumeToMesh.h>

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>

namespace {

using openvdb::Vec3I;
using openvdb::Vec3s;
using openvdb::Vec4I;

// ---- the sequential forms -------------------------------------------------------

float SequentialSnap(float iC, double iTolerance)
{
    const double snapped = std::floor(static_cast<double>(iC) / iTolerance + 0.5) * iTolerance;
    if (!std::isfinite(static_cast<double>(iC) / iTolerance) || !std::isfinite(snapped) ||
        std::fabs(snapped) > std::numeric_limits<float>::max())
        return iC;
    return static_cast<float>(snapped);
}

struct SequentialMesh {
    std::vector<Vec3s> positions;
    std::vector<Tri> triangles;
};

void SequentialSplit(int a, int b, int c, int d, const SequentialMesh& iMesh, std::vector<Tri>& oTriangles)
{
    const Vec3s &A = iMesh.positions[a - 1], &B = iMesh.positions[b - 1], &C = iMesh.positions[c - 1],
                &D = iMesh.positions[d - 1];
    Vec3s n1 = (B - A).cross(C - A), n2 = (C - A).cross(D - A), n3 = (B - A).cross(D - A), n4 = (C - B).cross(D - B);
    n1.normalize(1e-7f);
    n2.normalize(1e-7f);
    n3.normalize(1e-7f);
    n4.normalize(1e-7f);
    const float d1 = n2.dot(n1), d2 = n4.dot(n3);
    if (static_cast<double>(d2) > static_cast<double>(d1)) {
        oTriangles.push_back({a, b, d});
        oTriangles.push_back({d, b, c});
    } else {
        oTriangles.push_back({a, b, c});
        oTriangles.push_back({a, c, d});
    }
}

/// Vertices by an ordered map of snapped keys, then triangles, then quads,
/// each in turn.
SequentialMesh SequentialFill(const std::vector<Vec3s>& iPoints, const std::vector<Vec3I>& iTriangles,
                              const std::vector<Vec4I>& iQuads, double iTolerance)
{
    SequentialMesh mesh;
    std::map<std::array<float, 3>, int> merged;
    std::vector<int> remap;
    for (const Vec3s& p : iPoints) {
        std::array<float, 3> key{p.x(), p.y(), p.z()};
        if (iTolerance > 0.0)
            for (float& c : key) c = SequentialSnap(c, iTolerance);
        auto found = merged.find(key);
        if (found == merged.end()) {
            found = merged.emplace(key, static_cast<int>(mesh.positions.size())).first;
            mesh.positions.push_back(p);
        }
        remap.push_back(found->second + 1);
    }
    for (const Vec3I& t : iTriangles) {
        const int a = remap[t[0]], b = remap[t[2]], c = remap[t[1]];
        if (a != b && b != c && a != c) mesh.triangles.push_back({a, b, c});
    }
    for (const Vec4I& q : iQuads) {
        int v[4] = {remap[q[0]], remap[q[3]], remap[q[2]], remap[q[1]]};
        if (v[0] == v[2] || v[1] == v[3]) continue;
        if (std::set<int>(v, v + 4).size() == 2) continue;
        bool added = false;
        for (int attempt = 0; attempt < 4 && !added; ++attempt) {
            if (v[0] == v[1] && v[1] != v[2] && v[2] != v[3] && v[1] != v[3]) {
                mesh.triangles.push_back({v[1], v[2], v[3]});
                added = true;
            } else {
                std::rotate(v, v + 1, v + 4);
            }
        }
        if (!added) SequentialSplit(v[0], v[1], v[2], v[3], mesh, mesh.triangles);
    }
    return mesh;
}

struct SequentialNeighbourhood {
    std::vector<std::vector<int>> lists;
    std::vector<Tri> triples;
};

int SequentialEdgeNeighbour(int t, const std::vector<int>& A, const std::vector<int>& B)
{
    std::size_t i = 0, j = 0;
    while (i < A.size() && j < B.size()) {
        if (A[i] < B[j]) {
            ++i;
        } else if (A[i] > B[j]) {
            ++j;
        } else {
            if (A[i] != t) return A[i];
            ++i;
            ++j;
        }
    }
    return t;
}

SequentialNeighbourhood SequentialBuild(const std::vector<Tri>& iTriangles, int iVertexCount)
{
    SequentialNeighbourhood n;
    n.lists.resize(static_cast<std::size_t>(iVertexCount));
    for (std::size_t t = 0; t < iTriangles.size(); ++t)
        for (int v : iTriangles[t]) n.lists.at(static_cast<std::size_t>(v) - 1).push_back(static_cast<int>(t) + 1);
    for (std::size_t t = 0; t < iTriangles.size(); ++t) {
        const auto& L = n.lists;
        const Tri& v = iTriangles[t];
        const int number = static_cast<int>(t) + 1;
        n.triples.push_back({SequentialEdgeNeighbour(number, L[v[0] - 1], L[v[1] - 1]),
                             SequentialEdgeNeighbour(number, L[v[1] - 1], L[v[2] - 1]),
                             SequentialEdgeNeighbour(number, L[v[2] - 1], L[v[0] - 1])});
    }
    return n;
}

struct SequentialComponents {
    std::vector<std::vector<int>> members; // per component, ascending
    std::vector<int> percents;             // the progress checks, in order
};

SequentialComponents SequentialLabel(const std::vector<Tri>& iTriples)
{
    const int n = static_cast<int>(iTriples.size());
    std::vector<int> labels(static_cast<std::size_t>(n) + 1, 0);
    SequentialComponents result;
    int visits = 0, component = 1;
    for (int seed = 1; seed <= n; ++seed) {
        if (labels[seed] != 0) continue;
        std::set<int> frontier{seed};
        while (!frontier.empty()) {
            const int u = *frontier.begin();
            frontier.erase(frontier.begin());
            labels[u] = component;
            for (int nb : iTriples[u - 1])
                if (nb != -1 && labels[nb] == 0) frontier.insert(nb);
            ++visits;
            if (visits % 100 == 0) result.percents.push_back(static_cast<int>(65 + 35 * (double(visits) / n)));
        }
        ++component;
    }
    result.members.resize(static_cast<std::size_t>(component - 1));
    for (int t = 1; t <= n; ++t) result.members[labels[t] - 1].push_back(t);
    return result;
}

// ---- inputs ---------------------------------------------------------------------

struct MesherLists {
    std::vector<Vec3s> points;
    std::vector<Vec3I> triangles;
    std::vector<Vec4I> quads;
};

MesherLists Meshed(const openvdb::FloatGrid& iGrid, double iAdaptivity)
{
    MesherLists out;
    openvdb::tools::volumeToMesh(iGrid, out.points, out.triangles, out.quads, 0.0, iAdaptivity, true);
    return out;
}

/// Two spheres apart and a cube: several components, at adaptivity 0 and 0.4.
std::vector<MesherLists> MesherOutputs()
{
    openvdb::initialize();
    auto spheres = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(12.0f, openvdb::Vec3f(0.3f), 0.5f, 3.0f);
    auto second = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(8.0f, openvdb::Vec3f(40.f), 0.5f, 3.0f);
    openvdb::tools::csgUnion(*spheres, *second);
    auto cube = openvdb::tools::createLevelSetCube<openvdb::FloatGrid>(30.0f, openvdb::Vec3f(0.1f), 0.4f, 3.0f);
    return {Meshed(*spheres, 0.0), Meshed(*spheres, 0.4), Meshed(*cube, 0.0), Meshed(*cube, 0.4)};
}

/// Points on a coarse lattice, many repeated exactly or within far less than
/// the tolerance, some at -0; triangles and quads over nearby points, so that
/// merges collapse many of them.
MesherLists Randomised(unsigned iSeed, std::size_t iPoints, std::size_t iTriangles, std::size_t iQuads)
{
    std::mt19937 rng(iSeed);
    std::uniform_int_distribution<int> lattice(-20, 20);
    std::uniform_real_distribution<float> jitter(-2e-7f, 2e-7f);
    MesherLists out;
    for (std::size_t i = 0; i < iPoints; ++i) {
        if (i > 0 && rng() % 4 == 0) {
            // A repeat of a recent point, exact or jittered.
            Vec3s p = out.points[i - 1 - rng() % std::min<std::size_t>(i, 50)];
            if (rng() % 2) p += Vec3s(jitter(rng), jitter(rng), jitter(rng));
            out.points.push_back(p);
            continue;
        }
        Vec3s p(lattice(rng) * 0.25f, lattice(rng) * 0.25f, lattice(rng) * 0.25f);
        for (int c = 0; c < 3; ++c)
            if (p[c] == 0.0f && rng() % 2) p[c] = -0.0f;
        out.points.push_back(p);
    }
    const auto near = [&](unsigned iBase) { return std::min<unsigned>(iBase + rng() % 12, unsigned(iPoints) - 1); };
    for (std::size_t i = 0; i < iTriangles; ++i) {
        const unsigned base = static_cast<unsigned>(rng() % iPoints);
        out.triangles.emplace_back(near(base), near(base), near(base));
    }
    for (std::size_t i = 0; i < iQuads; ++i) {
        const unsigned base = static_cast<unsigned>(rng() % iPoints);
        out.quads.emplace_back(near(base), near(base), near(base), near(base));
    }
    return out;
}

/// Triangles over small clusters of vertices, listed in random order: many
/// components and many edges of three or more triangles.
std::vector<Tri> ClusterTriangles(unsigned iSeed, int iClusters, int iClusterSize, int iTrianglesPerCluster)
{
    std::mt19937 rng(iSeed);
    std::vector<Tri> triangles;
    for (int c = 0; c < iClusters; ++c) {
        for (int k = 0; k < iTrianglesPerCluster; ++k) {
            Tri t{0, 0, 0};
            do {
                for (int& v : t) v = c * iClusterSize + 1 + static_cast<int>(rng() % iClusterSize);
            } while (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]);
            triangles.push_back(t);
        }
    }
    std::shuffle(triangles.begin(), triangles.end(), rng);
    return triangles;
}

// ---- the comparisons ------------------------------------------------------------

void FillInto(ZelIPolyMesh& ioMesh, const MesherLists& iOut, double iTolerance,
              PrebuiltNeighborhood* oNeighborhood = nullptr)
{
    MeshBuffers buffers;
    buffers.points = iOut.points;
    buffers.triangles = iOut.triangles;
    VolumeProgressCallbackAdapter progress;
    FillPolyMeshFromVolumeMesh(buffers, ioMesh, iOut.quads, iTolerance, progress, oNeighborhood);
}

ZelTevSharedPtr<ZelPolyCompactMesh> Filled(const MesherLists& iOut, double iTolerance,
                                           PrebuiltNeighborhood* oNeighborhood = nullptr)
{
    ZelTevSharedPtr<ZelPolyCompactMesh> mesh = ZelPolyCompactMesh::New(0, 0, 1, 0);
    FillInto(*mesh, iOut, iTolerance, oNeighborhood);
    return mesh;
}

void ExpectMeshAsSequential(const ZelIPolyMesh& iMesh, const SequentialMesh& iExpected)
{
    const std::vector<ZelMathPoint> positions = PositionsOf(iMesh);
    ASSERT_EQ(positions.size(), iExpected.positions.size());
    for (std::size_t v = 0; v < positions.size(); ++v) {
        ASSERT_EQ(positions[v].x, static_cast<double>(iExpected.positions[v].x())) << "vertex " << v + 1;
        ASSERT_EQ(positions[v].y, static_cast<double>(iExpected.positions[v].y())) << "vertex " << v + 1;
        ASSERT_EQ(positions[v].z, static_cast<double>(iExpected.positions[v].z())) << "vertex " << v + 1;
    }
    EXPECT_EQ(TrianglesOf(iMesh), iExpected.triangles);
}

/// The filling of this library's compact and general meshes (whose
/// storage it calls directly) and of a mesh of another kind (through the
/// interface), against the sequential form.
void ExpectFilledAsSequential(const MesherLists& iOut, double iTolerance)
{
    const SequentialMesh expected = SequentialFill(iOut.points, iOut.triangles, iOut.quads, iTolerance);
    {
        SCOPED_TRACE("compact mesh");
        ExpectMeshAsSequential(*Filled(iOut, iTolerance), expected);
    }
    {
        SCOPED_TRACE("general mesh");
        auto general = ZelPolyMeshImpl::New(Poly::Precision0, 1, 0);
        FillInto(*general, iOut, iTolerance);
        ExpectMeshAsSequential(*general, expected);
    }
    {
        SCOPED_TRACE("through the interface");
        auto inner = ZelPolyCompactMesh::New(0, 0, 1, 0);
        FillInto(*FaultyMesh::Wrap(*inner), iOut, iTolerance);
        ExpectMeshAsSequential(*inner, expected);
    }
}

void ExpectSameNeighbourhood(const FastAccessMeshNeighborhood& iNbd, const SequentialNeighbourhood& iExpected)
{
    const FastAccessMeshNeighborhood* nbd = &iNbd;
    const SequentialNeighbourhood& expected = iExpected;
    ASSERT_EQ(nbd->GetTripleCount(), expected.triples.size());
    ASSERT_EQ(nbd->GetVertexListCount(), expected.lists.size());
    for (std::size_t t = 0; t < expected.triples.size(); ++t) {
        Tri triple{0, 0, 0};
        nbd->GetNeighbours(static_cast<int>(t) + 1, triple.data());
        ASSERT_EQ(triple, expected.triples[t]) << "triangle " << t + 1;
    }
    for (std::size_t v = 0; v < expected.lists.size(); ++v)
        ASSERT_EQ(nbd->GetVertexTriangles(static_cast<int>(v) + 1), expected.lists[v]) << "vertex " << v + 1;
    // Where the neighbourhood claims that every answer comes back, it does.
    if (!nbd->EveryAnswerIsMutual()) return;
    for (std::size_t t = 0; t < expected.triples.size(); ++t) {
        const int number = static_cast<int>(t) + 1;
        for (int n : expected.triples[t]) {
            if (n == number) continue;
            const Tri& back = expected.triples.at(static_cast<std::size_t>(n) - 1);
            ASSERT_TRUE(back[0] == number || back[1] == number || back[2] == number) << "triangle " << number;
        }
    }
}

/// Whether no edge of iTriangles lies on three triangles or more.
bool NoEdgeOfThreeTriangles(const std::vector<Tri>& iTriangles)
{
    std::map<std::pair<int, int>, int> edges;
    for (const Tri& t : iTriangles)
        for (int k = 0; k < 3; ++k) {
            const int a = t[k], b = t[(k + 1) % 3];
            if (++edges[{std::min(a, b), std::max(a, b)}] > 2) return false;
        }
    return true;
}

void ExpectNeighbourhoodAsSequential(const ZelIPolyMesh& iMesh, int iVertexCount)
{
    const auto nbd = BuildFastAccessMeshNeighborhood(iMesh, iVertexCount);
    const std::vector<Tri> triangles = TrianglesOf(iMesh);
    ExpectSameNeighbourhood(*nbd, SequentialBuild(triangles, iVertexCount));
    // The triangle table of this library's own mesh is read directly, and
    // whether every answer comes back is then known; through a facet
    // iterator it is not.
    const auto* storage = dynamic_cast<const ZelPolyMeshStorage*>(&iMesh);
    if (storage && storage->GetMaxTriangleId() == storage->GetTriangleCount())
        EXPECT_EQ(nbd->EveryAnswerIsMutual(), NoEdgeOfThreeTriangles(triangles));
    else
        EXPECT_FALSE(nbd->EveryAnswerIsMutual());
}

/// The neighbourhood that the filling builds from the filled mesh's
/// triangle table, against the sequential build over the filled mesh.
void ExpectPrebuiltAsSequential(const MesherLists& iOut, double iTolerance)
{
    PrebuiltNeighborhood prebuilt;
    auto mesh = Filled(iOut, iTolerance, &prebuilt);
    ASSERT_TRUE(prebuilt.built);
    ASSERT_FALSE(prebuilt.failure);
    ASSERT_TRUE(prebuilt.neighborhood);
    const int vertexCount = static_cast<int>(iOut.points.size());
    const std::vector<Tri> triangles = TrianglesOf(*mesh);
    ExpectSameNeighbourhood(*prebuilt.neighborhood, SequentialBuild(triangles, vertexCount));
    EXPECT_EQ(prebuilt.neighborhood->EveryAnswerIsMutual(), NoEdgeOfThreeTriangles(triangles));
}

/// The operator's body over iMesh (with the neighbourhood iNbd), against
/// the sequential flood: each face's triangles and the progress reports.
void ExpectComponentsAsSequential(const ZelTevSharedPtr<ZelPolyCompactMesh>& iMesh,
                                  const ZelTevSharedPtr<FastAccessMeshNeighborhood>& iNbd)
{
    const auto& nbd = iNbd;
    std::vector<Tri> triples(nbd->GetTripleCount());
    for (std::size_t t = 0; t < triples.size(); ++t) nbd->GetNeighbours(static_cast<int>(t) + 1, triples[t].data());
    const SequentialComponents expected = SequentialLabel(triples);

    ZelTevSharedPtr<ZelVolumeModelConvertToMeshImpl> op(new ZelVolumeModelConvertToMeshImpl(nullptr));
    RecordingCallback* callback = new RecordingCallback();
    op->SetProgressCallback(callback, 1, 100);
    op->SetMesh(AsMesh(iMesh));
    op->SetNeighborhood(nbd);
    op->BuildBodyFromComponents();
    ASSERT_EQ(op->GetStatus(), S_OK);
    const ZelPolyBody* body = op->GetResult();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->GetFaceCount(), static_cast<int>(expected.members.size()));
    if (expected.members.size() > 1) {
        for (int f = 1; f <= body->GetFaceCount(); ++f) {
            const auto* sub = dynamic_cast<const ZelPolySubMesh*>(body->GetFace(f)->GetSurface());
            ASSERT_NE(sub, nullptr);
            ASSERT_EQ(sub->GetParentTriangles(), expected.members[static_cast<std::size_t>(f) - 1]) << "face " << f;
        }
    }

    // The same checks through a record of its own give the same reports.
    RecordingCallback* reference = new RecordingCallback();
    VolumeProgressCallbackAdapter record;
    record.SetCallback(reference, 1, 100);
    for (int percent : expected.percents) record.wasInterrupted(percent);
    EXPECT_EQ(callback->Reports(), reference->Reports());
    reference->Release();
    op->SetProgressCallback(nullptr, 0, 100);
    callback->Release();
}

/// The same, with the neighbourhood built from the mesh's own table (which
/// knows whether every answer comes back) and through a facet iterator
/// (which does not).
void ExpectComponentsAsSequential(const ZelTevSharedPtr<ZelPolyCompactMesh>& iMesh, int iVertexCount)
{
    {
        SCOPED_TRACE("own table");
        ExpectComponentsAsSequential(iMesh, BuildFastAccessMeshNeighborhood(*iMesh, iVertexCount));
    }
    {
        SCOPED_TRACE("facet iterator");
        ExpectComponentsAsSequential(iMesh, BuildFastAccessMeshNeighborhood(*FaultyMesh::Wrap(*iMesh), iVertexCount));
    }
}

/// The whole state of a mesh of this library, read through pointers to its
/// members.
struct StorageState : ZelPolyMeshStorage {
    using Positions = decltype(StorageState::mPositions);
    using Triangles = decltype(StorageState::mTriangles);
    struct Copy {
        std::vector<ZelMathPoint> positions;
        std::vector<int> triangles;
        std::vector<unsigned char> vertexGone, triangleGone;
        int removedVertices, removedTriangles;
        bool trackIncidence;
        std::vector<int> vertexFirstCorner, cornerNext;
        bool operator==(const Copy& o) const
        {
            return positions == o.positions && triangles == o.triangles && vertexGone == o.vertexGone &&
                   triangleGone == o.triangleGone && removedVertices == o.removedVertices &&
                   removedTriangles == o.removedTriangles && trackIncidence == o.trackIncidence &&
                   vertexFirstCorner == o.vertexFirstCorner && cornerNext == o.cornerNext;
        }
    };
    static Copy Of(const ZelPolyMeshStorage& iMesh)
    {
        const Positions& positions = iMesh.*(&StorageState::mPositions);
        const Triangles& triangles = iMesh.*(&StorageState::mTriangles);
        return Copy{{positions.begin(), positions.end()},
                    {triangles.begin(), triangles.end()},
                    iMesh.*(&StorageState::mVertexGone),
                    iMesh.*(&StorageState::mTriangleGone),
                    iMesh.*(&StorageState::mRemovedVertices),
                    iMesh.*(&StorageState::mRemovedTriangles),
                    iMesh.*(&StorageState::mTrackIncidence),
                    iMesh.*(&StorageState::mVertexFirstCorner),
                    iMesh.*(&StorageState::mCornerNext)};
    }
};

ZelTevSharedPtr<ZelPolyMeshStorage> NewStorage(bool iGeneral)
{
    if (iGeneral) return ZelTevSharedPtr<ZelPolyMeshStorage>(ZelPolyMeshImpl::New(Poly::Precision0, 1, 0).detach());
    return ZelTevSharedPtr<ZelPolyMeshStorage>(ZelPolyCompactMesh::New(0, 0, 1, 0).detach());
}

/// Fills a fresh mesh of this library in bulk and another one through the
/// calls one at a time (behind a mesh of another kind), with a callback that
/// answers false at its report iStopAt (0: never): the two end in the same
/// state, with the same reports and the same exception.
void ExpectBulkAsOneByOne(const MesherLists& iOut, double iTolerance, int iStopAt = 0)
{
    for (bool general : {false, true}) {
        SCOPED_TRACE(general ? "general mesh" : "compact mesh");
        ZelTevSharedPtr<ZelPolyMeshStorage> bulk = NewStorage(general), single = NewStorage(general);
        std::vector<double> reports[2];
        std::string thrown[2];
        for (int k = 0; k < 2; ++k) {
            MeshBuffers buffers;
            buffers.points = iOut.points;
            buffers.triangles = iOut.triangles;
            RecordingCallback* callback = new RecordingCallback(iStopAt);
            VolumeProgressCallbackAdapter progress;
            progress.SetCallback(callback, 1, 100);
            try {
                if (k == 0)
                    FillPolyMeshFromVolumeMesh(buffers, *bulk, iOut.quads, iTolerance, progress);
                else
                    FillPolyMeshFromVolumeMesh(buffers, *FaultyMesh::Wrap(*single), iOut.quads, iTolerance, progress);
            } catch (const std::exception& e) {
                thrown[k] = typeid(e).name() + std::string(": ") + e.what();
            }
            reports[k] = callback->Reports();
            progress.SetCallback(nullptr, 0, 100);
            callback->Release();
        }
        EXPECT_EQ(thrown[0], thrown[1]);
        EXPECT_EQ(reports[0], reports[1]);
        EXPECT_TRUE(StorageState::Of(*bulk) == StorageState::Of(*single));
        EXPECT_EQ(bulk->GetVertexCount(), single->GetVertexCount());
        EXPECT_EQ(bulk->GetTriangleCount(), single->GetTriangleCount());
        // Later edits find the same side tables.
        if (general && bulk->GetTriangleCount() > 2) {
            auto* a = ZelPolyMeshImpl::Cast(static_cast<ZelIPolySurface*>(bulk.get()));
            auto* b = ZelPolyMeshImpl::Cast(static_cast<ZelIPolySurface*>(single.get()));
            const int* first = a->GetTriangleTable();
            EXPECT_EQ(a->RemoveVertex(first[0]), b->RemoveVertex(first[0]));
            EXPECT_EQ(a->RemoveTriangle(a->GetMaxTriangleId()), b->RemoveTriangle(b->GetMaxTriangleId()));
            EXPECT_TRUE(StorageState::Of(*bulk) == StorageState::Of(*single));
        }
    }
}

/// Runs iBody with the threads unlimited, then on one thread, where the
/// filling and the neighbourhood take their plain loops.
template <typename Body>
void OnAllThreadsAndOnOne(const Body& iBody)
{
    {
        SCOPED_TRACE("all threads");
        iBody();
    }
    SCOPED_TRACE("one thread");
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    iBody();
}

TEST(MeshBridgeAsSequential, BulkFillingEndsAsTheCallsOneAtATime)
{
    OnAllThreadsAndOnOne([&] {
        std::vector<MesherLists> outs = MesherOutputs();
        for (unsigned seed : {4u, 5u}) outs.push_back(Randomised(seed, 60000, 30000, 40000));
        for (const MesherLists& out : outs) {
            SCOPED_TRACE(out.points.size());
            for (double tolerance : {1e-6, 0.0, 0.3}) ExpectBulkAsOneByOne(out, tolerance);
            // Stopped at 28 (the second report) and at 34 (the third).
            for (int stopAt : {2, 3}) ExpectBulkAsOneByOne(out, 1e-6, stopAt);
        }
        MesherLists out = outs.front();
        // An index beyond the points, among the triangles and among the quads.
        MesherLists badQuad = out, badTriangle = out, nonFinite = out;
        badQuad.quads[badQuad.quads.size() / 2][1] = static_cast<unsigned>(out.points.size());
        badTriangle.triangles.push_back(Vec3I(0, 1, static_cast<unsigned>(out.points.size()) + 7));
        badTriangle.triangles.push_back(Vec3I(0, 1, 2));
        // A point the host refuses: the calls one at a time stop there.
        nonFinite.points[nonFinite.points.size() / 3][1] = std::numeric_limits<float>::infinity();
        for (const MesherLists* bad : {&badQuad, &badTriangle, &nonFinite}) {
            ExpectBulkAsOneByOne(*bad, 1e-6);
            ExpectBulkAsOneByOne(*bad, 1e-6, 3);
        }
    });
}

/// The level set of sample mesh iName at resolution 150; null when the file
/// is not there.
openvdb::FloatGrid::ConstPtr SampleMeshGrid(const char* iName)
{
    const std::string path = SampleMeshFolder() + "/" + iName + ".stl";
    if (!std::ifstream(path).good()) return nullptr;
    openvdb::initialize();
    ZelVolumeCreateFromSTL* stl = ZelVolumeCreateFromSTL::Create(ZelUnicodeString(path));
    stl->SetResolution(150);
    openvdb::FloatGrid::ConstPtr grid;
    if (stl->Run() == S_OK) grid = GetFloatGrid(static_cast<const ZelVolumeModel&>(*stl->GetResult()));
    stl->Release();
    return grid;
}

TEST(MeshBridgeAsSequential, BulkFillingOfSampleMeshesEndsAsTheCallsOneAtATime)
{
    int found = 0;
    for (const char* name : {"camel", "cheese", "turbine", "elephant-with-holes"}) {
        const openvdb::FloatGrid::ConstPtr grid = SampleMeshGrid(name);
        if (!grid) continue;
        ++found;
        SCOPED_TRACE(name);
        for (double adaptivity : {0.0, 0.3}) ExpectBulkAsOneByOne(Meshed(*grid, adaptivity), 1e-6);
    }
    if (found == 0) GTEST_SKIP() << "no sample meshes in " << SampleMeshFolder();
}

TEST(MeshBridgeAsSequential, NeighbourhoodAndComponentsOfSampleMeshes)
{
    OnAllThreadsAndOnOne([&] {
        // Four small components (holes), one (blade), two over many blocks of
        // triangles (camel).
        int found = 0;
        for (const char* name : {"holes", "blade", "camel"}) {
            const openvdb::FloatGrid::ConstPtr grid = SampleMeshGrid(name);
            if (!grid) continue;
            ++found;
            SCOPED_TRACE(name);
            const MesherLists out = Meshed(*grid, 0.0);
            ExpectPrebuiltAsSequential(out, 1e-6);
            ExpectComponentsAsSequential(Filled(out, 1e-6), static_cast<int>(out.points.size()));
        }
        if (found == 0) GTEST_SKIP() << "no sample meshes in " << SampleMeshFolder();
    });
}

TEST(MeshBridgeAsSequential, MesherOutput)
{
    OnAllThreadsAndOnOne([&] {
        for (const MesherLists& out : MesherOutputs()) {
            SCOPED_TRACE(out.points.size());
            for (double tolerance : {1e-6, 0.0, 0.3}) ExpectFilledAsSequential(out, tolerance);
            auto mesh = Filled(out, 1e-6);
            const int vertices = static_cast<int>(out.points.size());
            ExpectNeighbourhoodAsSequential(*mesh, vertices);
            // Through the facet iterator of a mesh of another kind.
            ExpectNeighbourhoodAsSequential(*FaultyMesh::Wrap(*mesh), vertices);
            ExpectComponentsAsSequential(mesh, vertices);
            for (double tolerance : {1e-6, 0.3}) ExpectPrebuiltAsSequential(out, tolerance);
        }
    });
}

TEST(MeshBridgeAsSequential, NoPrebuiltNeighbourhoodButForAnEmptyMeshOfTheLibrary)
{
    const MesherLists out = MesherOutputs().front();
    MeshBuffers buffers;
    buffers.points = out.points;
    buffers.triangles = out.triangles;
    VolumeProgressCallbackAdapter progress;
    PrebuiltNeighborhood prebuilt;
    // A mesh of another kind.
    auto inner = ZelPolyCompactMesh::New(0, 0, 1, 0);
    FillPolyMeshFromVolumeMesh(buffers, *FaultyMesh::Wrap(*inner), out.quads, 1e-6, progress, &prebuilt);
    EXPECT_FALSE(prebuilt.built);
    // A mesh that already holds a vertex: its triangles are not the table's.
    auto used = ZelPolyCompactMesh::New(0, 0, 1, 0);
    int id = 0;
    used->AddVertex(ZelMathPoint(), id);
    FillPolyMeshFromVolumeMesh(buffers, *used, out.quads, 1e-6, progress, &prebuilt);
    EXPECT_FALSE(prebuilt.built);
    // A quad beyond the points: the hand-over throws part way.
    std::vector<openvdb::Vec4I> quads = out.quads;
    quads.back()[2] = static_cast<unsigned>(out.points.size());
    auto fresh = ZelPolyCompactMesh::New(0, 0, 1, 0);
    EXPECT_THROW(FillPolyMeshFromVolumeMesh(buffers, *fresh, quads, 1e-6, progress, &prebuilt), std::out_of_range);
    EXPECT_FALSE(prebuilt.built);
}

TEST(MeshBridgeAsSequential, OperatorMeshAndNeighbourhoodAsSequential)
{
    // The operator meshes through its own copy of the mesher's lists, fills
    // its mesh in bulk and builds the neighbourhood from the filled mesh's
    // triangle table: the mesh is the sequential filling of OpenVDB's
    // volumeToMesh output, and the storage as the filling of those lists.
    openvdb::initialize();
    auto spheres = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(12.0f, openvdb::Vec3f(0.3f), 0.5f, 3.0f);
    auto second = openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(8.0f, openvdb::Vec3f(40.f), 0.5f, 3.0f);
    openvdb::tools::csgUnion(*spheres, *second);
    OnAllThreadsAndOnOne([&] {
        for (double adaptivity : {0.0, 0.4}) {
            SCOPED_TRACE(adaptivity);
            ZelTevSharedPtr<ZelVolumeModelConvertToMeshImpl> op(new ZelVolumeModelConvertToMeshImpl(spheres));
            op->SetAdaptivity(adaptivity);
            ASSERT_EQ(op->Run(), S_OK);
            ASSERT_TRUE(op->GetMesh() && op->GetNeighborhood());
            const MesherLists out = Meshed(*spheres, adaptivity);
            if (adaptivity == 0.0) {
                // Above that the repair moves triangles afterwards.
                ExpectMeshAsSequential(*op->GetMesh(),
                                       SequentialFill(out.points, out.triangles, out.quads, 1e-6));
                EXPECT_TRUE(StorageState::Of(dynamic_cast<const ZelPolyMeshStorage&>(*op->GetMesh())) ==
                            StorageState::Of(*Filled(out, 1e-6)));
            }
            const int vertexCount = static_cast<int>(out.points.size());
            ExpectSameNeighbourhood(*op->GetNeighborhood(),
                                    SequentialBuild(TrianglesOf(*op->GetMesh()), vertexCount));
        }
    });
}

TEST(MeshBridgeAsSequential, RandomisedMergesAndCollapsedQuads)
{
    OnAllThreadsAndOnOne([&] {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(seed);
            // More points and quads than one block of the filling holds.
            const MesherLists out = Randomised(seed, 60000, 30000, 40000);
            for (double tolerance : {1e-6, 0.0, 0.3, 1e-310}) ExpectFilledAsSequential(out, tolerance);
            auto mesh = Filled(out, 1e-6);
            ExpectNeighbourhoodAsSequential(*mesh, static_cast<int>(out.points.size()));
            ExpectComponentsAsSequential(mesh, static_cast<int>(out.points.size()));
            for (double tolerance : {1e-6, 0.3}) ExpectPrebuiltAsSequential(out, tolerance);
        }
    });
}

TEST(MeshBridgeAsSequential, RandomisedNonManifoldClusters)
{
    OnAllThreadsAndOnOne([&] {
        // Dense clusters: edges of up to a dozen triangles, where one triangle's
        // neighbour does not answer it back; sparse ones: many components.
        const struct {
            int clusters, size, triangles;
        } shapes[] = {{800, 6, 12}, {3000, 8, 5}, {40, 30, 200}};
        unsigned seed = 10;
        for (const auto& shape : shapes) {
            SCOPED_TRACE(shape.size);
            const std::vector<Tri> triangles = ClusterTriangles(seed++, shape.clusters, shape.size, shape.triangles);
            const int vertexCount = shape.clusters * shape.size;
            std::vector<ZelMathPoint> points;
            for (int v = 0; v < vertexCount; ++v) points.emplace_back(v, v % 7, v % 3);
            auto mesh = MakeCompactMesh(points, triangles);
            ExpectNeighbourhoodAsSequential(*mesh, vertexCount);
            ExpectNeighbourhoodAsSequential(*FaultyMesh::Wrap(*mesh), vertexCount);
            ExpectComponentsAsSequential(mesh, vertexCount);
        }
    });
}

} // namespace
