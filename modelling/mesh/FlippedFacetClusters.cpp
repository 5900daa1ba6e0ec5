// Cluster repair of the folded-facet repair: groups the cutting pairs into
// clusters, chooses the flipped facet of each and moves one vertex of it.
#include "modelling/mesh/FlippedFacetRepair.h"

#include <volumemodeler/VisualDebug.h>

#include <host/Collections.h>
#include <host/Math.h>
#include <host/Mesh.h>

#include <algorithm>
#include <stdexcept>

namespace {

/// Appends iValue to a list of at most three entries; later values are dropped.
void AppendCapped(std::vector<int>& ioList, int iValue)
{
    // A repeated value is stored again and takes one of the three places.
    if (ioList.size() < 3) ioList.push_back(iValue);
}

} // namespace

// Each round takes one connected group of cutting pairs out of the list, picks its flipped
// triangle and moves one vertex. Only vertex positions change, so the remaining pairs and
// neighbour numbers still apply, but later clusters compute their normals from positions already
// moved.
HRESULT FlippedFacetRepair::RepairClusters(const PairList& iPairs)
{
    // Every pair in both directions, sorted, so that the pairs of one
    // triangle form one run found by bisection.
    PairList work;
    work.reserve(2 * iPairs.size());
    for (const auto& pair : iPairs) {
        work.emplace_back(pair.second, pair.first);
        work.emplace_back(pair.first, pair.second);
    }
    std::sort(work.begin(), work.end());
    if (work.empty()) return S_OK;

    // ExtractCluster erases at least the run of the front triangle, so the list shrinks each round
    // and the loop ends.
    while (!work.empty()) {
        vset cluster;
        ExtractCluster(work, cluster);
        // Sorting drops repeats and makes cluster[0] the lowest triangle number, so the vote does
        // not depend on the order of the walk.
        cluster.Sort();

        // Vote: c0 is flipped when c1 and a later triangle are opposed to it,
        // otherwise the first triangle opposed to c0.
        const Normal n0 = TriangleNormal(cluster[0]);
        int candidate = -1;
        int count = 0;
        for (std::size_t k = 1; k < cluster.size(); ++k) {
            if (!Opposed(TriangleNormal(cluster[k]), n0)) continue;
            candidate = cluster[k];
            ++count;
            // From the third triangle on, one opposed triangle settles the vote. With c1 and c3
            // opposed, count reaches 2 and c0 is chosen; with c2 and c3 opposed, the loop stops at
            // c2 with count 1 and c2 is chosen.
            if (k >= 2) break;
        }
        if (count > 1) candidate = cluster[0];

        if (candidate == -1) ChooseFlippedFacetFromNeighbours(cluster, candidate);
        if (candidate == -1) {
            DrawCluster(cluster);
            continue;
        }
        const std::pair<int, int> edge = FindSharedEdge(candidate, cluster);
        if (edge.first == -1 || edge.second == -1) {
            DrawCluster(cluster);
            continue;
        }
        MoveEdgeVertex(edge, candidate);
        // On a stop, vertices moved for earlier clusters stay moved.
        if (mProgress.wasInterrupted(80)) return E_FAIL;
    }
    return S_OK;
}

// Depth-first walk from the first triangle in the list. It relies on ioWork being sorted and
// holding both directions of every pair; otherwise a partner listed only as second would have no
// run to follow.
void FlippedFacetRepair::ExtractCluster(PairList& ioWork, vset& oCluster)
{
    std::vector<int> stack{ioWork.front().first};
    while (!stack.empty()) {
        const int t = stack.back();
        stack.pop_back();
        oCluster.Append(t);
        const auto byFirst = [](const std::pair<int, int>& iPair, int iKey) { return iPair.first < iKey; };
        const auto begin = std::lower_bound(ioWork.begin(), ioWork.end(), t, byFirst);
        auto end = begin;
        while (end != ioWork.end() && end->first == t) {
            // Only triangles already popped are filtered, so one can be stacked twice. With pairs
            // 1-2, 1-3 and 2-3, triangle 1 stacks 2 and 3, then 3 stacks 2 again; the second pop
            // of 2 finds an empty run.
            if (!oCluster.Contains(end->second)) stack.push_back(end->second);
            ++end;
        }
        // Erasing keeps the rest sorted for the next bisection, but invalidates the iterators,
        // which is why they are looked up anew for each triangle.
        ioWork.erase(begin, end);
    }
}

