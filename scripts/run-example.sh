#!/usr/bin/env bash
# Installs what is missing, builds the example program and runs it with the
# given arguments (none: the built-in default input).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/deps.sh"
JOBS=$(bash "$root/scripts/jobs.sh" normal)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$JOBS" --target volumemodeler_example
"$root/build/examples/volumemodeler_example" "$@"
