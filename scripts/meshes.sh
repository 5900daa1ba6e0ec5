#!/usr/bin/env bash
# Public sample meshes for benchmarks and manual runs, as binary STL files.
# Usage: meshes.sh [FOLDER]   (default: a folder named meshes under the system's temporary directory)
# They come from the sample data of Debian's libcgal-demo package (downloaded, not installed).
# Several are not watertight (elephant-with-holes, holes), which makes adaptive meshing and the
# folded-facet repair work hard: exactly the inputs users send.
set -eu
out=${1:-${TMPDIR:-/tmp}/meshes}
names="turbine rotor_small couplingdown anchor_dense cheese blade femur camel bear elephant-with-holes holes blobby"
mkdir -p "$out"
[ -f "$out/holes.stl" ] && { echo "$out"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download libcgal-demo >/dev/null 2>&1 || { apt-get update -qq >/dev/null 2>&1; apt-get download libcgal-demo >/dev/null; }
dpkg -x libcgal-demo_*.deb x
tar xzf x/usr/share/doc/libcgal-dev/data.tar.gz data/meshes
for m in $names; do
  python3 - "data/meshes/$m.off" "$out/$m.stl" <<'PY'
import struct, sys
# OFF (triangles or polygons, fanned) to binary STL.
def words(path):
    for line in open(path):
        line = line.split('#', 1)[0]
        for w in line.split():
            yield w
w = words(sys.argv[1])
head = next(w)
if head != 'OFF':
    raise SystemExit('not an OFF file: ' + sys.argv[1])
nv, nf = int(next(w)), int(next(w)); next(w)
pts = [tuple(float(next(w)) for _ in range(3)) for _ in range(nv)]
tris = []
for _ in range(nf):
    k = int(next(w)); idx = [int(next(w)) for _ in range(k)]
    tris += [(idx[0], idx[i], idx[i + 1]) for i in range(1, k - 1)]
with open(sys.argv[2], 'wb') as f:
    f.write(b'\0' * 80 + struct.pack('<I', len(tris)))
    for a, b, c in tris:
        f.write(struct.pack('<3f', 0, 0, 0))
        for v in (a, b, c):
            f.write(struct.pack('<3f', *pts[v]))
        f.write(b'\0\0')
PY
done
echo "$out"
