#!/usr/bin/env bash
# Times `korbal-setup ROOT --demo N`: a whole installation folder (templates,
# postal reference tables with their indexes, registry, mail settings) and a
# demo dossier of N subscribers with their orders, complements, journal and
# index files. Prints the elapsed time of each run, the median, and the peak
# resident memory of the process.
#
#   bench/setup_demo.sh [SUBSCRIBERS...]     (default 100000)
#
# KORBAL_BENCH_BUILD (default build-bench) is the Release build folder,
# KORBAL_BENCH_DIR the scratch folder (default $TMPDIR/korbal-bench),
# KORBAL_BENCH_SETUP_RUNS the runs per size (default 3). Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap bench
build=${KORBAL_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORBAL_BENCH=ON -DKORBAL_TESTS=OFF >/dev/null
cmake --build "$build" --target korbal-setup >/dev/null
setup="$build/tools/korbal-setup"
scratch=${KORBAL_BENCH_DIR:-${TMPDIR:-/tmp}/korbal-bench}/setup
runs=${KORBAL_BENCH_SETUP_RUNS:-3}
[ $# -eq 0 ] && set -- 100000

echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
for n in "$@"; do
  times=()
  peak=0
  for _ in $(seq "$runs"); do
    rm -rf "$scratch"
    mkdir -p "$scratch"
    log=$(mktemp)
    start=$(date +%s%N)
    /usr/bin/time -v "$setup" "$scratch/KORBAL" --demo "$n" >/dev/null 2>"$log"
    end=$(date +%s%N)
    kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    rm -f "$log"
    [ "$kib" -gt "$peak" ] && peak=$kib
    times+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  size=$(du -sm "$scratch" | cut -f1)
  echo "korbal-setup ROOT --demo $n: ${times[*]} s, median $median s; peak memory $peak KiB; $size MB written"
done
rm -rf "$scratch"
