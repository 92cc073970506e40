#!/usr/bin/env bash
# Times `korbal-dbf load` of RECORDS subscriber-like records (254 bytes a
# record) into an empty table with three index files open (name, code,
# postal code and name), then into the same table again (records already
# there), and checks the result with `korbal-dbf check`. Prints the elapsed
# time of each run, the median, and the peak resident memory.
#
#   bench/load_bench.sh KORBAL_DBF [RECORDS] [FOLDER]
#
# Use a Release build of the tool. KORBAL_BENCH_LOAD_RUNS sets the runs
# (default 5). Not part of the tests.
set -euo pipefail
tool=${1:?usage: load_bench.sh KORBAL_DBF [RECORDS] [FOLDER]}
records=${2:-100000}
folder=${3:-${TMPDIR:-/tmp}/korbal-load-bench}
runs=${KORBAL_BENCH_LOAD_RUNS:-5}
fields="CODE:C:8,CIVILITE:C:4,NOM:C:30,PRENOM:C:20,SOCIETE:C:20,ADRESSE1:C:26,ADRESSE2:C:20"
fields+=",CP:C:5,VILLE:C:20,PAYS:C:3,TEL:C:14,EMAIL:C:30,REVUE:C:6,ORIGINE:C:4,NOTE:C:10"
fields+=",MONTANT:N:10:2,NUMEROS:N:4:0,SOLDE:N:10:2,DEBUT:D,ACTIF:L"

mkdir -p "$folder"
input="$folder/records$records.json"
if [ ! -f "$input" ]; then
  awk -v n="$records" 'BEGIN {
    split("Dupont Lefèvre Müller Garçon Noël Martin Bernard Thérèse", noms, " ")
    split("Zoé Hélène François Jean Anaïs Loïc Paul Cécile", prenoms, " ")
    srand(7)
    for (i = 1; i <= n; i++) {
      printf "{\"CODE\":\"A%07d\",\"CIVILITE\":\"MME\",\"NOM\":\"%s %d\",\"PRENOM\":\"%s\",", int(rand() * n), noms[i % 8 + 1], int(rand() * 5000), prenoms[i % 7 + 1]
      printf "\"SOCIETE\":\"Éditions %d\",\"ADRESSE1\":\"%d rue de l\\u0027Église\",\"ADRESSE2\":\"\",", i % 97, i % 200
      printf "\"CP\":\"%05d\",\"VILLE\":\"Saint-Étienne\",\"PAYS\":\"FR\",\"TEL\":\"01 23 45 67 89\",", int(rand() * 99999)
      printf "\"EMAIL\":\"abonne%d@example.org\",\"REVUE\":\"REV%d\",\"ORIGINE\":\"WEB\",\"NOTE\":\"\",", i, i % 5
      printf "\"MONTANT\":%d.%02d,\"NUMEROS\":%d,\"SOLDE\":-%d.5,", i % 500, i % 100, i % 52, i % 30
      printf "\"DEBUT\":\"%04d-%02d-%02d\",\"ACTIF\":%s", 1990 + i % 35, i % 12 + 1, i % 28 + 1, (i % 3 ? "true" : "false")
      printf "%s}\n", (i % 10 == 0 ? ",\"deleted\":true" : "")
    }
  }' >"$input"
fi
table="$folder/LOAD.DBF"
indexes=(--index "$folder/LNOM.NDX" --index "$folder/LCODE.NDX" --index "$folder/LCPNOM.NDX")

fresh() {
  "$tool" create "$table" "$fields" >/dev/null
  "$tool" index "$table" "$folder/LNOM.NDX" NOM
  "$tool" index "$table" "$folder/LCODE.NDX" CODE
  "$tool" index "$table" "$folder/LCPNOM.NDX" "CP+NOM"
}

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f s (%.3f .. %.3f, %d runs)", v[int((NR + 1) / 2)], v[1], v[NR], NR }'; }

echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
for phase in empty again; do
  times=""
  peak=0
  for _ in $(seq "$runs"); do
    fresh
    [ "$phase" = again ] && "$tool" load "$table" "${indexes[@]}" <"$input"
    log=$(mktemp)
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$log" "$tool" load "$table" "${indexes[@]}" <"$input"
    end=$(date +%s%N)
    kib=$(tail -n 1 "$log")
    rm -f "$log"
    [ "$kib" -gt "$peak" ] && peak=$kib
    times+="$(( (end - start) / 1000 ))e-6"$'\n'
  done
  echo "load of $records records, 3 indexes, into the $phase table: $(printf '%s' "$times" | median)," \
    "peak $peak KiB, check: $("$tool" check "$table" "$folder/LNOM.NDX" "$folder/LCODE.NDX" "$folder/LCPNOM.NDX" | tr '\n' ' ')"
done
