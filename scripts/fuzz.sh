#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (their own build tree,
# build-fuzz/) and runs each of them for SECONDS seconds (default 60) on its
# own growing corpus, after replaying the kept regression inputs.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]     HARNESS: stl, vdb, road (default all)
#
# Environment:
#   FUZZ_WORKERS  worker processes per harness (libFuzzer -fork, default 1); a
#                 finding is kept and fuzzing goes on.
#   FUZZ_JOBS     parallel compile jobs (default: scripts/jobs.sh)
#   FUZZ_OUT      folder of the corpora, findings and logs (default build-fuzz/run)
#
# Every finding is replayed on its own and sorted by its report: one whose
# first frame past the sanitizer, the allocator and the standard library
# (a string, say) lies in OpenVDB's file reader (libopenvdb, openvdb/io/, or
# the decompressors it calls) on a file that holds a point data grid (a type
# whose tree the import does not check) is a fault of OpenVDB's reader that the
# library cannot mend; it is listed and kept in $FUZZ_OUT/openvdb/HARNESS/
# and fails nothing. The same on a file of checked grid types fails the run,
# as a finding in the library does. Exit status 0 when no harness found
# anything else; the inputs of those findings are left in
# $FUZZ_OUT/findings/HARNESS/.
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
# libFuzzer checks an input for leaks whenever the run allocated more than it
# freed, by scanning the whole heap, which takes most of the time of a
# harness whose inputs allocate caches that live on. The VDB harness fuzzes
# without these per-input checks, and every input of its corpus is then
# replayed with them; the others check every input.
declare -A leaks_per_input=([stl]=1 [vdb]=0 [road]=1)
rss_limit_mb=2048
# One allocation above this is reported at once, with the stack that made
# it (a length from a damaged file, for instance), rather than as the RSS
# limit reached later without a stack.
malloc_limit_mb=1024

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan-suppressions.txt:print_suppressions=0}"

