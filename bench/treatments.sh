#!/usr/bin/env bash
# Times the "Outils" treatments on a demo dossier of N subscribers (default
# 1000000) of which 5 % are deleted: the reminder study, the complement
# check, then the issue close (without its backup). Each runs in a process
# of its own under /usr/bin/time -v for its peak memory.
#
#   bench/treatments.sh [SUBSCRIBERS]
#
# KORBAL_BENCH_BUILD (default build-bench) is the Release build folder,
# KORBAL_BENCH_DIR the scratch folder (default $TMPDIR/korbal-bench). Not
# part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORBAL_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORBAL_BENCH=ON -DKORBAL_TESTS=OFF >/dev/null
cmake --build "$build" --target korbal-setup close_bench >/dev/null
n=${1:-1000000}
scratch=${KORBAL_BENCH_DIR:-${TMPDIR:-/tmp}/korbal-bench}/treatments
rm -rf "$scratch"
mkdir -p "$scratch"
"$build/tools/korbal-setup" "$scratch/KORBAL" --demo "$n" >/dev/null
dossier="$scratch/ABO/DEMO"
"$build/bench/close_bench" "$dossier" delete 5
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for what in study check close; do
  log=$(mktemp)
  /usr/bin/time -v "$build/bench/close_bench" "$dossier" "$what" 2>"$log"
  awk -F': ' '/Maximum resident set size/ { printf "  peak memory %.1f MB\n", $2 / 1024 }' "$log"
  rm -f "$log"
done
