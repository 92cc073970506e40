#!/usr/bin/env bash
# Times the order labels of one deposit of N orders (default 5000) to PDF,
# ink-jet and laser sheets and the listing, and the opening of the cheque
# list, on a copy of a demo dossier, each in a process of its own under
# /usr/bin/time -v for its peak memory.
#
#   bench/labels.sh DEMO_DOSSIER [ORDERS]
#
# The dossier is copied to KORBAL_BENCH_DIR (default $TMPDIR/korbal-bench)
# and given the deposit 9000 of account 2. KORBAL_BENCH_BUILD (default
# build-bench) is the Release build folder. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$1
n=${2:-5000}
build=${KORBAL_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORBAL_BENCH=ON -DKORBAL_TESTS=OFF >/dev/null
cmake --build "$build" --target labels_bench >/dev/null
scratch=${KORBAL_BENCH_DIR:-${TMPDIR:-/tmp}/korbal-bench}/labels
rm -rf "$scratch"
mkdir -p "$scratch"
cp -r "$source" "$scratch/DEMO"
dossier="$scratch/DEMO"
"$build/bench/labels_bench" "$dossier" add "$n" 9000
echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
run() {
  log=$(mktemp)
  /usr/bin/time -v "$build/bench/labels_bench" "$dossier" "$@" 2>"$log"
  awk -F': ' '/Maximum resident set size/ { printf "  peak memory %.1f MB\n", $2 / 1024 }' "$log"
  rm -f "$log"
}
for templ in "Etiquettes de commandes jt" "Etiquettes de commandes lz" "Rapport Etiquettes de commandes"; do
  echo "$templ:"
  run labels 9000 "install/report/$templ.fr3" "$scratch/out.pdf"
done
echo "Cheque list:"
run cheques
rm -rf "$scratch"