# Replays one finding and prints one tab-separated line: "openvdb", the
# report's kind and the first frame in OpenVDB's reader, for a report that
# starts there (the finding and its report are then moved to
# $FUZZ_OPENVDB); otherwise "library", the finding's name, the report's
# first error line and its first frame, or "gone" and the name when it does
# not come back on its own. A run that reached the process's memory limit
# reports no allocation stack; it prints "memory" and its path, to be
# replayed once more with a higher limit (second argument "again"), where
# the allocation that pushed it over usually meets the one-allocation limit
# and reports its stack. (Its caller drops its stderr, where bash reports
# each replay that aborts.)
sort_finding() {
  local finding=$1 again=${2:-} name report first what kind flags=$FUZZ_FLAGS
  name=$(basename "$finding")
  report="$finding.report"
  [ -z "$again" ] || flags="$flags -rss_limit_mb=6144 -malloc_limit_mb=256"
  # shellcheck disable=SC2086  # the flags are words without spaces
  if timeout -k 10 "$FUZZ_REPLAY_TIMEOUT" "$FUZZ_BINARY" $flags "$finding" > "$report" 2>&1; then
    printf 'gone\t%s\t(does not come back on its own)\n' "$name"
    return
  fi
  if [ -z "$again" ] && grep -q 'libFuzzer: out-of-memory (used:' "$report"; then
    printf 'memory\t%s\n' "$finding"
    return
  fi
  first=$(grep -E '^ *#[0-9]+ ' "$report" |
          grep -vE ' in (operator new|operator delete|malloc|calloc|realloc|free|memmove|memcpy|memset|__interceptor|__asan|__sanitizer|__ubsan|__lsan|fuzzer::|std::)' |
          head -n 1)
  first=${first#* in }
  what=$(grep -m1 -E 'ERROR: |runtime error|harness: ' "$report" | cut -c1-160)
  # (Point data trees' type name.)
  if grep -qE 'lib(openvdb|blosc|lz4|z|zstd|snappy)\.so|/openvdb/io/|::read(Topology|Buffers|Meta|Value)\(' <<<"$first" &&
     grep -qa 'ptdataidx' "$finding"; then
    kind=$(grep -m1 '^SUMMARY: ' "$report" | cut -d' ' -f2-3 | sed -E 's/[0-9]+/N/g')
    mkdir -p "$FUZZ_OPENVDB"
    mv "$finding" "$report" "$FUZZ_OPENVDB/"
    printf 'openvdb\t%s\t%s\n' "$kind" "${first%% (*}"
  else
    printf 'library\t%s\t%s\tat %s\n' "$name" "$what" "${first:-?}"
  fi
}
export -f sort_finding

passed=0
failed=0
for h in "${harnesses[@]}"; do
  binary="build-fuzz/fuzz_$h"
  corpus="$out/corpus/$h"
  findings="$out/findings/$h"
  log="$out/fuzz-$h.log"
  # Findings are this run's: those of an earlier run are cleared.
  rm -rf "$findings" "$out/openvdb/$h"
  mkdir -p "$corpus" "$findings"
  "$binary" --write-seeds "$corpus"
  common=(-rss_limit_mb=$rss_limit_mb -malloc_limit_mb=$malloc_limit_mb -timeout="${timeout[$h]}"
          -max_len="${max_len[$h]}")

  status=0
  regressions=(fuzz/regressions/"$h"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $h: replaying ${#regressions[@]} kept inputs"
    timeout -k 10 $((${#regressions[@]} * ${timeout[$h]} + 60)) \
      "$binary" "${common[@]}" "${regressions[@]}" > "$out/replay-$h.log" 2>&1 || {
      status=1
      tail -n 40 "$out/replay-$h.log"
    }
  fi

  echo "== $h: fuzzing for $seconds s with $workers worker(s)"
  run=(-max_total_time="$seconds" -artifact_prefix="$findings/" -print_final_stats=1
       -fork="$workers" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1
       -detect_leaks="${leaks_per_input[$h]}")
  # A worker that runs out of memory can hang while it prints its heap
  # profile, and the run waits for it: the whole process group is ended a
  # minute past the time.
  timeout -k 10 $((seconds + 60)) "$binary" "${common[@]}" "${run[@]}" "$corpus" > "$log" 2>&1 || true
  runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  echo "   ${runs:-0} executions, corpus $(ls "$corpus" | wc -l) inputs (log: $log)"
  if [ -z "$runs" ]; then
    status=1
    tail -n 20 "$log"
  fi
  if ((!leaks_per_input[$h])); then
    # Each corpus input once, each checked for leaks; a leak found here is
    # left in the findings folder and sorted with the others below. All of
    # them run in one process, and an input of an unchecked grid type may
    # make OpenVDB's reader allocate more than a gigabyte from a damaged
    # length: the replay gets higher memory limits than fuzzing, so that it
    # reaches every input.
    inputs=$(ls "$corpus" | wc -l)
    echo "   replaying the $inputs corpus inputs with leak checks"
    timeout -k 10 $((inputs * ${timeout[$h]} + 60)) \
      "$binary" "${common[@]}" -rss_limit_mb=12288 -malloc_limit_mb=4096 \
      -detect_leaks=1 -runs=0 -artifact_prefix="$findings/" "$corpus" \
      > "$out/leaks-$h.log" 2>&1 || {
      echo "   the leak-checked replay failed (log: $out/leaks-$h.log)"
      tail -n 20 "$out/leaks-$h.log"
      # A report without an input kept is a finding of its own.
      ls "$findings" | grep -q . || status=1
    }
  fi

  # Sort the findings by where their report starts: OpenVDB's reader, or
  # anywhere else (the library, the harness). A finding that does not come
  # back when replayed on its own stays a finding. The replays run side by
  # side (a long run of the VDB harness keeps thousands of findings in
  # OpenVDB's reader); those in OpenVDB's reader are summed up by kind and
  # place, every other one is listed.
  slow=$(find "$findings" -name 'slow-unit-*' | wc -l)
  ((slow == 0)) || echo "   $slow input(s) slower than 10 s, below the time limit: $findings/slow-unit-*"
  sorted="$out/sorted-$h.txt"
  find "$findings" -maxdepth 1 -type f ! -name '*.report' ! -name 'slow-unit-*' -print0 |
    FUZZ_BINARY="$binary" FUZZ_FLAGS="${common[*]}" FUZZ_REPLAY_TIMEOUT=$((3 * ${timeout[$h]} + 30)) \
    FUZZ_OPENVDB="$out/openvdb/$h" xargs -0 -r -n 1 -P "$(nproc)" bash -c 'sort_finding "$1" 2>/dev/null' _ > "$sorted"
  # Those at the memory limit once more, three at a time (each may take
  # several GB).
  { grep '^memory' "$sorted" || true; } | cut -f2 | tr '\n' '\0' |
    FUZZ_BINARY="$binary" FUZZ_FLAGS="${common[*]}" FUZZ_REPLAY_TIMEOUT=$((3 * ${timeout[$h]} + 30)) \
    FUZZ_OPENVDB="$out/openvdb/$h" xargs -0 -r -n 1 -P 3 bash -c 'sort_finding "$1" again 2>/dev/null' _ >> "$sorted"
  sed -i '/^memory/d' "$sorted"
  if grep -q '^openvdb' "$sorted"; then
    echo "   $(grep -c '^openvdb' "$sorted") finding(s) in OpenVDB's reader, kept in $out/openvdb/$h/:"
    grep '^openvdb' "$sorted" | cut -f2,3 | sort | uniq -c | sort -rn | sed 's/^/     /' | cut -c1-220
  fi
  if grep -qv '^openvdb' "$sorted"; then
    status=1
    grep -v '^openvdb' "$sorted" | cut -f2- | tr '\t' ' ' | sed 's/^/   finding /' | cut -c1-260
  fi
  if ((status)); then failed=$((failed + 1)); else passed=$((passed + 1)); fi
done

echo "fuzz: $passed passed, $failed failed"
((failed == 0))
