#!/bin/sh
# Measures the peak memory of one request per process with bench_budget_peak
# (build/bench by default), one request at a time, over the sample meshes
# (VM_MESH_DIR) and the built-in shapes; prints one tab-separated row per
# request: request, counted units, estimate, peak over the run's start,
# estimate / peak, outcome, active voxels of the result, a second count the
# estimate uses (seeded leaves, leaves before, operand leaves), the seconds of
# the estimate and of the run. Requests expected to pass about 4 GB are
# left out with a line starting with #.
set -e
BIN=${BIN:-$(dirname "$0")/../build/bench/bench_budget_peak}
DIR=${VM_MESH_DIR:?set VM_MESH_DIR to the sample meshes}
RESOLUTIONS=${RESOLUTIONS:-"300 1000 2000"}
run() { "$BIN" "$@" || echo "$* failed"; }
for mesh in "$DIR"/*.stl; do
    name=$(basename "$mesh")
    for r in $RESOLUTIONS; do run stl "$name" "$r"; done
done
for r in 150 360 720 1500 2000; do run sphere "$r"; done
for e in 500 1350 2700 4000; do run plane "$e" "$e" 0; run plane "$e" "$e" 35; done
for mesh in "$DIR"/*.stl; do
    name=$(basename "$mesh")
    run udf "$name" 500 3
    run offset "$name" 500 10
    run offset "$name" 500 30
    run offset "$name" 500 -5
    for s in 0.3 1 2 4; do run transform "$name" 300 "$s"; done
done
for ratio in 5 10 20; do run boolean 20 "$ratio"; done
run boolean 50 10
run boolean 300 0.5
