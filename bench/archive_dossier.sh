#!/usr/bin/env bash
# Times the archive of the backup window on a demo dossier of N subscribers
# (korbal-setup ROOT --demo N), at each deflate level given, with the peak
# resident memory of the process (/usr/bin/time -v).
#
#   bench/archive_dossier.sh [SUBSCRIBERS [LEVEL...]]     (default 1000000 1 2 3)
#
# KORBAL_BENCH_BUILD (default build/bench) is the Release build folder,
# KORBAL_BENCH_DIR the scratch folder (default $TMPDIR/korbal-bench); the demo
# installation is kept there between runs. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap bench
build=${KORBAL_BENCH_BUILD:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORBAL_BENCH=ON -DKORBAL_TESTS=OFF >/dev/null
cmake --build "$build" --target korbal-setup archive_bench >/dev/null
subscribers=${1:-1000000}
shift || true
[ $# -eq 0 ] && set -- 1 2 3
scratch=${KORBAL_BENCH_DIR:-${TMPDIR:-/tmp}/korbal-bench}/archive-$subscribers
if [ ! -d "$scratch/ABO/DEMO" ]; then
  rm -rf "$scratch"
  mkdir -p "$scratch"
  "$build/tools/korbal-setup" "$scratch/KORBAL" --demo "$subscribers" >/dev/null
fi
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
echo "Dossier: $scratch/ABO/DEMO, $(du -sh "$scratch/ABO/DEMO" | cut -f1)"
for level in "$@"; do
  /usr/bin/time -v "$build/bench/archive_bench" "$scratch/ABO/DEMO" "$scratch/out" "$level" 2> "$scratch/time.log"
  grep -E "Maximum resident|Elapsed" "$scratch/time.log" | sed 's/^\s*/  /'
  unzip -tq "$scratch/out/archive-$level.zip" | sed 's/^/  unzip -t: /'
done
rm -rf "$scratch/out"
