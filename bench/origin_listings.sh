#!/usr/bin/env bash
# Times the origin listing (range A to CAZ, "Cp Ville Nom") and the
# forwarding listing to their first preview page, and the moves of their
# printed codes, on a copy of a demo dossier (default /tmp/kb1m/DEMO, the
# million-subscriber one), each in a process of its own under
# /usr/bin/time -v for its peak memory.
#
#   bench/origin_listings.sh [DOSSIER]
#
# KORBAL_BENCH_BUILD (default build-bench) is the Release build folder,
# KORBAL_BENCH_DIR the scratch folder (default $TMPDIR/korbal-bench). Not
# part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORBAL_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORBAL_BENCH=ON -DKORBAL_TESTS=OFF >/dev/null
cmake --build "$build" --target origin_bench >/dev/null
source=${1:-/tmp/kb1m/DEMO}
scratch=${KORBAL_BENCH_DIR:-${TMPDIR:-/tmp}/korbal-bench}/origins
rm -rf "$scratch"
mkdir -p "$scratch"
cp -r "$source" "$scratch/DEMO"
dossier="$scratch/DEMO"
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
run() {
  local log
  log=$(mktemp)
  /usr/bin/time -v "$build/bench/origin_bench" "$dossier" "$@" 2>"$log"
  awk -F': ' '/Maximum resident set size/ { printf "  peak memory %.1f MB\n", $2 / 1024 }' "$log"
  rm -f "$log"
}
run seed
run listing A CAZ
run move A CAZ
run forwarding
run move 000 999
