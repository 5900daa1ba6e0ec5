#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (their own build tree,
# build-fuzz/) and runs each of them for SECONDS seconds (default 60) on its
# own growing corpus, after replaying the kept regression inputs.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]     HARNESS: stl, vdb, road (default all)
#
# Environment:
#   FUZZ_WORKERS  worker processes per harness (libFuzzer -fork); 1 runs the
#                 harness in-process and stops at its first finding. With more
#                 workers a finding is kept and fuzzing goes on.
#   FUZZ_JOBS     parallel compile jobs (default: scripts/jobs.sh)
#   FUZZ_OUT      folder of the corpora, findings and logs (default build-fuzz/run)
#
# Exit status 0 when no harness found anything; the inputs of findings are
# left in $FUZZ_OUT/findings/HARNESS/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds="${1:-60}"
shift || true
harnesses=("$@")
((${#harnesses[@]})) || harnesses=(stl vdb road)
workers="${FUZZ_WORKERS:-1}"
out="${FUZZ_OUT:-$root/build-fuzz/run}"

# The library's packages, and clang with its fuzzer and sanitizer runtime.
bash scripts/deps.sh clang-14 libclang-rt-14-dev

jobs="${FUZZ_JOBS:-$(bash scripts/jobs.sh)}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build build-fuzz -j"$jobs" --target "${targets[@]}"

# Per harness: the largest input the fuzzer makes, and the time one input may
# take (the harnesses' inputs are small: a sound run takes well under a second).
# (A VDB file of one small float grid takes 10 kB: the upper internal node's
# masks alone are 8 kB. The road's volume-to-mesh step with its exact facet
# repair is the slowest under the sanitizers.)
declare -A max_len=([stl]=4096 [vdb]=16384 [road]=256)
declare -A timeout=([stl]=10 [vdb]=10 [road]=30)
rss_limit_mb=2048

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan-suppressions.txt:print_suppressions=0}"

passed=0
failed=0
for h in "${harnesses[@]}"; do
  binary="build-fuzz/fuzz_$h"
  corpus="$out/corpus/$h"
  findings="$out/findings/$h"
  log="$out/fuzz-$h.log"
  mkdir -p "$corpus" "$findings"
  "$binary" --write-seeds "$corpus"
  common=(-rss_limit_mb=$rss_limit_mb -timeout="${timeout[$h]}" -max_len="${max_len[$h]}")

  status=0
  regressions=(fuzz/regressions/"$h"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $h: replaying ${#regressions[@]} kept inputs"
    "$binary" "${common[@]}" "${regressions[@]}" > "$out/replay-$h.log" 2>&1 || {
      status=1
      tail -n 40 "$out/replay-$h.log"
    }
  fi

  echo "== $h: fuzzing for $seconds s with $workers worker(s)"
  run=(-max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1)
  if ((workers > 1)); then
    run+=(-fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  "$binary" "${common[@]}" "${run[@]}" "$corpus" > "$log" 2>&1 || status=1
  runs=$(grep -oE '^(Done [0-9]+ runs|#[0-9]+)' "$log" | tail -n 1 | grep -oE '[0-9]+' || echo 0)
  kept=$(find "$findings" -type f | wc -l)
  ((kept == 0)) || status=1
  echo "   $runs executions, corpus $(ls "$corpus" | wc -l) inputs, $kept finding(s) (log: $log)"
  if ((status)); then
    failed=$((failed + 1))
    grep -E 'ERROR: |SUMMARY: |runtime error|harness: ' "$log" | head -n 20 || true
  else
    passed=$((passed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
((failed == 0))