// Fallback for a cluster where no triangle is opposed to the first. It needs at least two
// triangles, since triples[1] is read unconditionally; a pair of distinct triangles guarantees
// that.
void FlippedFacetRepair::ChooseFlippedFacetFromNeighbours(vset& ioCluster, int& oCandidate)
{
    const std::size_t m = ioCluster.size();
    std::vector<std::array<int, 3>> triples(m);
    for (std::size_t i = 0; i < m; ++i) NeighbourTriple(ioCluster[i], triples[i].data());

    // Neighbours common to every cluster triangle (compared as given: the
    // host's -1 and the neighbourhood's own numbers included).
    std::vector<int> common;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            if (triples[1][j] == triples[0][k]) AppendCapped(common, triples[1][j]);
    for (std::size_t i = 2; i < m && !common.empty(); ++i) {
        std::vector<int> next;
        for (int c : common)
            for (int j = 0; j < 3; ++j)
                if (triples[i][j] == c) AppendCapped(next, triples[i][j]);
        common.swap(next);
    }
    if (common.size() > 1) throw std::logic_error("The intersection of these facets does not have exactly 1 facet.");

    int f = -1;
    if (common.size() == 1) {
        f = common.front();
        // A sole common entry of -1 is no triangle; the cluster is given up without trying
        // ChooseOpposedNeighbour.
        if (f == -1) {
            oCandidate = -1;
            return;
        }
    } else {
        f = ChooseOpposedNeighbour(ioCluster);
        if (f == -1) {
            oCandidate = -1;
            return;
        }
    }

    // A candidate facing the same way as any cluster triangle is refused.
    const Normal nf = TriangleNormal(f);
    for (std::size_t i = 0; i < ioCluster.size(); ++i)
        if (Dot(nf, TriangleNormal(ioCluster[i])) > 0.0) {
            oCandidate = -1;
            return;
        }
    // FindSharedEdge skips the candidate explicitly, so this addition only affects what
    // DrawCluster shows.
    ioCluster.Append(f);
    oCandidate = f;
}

// Returns the first match in cluster order, then neighbour order, or -1.
int FlippedFacetRepair::ChooseOpposedNeighbour(const vset& iCluster)
{
    const std::size_t m = iCluster.size();
    for (std::size_t i = 0; i < m; ++i) {
        const int c = iCluster[i];
        const Normal nc = TriangleNormal(c);
        int triple[3] = {0, 0, 0};
        NeighbourTriple(c, triple);
        for (int k = 0; k < 3; ++k) {
            const int nb = triple[k];
            if (nb == -1 || !Opposed(TriangleNormal(nb), nc)) continue;
            // Accept nb when each of its vertices touches the cluster.
            int w[3] = {0, 0, 0};
            mMesh->GetTriangleVertices(nb, w);
            bool touches = true;
            for (int j = 0; j < 3 && touches; ++j) {
                // The reference may point to the shared scratch list, so it must not be used after
                // the next VertexFacets call.
                const std::vector<int>& around = VertexFacets(w[j]);
                touches = std::any_of(around.begin(), around.end(), [&](int x) { return iCluster.Contains(x); });
            }
            if (touches) return nb;
        }
    }
    return -1;
}

