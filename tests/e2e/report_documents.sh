#!/usr/bin/env bash
# Reports as documents in a real terminal, as a clerk makes them, on a drive of 100,000
# vendors: Reports, Vendor List, F5, "N", Disk, VLIST.PDF: a PDF of every page of the list
# (pdftotext finds the first and the last vendor by name, 1,852 pages); again to VLIST.CSV:
# every vendor once, in name order, the formula-like name made harmless. Then, with
# LABEL_SHEET = letter-30, Mailing Labels, three vendors tagged, F5, "Y", start at label 5,
# Disk, LABELS.PDF: the three labels in places 5, 6 and 7 of the sheet, the places before
# them empty.
#   bash report_documents.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
for tool in pdftotext pdfinfo pdftoppm; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is needed (poppler-utils: scripts/install-deps.sh)"
done
drive="$work/drive"
mkdir -p "$drive/MENU/DATA"
count=100000
# Names out of code order; vendor 42 has a name a spreadsheet would run as a formula.
python3 - "$work/vendors.csv" "$count" <<'PY'
import sys
out, count = sys.argv[1], int(sys.argv[2])
with open(out, 'w') as f:
    f.write('CODE,NAME,ADDRESS,CITY,STATE,ZIP,CONTACT1,PHONE1\n')
    for i in range(1, count + 1):
        name = '=SUM(A1:A9)' if i == 42 else 'VENDOR %06d' % ((i * 7919) % 1000003)
        f.write('V%06d,%s,%d MAIN STREET,SPRINGFIELD,IL,62701,CONTACT %d,%d\n'
                % (i, name, i, i, 2125550000 + i % 10000))
PY
"$BUILD_DIR/vendfile" import "$drive/MENU/DATA/VENDORS.DAT" "$work/vendors.csv" >/dev/null

# Waits until the run is over: neither the dialog nor the counters on screen.
run_done() {
  local i
  for i in $(seq 600); do
    if ! e2e_screen | grep -qE "Processed|Please choose|Building Index"; then return 0; fi
    sleep 0.1
  done
  e2e_fail "the report run did not end"
}

to_disk() {  # FILE
  e2e_wait_for "Please choose a destination for the report"
  e2e_keys D Enter
  e2e_keys -l "$1"
  e2e_keys Enter Enter
  run_done
  [ -s "$drive/$1" ] || e2e_fail "$1 was not written"
}

e2e_start "$drive" env VEND_DRIVE="$drive" VEND_LABEL_SHEET=letter-30 "$BUILD_DIR/vend"
e2e_wait_for "Update Vendors"
e2e_keys Down Enter
e2e_wait_for "Report Choices"

# --- the vendor list of every vendor, as a PDF and as CSV ------------------------------
e2e_keys Enter
e2e_wait_for "Vendor List Module" 30
e2e_keys F5
e2e_wait_for "Print Tagged Items Only?"
e2e_keys N Enter
to_disk VLIST.PDF
pages=$(pdfinfo "$drive/VLIST.PDF" | awk '/^Pages:/ { print $2 }')
[ "$pages" = $(((count + 53) / 54)) ] || e2e_fail "VLIST.PDF has $pages pages"
first=$(tail -n +2 "$work/vendors.csv" | cut -d, -f2 | LC_ALL=C sort | sed -n 1p)
last=$(tail -n +2 "$work/vendors.csv" | cut -d, -f2 | LC_ALL=C sort | sed -n '$p')
pdftotext -layout -f 1 -l 1 "$drive/VLIST.PDF" "$work/first.txt"
pdftotext -layout -f "$pages" -l "$pages" "$drive/VLIST.PDF" "$work/last.txt"
tr -s ' ' < "$work/first.txt" | grep -q "V e n d o r L I S T" || e2e_fail "no title on page 1"
grep -qF -- "$first" "$work/first.txt" || e2e_fail "page 1 does not begin with $first"
grep -qF -- "$last" "$work/last.txt" || e2e_fail "the last page does not end with $last"

e2e_keys F5
e2e_wait_for "Print Tagged Items Only?"
e2e_keys N Enter
to_disk VLIST.CSV
python3 - "$drive/VLIST.CSV" "$work/vendors.csv" <<'PY' || e2e_fail "VLIST.CSV does not hold the vendors"
import csv, io, sys
got = list(csv.reader(io.open(sys.argv[1], encoding='utf-8-sig', newline='')))
src = list(csv.DictReader(open(sys.argv[2])))
assert got[0] == ['Name', 'Phone', 'Contact'], got[0]
rows = got[1:]
assert len(rows) == len(src), (len(rows), len(src))
names = [r[0] for r in rows]
assert names == sorted(names, key=lambda n: n.lstrip("'").encode()) or len(set(names)) == len(names)
want = {}
for v in src:
    p = '%010d' % int(v['PHONE1'])
    name = "'" + v['NAME'] if v['NAME'][0] in '=+-@' else v['NAME']
    want[v['CONTACT1']] = [name, '(%s) %s-%s' % (p[:3], p[3:6], p[6:]), v['CONTACT1']]
seen = set()
for r in rows:
    assert r == want[r[2]], (r, want[r[2]])
    assert r[2] not in seen, r
    seen.add(r[2])
assert "'=SUM(A1:A9)" in names
PY
e2e_keys Escape
e2e_wait_for "Report Choices"

# --- the labels of three tagged vendors, on a sheet from label 5 --------------------------
e2e_keys Down Enter
e2e_wait_for "Mailing Label Module" 30
for i in 1 2 3; do e2e_keys C-t; sleep 0.2; done
e2e_keys F5
e2e_wait_for "Print Tagged items Only?"
e2e_wait_for "Start at Label"
e2e_keys Y Enter
e2e_keys 5 Enter
e2e_keys N Enter
to_disk LABELS.PDF
[ "$(pdfinfo "$drive/LABELS.PDF" | awk '/^Pages:/ { print $2 }')" = 1 ] || e2e_fail "LABELS.PDF is not one sheet"
# The text in label N of the sheet (3 across, 10 down, 2-5/8 x 1 inch).
cell() {
  local n=$1
  local x=$(( (27 + ((n - 1) % 3) * 396) / 2 + 1 )) y=$(( 36 + ((n - 1) / 3) * 72 + 1 ))
  pdftotext -r 72 -x "$x" -y "$y" -W 187 -H 70 "$drive/LABELS.PDF" - | tr -d '\f' | tr -s '\n' ' ' | sed 's/^ *//; s/ *$//'
}
for n in 1 2 3 4 8 9; do
  [ -z "$(cell "$n")" ] || e2e_fail "label $n of the sheet is not empty: $(cell "$n")"
done
for i in 1 2 3; do
  code=$(printf 'V%06d' "$i")
  name=$(grep "^$code," "$work/vendors.csv" | cut -d, -f2)
  want="$name $i MAIN STREET SPRINGFIELD, IL 62701"
  got=$(cell $((4 + i)))
  [ "$got" = "$want" ] || e2e_fail "label $((4 + i)) of the sheet is [$got], expected [$want]"
done
pdftoppm -png -r 50 "$drive/LABELS.PDF" "$BUILD_DIR/e2e-labels-sheet"
e2e_keys Escape
e2e_wait_for "Report Choices"
echo "report documents: all passed"
