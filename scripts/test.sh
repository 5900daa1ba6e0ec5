#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the tests, then builds
# and runs the same tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Each build runs as many compile jobs as the
# memory available at its start allows for that kind of build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

# Tests that compare results on real meshes read the public sample meshes from
# $VM_MESH_DIR; without them (no network) those tests are skipped.
if [ -z "${VM_MESH_DIR:-}" ]; then
  VM_MESH_DIR=$(bash scripts/meshes.sh 2>/dev/null) || { VM_MESH_DIR=""; echo "sample meshes not available: their tests are skipped" >&2; }
fi
export VM_MESH_DIR

JOBS=$(bash scripts/jobs.sh normal)
echo "normal build: $JOBS compile jobs" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$JOBS"
(cd build && ctest --output-on-failure -j"$(nproc)")

JOBS=$(bash scripts/jobs.sh sanitize)
echo "sanitizer build: $JOBS compile jobs" >&2
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVM_SANITIZE=ON \
      -DVM_BUILD_BENCH=OFF -DVM_BUILD_EXAMPLES=OFF
cmake --build build-sanitize -j"$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-sanitize && ctest --output-on-failure -j"$(nproc)")
