#!/usr/bin/env bash
# Times `korbal-dbf dump` of a subscriber-like table (15 character fields,
# 3 numeric, a date and a logical: 254 bytes a record) written to /dev/null.
#
#   tools/bench_dump.sh KORBAL_DBF [RECORDS] [FOLDER]
#
# Use a Release build of the tool. The table is built once with
# `korbal-dbf load` and kept in FOLDER for later runs.
set -euo pipefail
tool=${1:?usage: bench_dump.sh KORBAL_DBF [RECORDS] [FOLDER]}
records=${2:-1000000}
folder=${3:-/tmp/korbal-dbf-bench}
table="$folder/SUBS$records.DBF"
fields="CODE:C:8,CIVILITE:C:4,NOM:C:30,PRENOM:C:20,SOCIETE:C:20,ADRESSE1:C:26,ADRESSE2:C:20"
fields+=",CP:C:5,VILLE:C:20,PAYS:C:3,TEL:C:14,EMAIL:C:30,REVUE:C:6,ORIGINE:C:4,NOTE:C:10"
fields+=",MONTANT:N:10:2,NUMEROS:N:4:0,SOLDE:N:10:2,DEBUT:D,ACTIF:L"

mkdir -p "$folder"
if [ ! -f "$table" ]; then
  "$tool" create "$table" "$fields"
  awk -v n="$records" 'BEGIN {
    split("Dupont Lefèvre Müller Garçon Noël Martin Bernard Thérèse", noms, " ")
    split("Zoé Hélène François Jean Anaïs Loïc Paul Cécile", prenoms, " ")
    for (i = 1; i <= n; i++) {
      printf "{\"CODE\":\"A%07d\",\"CIVILITE\":\"MME\",\"NOM\":\"%s\",\"PRENOM\":\"%s\",", i, noms[i % 8 + 1], prenoms[i % 7 + 1]
      printf "\"SOCIETE\":\"Éditions %d\",\"ADRESSE1\":\"%d rue de l\\u0027Église\",\"ADRESSE2\":\"\",", i % 97, i % 200
      printf "\"CP\":\"%05d\",\"VILLE\":\"Saint-Étienne\",\"PAYS\":\"FR\",\"TEL\":\"01 23 45 67 89\",", i % 99999
      printf "\"EMAIL\":\"abonne%d@example.org\",\"REVUE\":\"REV%d\",\"ORIGINE\":\"WEB\",\"NOTE\":\"\\\"vip\\\"\",", i, i % 5
      printf "\"MONTANT\":%d.%02d,\"NUMEROS\":%d,\"SOLDE\":-%d.5,", i % 500, i % 100, i % 52, i % 30
      printf "\"DEBUT\":\"%04d-%02d-%02d\",\"ACTIF\":%s", 1990 + i % 35, i % 12 + 1, i % 28 + 1, (i % 3 ? "true" : "false")
      printf "%s}\n", (i % 10 == 0 ? ",\"deleted\":true" : "")
    }
  }' | "$tool" load "$table"
fi
ls -l "$table"
"$tool" dump "$table" | head -n 1 || true # the dump ends on SIGPIPE here
TIMEFORMAT="dump > /dev/null: %R s elapsed (%U s user, %S s system)"
for run in 1 2 3; do time "$tool" dump "$table" >/dev/null; done
TIMEFORMAT="dump --deleted > /dev/null: %R s elapsed (%U s user, %S s system)"
time "$tool" dump "$table" --deleted >/dev/null