// Looks for two adjacent cluster triangles x and y, neither being the candidate, with x touching
// the candidate at a vertex, and returns the edge they share. The first vertex returned is the one
// MoveEdgeVertex moves. {-1, -1} means there is no such couple.
std::pair<int, int> FlippedFacetRepair::FindSharedEdge(int iCandidate, const vset& iCluster)
{
    if (iCandidate == -1) throw std::logic_error("Flipped facet not set.");
    int a[3] = {0, 0, 0};
    mMesh->GetTriangleVertices(iCandidate, a);

    int x = -1, y = -1;
    for (int j = 0; j < 3 && y == -1; ++j) {
        const std::vector<int>& around = VertexFacets(a[j]);
        for (std::size_t i = 0; i < around.size() && y == -1; ++i) {
            const int cx = around[i];
            if (cx == iCandidate || !iCluster.Contains(cx)) continue;
            int triple[3] = {0, 0, 0};
            NeighbourTriple(cx, triple);
            for (int k = 0; k < 3; ++k) {
                const int cy = triple[k];
                if (cy != iCandidate && cy != cx && iCluster.Contains(cy)) {
                    x = cx;
                    y = cy;
                    break;
                }
            }
        }
    }
    if (y == -1) return {-1, -1};

    int vx[3] = {0, 0, 0}, vy[3] = {0, 0, 0};
    mMesh->GetTriangleVertices(x, vx);
    mMesh->GetTriangleVertices(y, vy);
    ZelRawCollint lx(0), ly(0), shared(0);
    for (int k = 0; k < 3; ++k) {
        lx.Append(vx[k]);
        ly.Append(vy[k]);
    }
    ZelRawCollint::Intersection(lx, ly, shared);
    if (shared.Size() != 2)
        throw std::logic_error(
            "expected the vertex intersection between two neighboring facets' vertex list to be of size 2");
    // The host list counts from 1.
    const int s1 = shared[1], s2 = shared[2];
    // Puts an end lying on the candidate first. For x = (4, 7, 9), y = (7, 4, 12) and candidate
    // (7, 20, 21), the result is {7, 4} whichever way the intersection is ordered.
    if (s1 == a[0] || s1 == a[1] || s1 == a[2]) return {s1, s2};
    return {s2, s1};
}

// Carries e0 across the opposite edge of the facet, which turns the facet over. With p0 = (0,0,0),
// q1 = (1,-1,0), q2 = (1,1,0) and p1 = (3,0,2), the projection is (3,0,0), the line meets the
// edge's plane at (1,0,0), and e0 lands halfway to p1 at (2,0,1). The facet normal's z changes
// from positive to negative.
void FlippedFacetRepair::MoveEdgeVertex(std::pair<int, int> iEdge, int iCandidate)
{
    const int e0 = iEdge.first, e1 = iEdge.second;
    ZelMathPoint p0(0.0, 0.0, 0.0), p1(0.0, 0.0, 0.0);
    mMesh->GetVertexPosition(e0, p0);
    mMesh->GetVertexPosition(e1, p1);

    // The edge of the flipped facet opposite the moving vertex.
    int f[3] = {0, 0, 0};
    mMesh->GetTriangleVertices(iCandidate, f);
    int q[2];
    int found = 0;
    for (int k = 0; k < 3 && found < 2; ++k)
        if (f[k] != e0) q[found++] = f[k];
    if (found < 2) return;
    ZelMathPoint q1(0.0, 0.0, 0.0), q2(0.0, 0.0, 0.0);
    mMesh->GetVertexPosition(q[0], q1);
    mMesh->GetVertexPosition(q[1], q2);

    ZelMathPlane plane1;
    if (plane1.Set(p0, q1, q2) == E_FAIL) return;
    const ZelMathPoint projected = Projection(p1, plane1);
    const ZelMathVector normal = plane1.GetNormal();
    // Through the edge q0-q1, perpendicular to the facet's plane.
    const ZelMathPlane plane2(q1, q2 - q1, normal);
    ZelMathLine line;
    line.Set(p0, projected);
    double w = -1.0, u = 0.0, v = 0.0;
    const int r = plane2.Intersect(line, w, u, v, ZelGetDefaultTolerance().distance);
    // Results 0 and 2 leave the vertex where it is.
    if ((r & ~2) == 0) return;

    ZelMathPoint hit;
    line.EvalPoint(w, hit);
    // Every triangle using e0 changes shape with it, not just the candidate.
    mMesh->SetVertexPosition(e0, ZelMathPoint((hit.x + p1.x) * 0.5, (hit.y + p1.y) * 0.5, (hit.z + p1.z) * 0.5));
}

// Does nothing unless a debug callback is installed; the mesh itself is only read.
void FlippedFacetRepair::DrawCluster(const vset& iCluster) const
{
    TevVisualDebugCallback* callback = TevDBGGetVisualDebugCallback();
    if (!callback) return;
    callback->BeginScene();
    callback->BeginGroup(0);
    for (std::size_t i = 0; i < iCluster.size(); ++i) DrawTriangle(*mMesh, *callback, iCluster[i]);
    callback->EndGroup();
    DrawMesh(*mMesh, *callback);
    callback->EndScene();
}
