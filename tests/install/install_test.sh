#!/usr/bin/env bash
# The installed programs stand on their own: `cmake --install` into a
# temporary prefix, then the installed korbal-setup, run outside the source
# tree and told nothing about it, makes an installation from the prefix's
# share/korbal; the installed korbal-dbf reads its registry and the
# installed korbal starts on it.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/korbal bin/korbal-dbf bin/korbal-setup \
         share/korbal/BKQUERY.INI share/korbal/FICBASE/Planing.txt \
         share/korbal/reference/communes.txt share/korbal/reference/pays.txt \
         share/korbal/reference/LICENSE.codes-postaux share/korbal/reference/LICENSE.i18n-iso-countries \
         share/applications/korbal.desktop share/icons/hicolor/scalable/apps/korbal.svg \
         share/icons/hicolor/48x48/apps/korbal.png; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
for b in korbal korbal-dbf korbal-setup; do
  [ -x "$prefix/bin/$b" ] || fail "bin/$b is not executable"
done
desktop=$prefix/share/applications/korbal.desktop
grep -qx 'Exec=korbal' "$desktop" || fail "desktop entry: Exec"
grep -qx 'Icon=korbal' "$desktop" || fail "desktop entry: Icon"
grep -q '^Categories=.*Office;' "$desktop" || fail "desktop entry: Categories"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop entry not valid"
fi

# Run from elsewhere, with no source folder named: the prefix's data.
cd "$tmp"
unset KORBAL_INSTALL_SOURCE KORBAL_ROOT
"$prefix/bin/korbal-setup" "$tmp/C/KORBAL" --demo 20 >"$tmp/setup.out" || fail "korbal-setup: $(cat "$tmp/setup.out")"
for f in VELMOR.DBF GTRANS.DBF BKQUERY.INI FICBASE/ABONNES.DBF FICPTT; do
  [ -e "$tmp/C/KORBAL/$f" ] || fail "installation without $f"
done
"$prefix/bin/korbal-dbf" dump "$tmp/C/KORBAL/VELMOR.DBF" --password tovka >"$tmp/registry.jsonl"
grep -q '"DOSSIER":"LA REVUE DU JARDIN"' "$tmp/registry.jsonl" || fail "registry: $(cat "$tmp/registry.jsonl")"
"$prefix/bin/korbal-dbf" check "$tmp/C/ABO/DEMO/ABONNES.DBF" >/dev/null || fail "demo dossier's ABONNES.DBF"
QT_QPA_PLATFORM=offscreen "$prefix/bin/korbal" --root "$tmp/C/KORBAL" --select-dossier "LA REVUE DU JARDIN" \
  --exit-when-shown 2>"$tmp/korbal.err" || fail "installed korbal on it: $(cat "$tmp/korbal.err")"

# The data read is the prefix's: without it, the installed tool says so.
mv "$prefix/share/korbal/reference/pays.txt" "$tmp/pays.txt"
if "$prefix/bin/korbal-setup" "$tmp/C2/KORBAL" 2>"$tmp/setup.err"; then
  fail "korbal-setup read data from elsewhere than $prefix/share/korbal"
fi
grep -q "$prefix/share/korbal/reference" "$tmp/setup.err" || fail "message: $(cat "$tmp/setup.err")"
[ ! -e "$tmp/C2" ] || fail "a failed korbal-setup made $tmp/C2"
echo "installed under $prefix: programs, data, desktop entry and icon; installation made and opened"
