// Builds the level set of a sphere, converts it into a host body and checks
// the run's HRESULT and the body's faces. Exit status 0 when all is as
// expected, 1 otherwise (with a message on stderr).
#include <volumemodeler/VolumeModeler.h>

#include <host/Body.h>
#include <host/Math.h>

#include <cstdio>

namespace {

int Fail(const char* iWhat, long iValue)
{
    std::fprintf(stderr, "consumer: %s (%ld)\n", iWhat, iValue);
    return 1;
}

} // namespace

int main()
{
    InitializeVolumeModeler();

    ZelVolumeLevelSetSphere* sphere = ZelVolumeLevelSetSphere::Create(ZelMathPoint(0.0, 0.0, 0.0), 1.0f, 0.1f);
    const HRESULT sphereResult = sphere->Run();
    if (sphereResult != S_OK || !sphere->GetResult()) {
        sphere->Release();
        return Fail("sphere run failed", sphereResult);
    }

    ZelVolumeModelConvertToMesh* toMesh = ZelVolumeModelConvertToMesh::Create(*sphere->GetResult());
    const HRESULT meshResult = toMesh->Run();
    const ZelPolyBody* body = toMesh->GetResult();
    int faces = -1;
    long triangles = 0;
    if (body) {
        faces = body->GetFaceCount();
        for (int f = 1; f <= faces; ++f) {
            const ZelIPolyMesh* mesh = body->GetFace(f)->GetSurface()->CastAsPolyMesh();
            if (mesh) triangles += mesh->GetTriangleCount();
        }
    }
    toMesh->Release();
    sphere->Release();

    if (meshResult != S_OK) return Fail("volume-to-mesh run failed", meshResult);
    // A sphere is one connected surface: one face.
    if (faces != 1) return Fail("unexpected face count", faces);
    if (triangles <= 0) return Fail("the face's mesh has no triangle", triangles);
    std::printf("consumer: 1 face, %ld triangles\n", triangles);
    return 0;
}
