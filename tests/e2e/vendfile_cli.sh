#!/usr/bin/env bash
# The data-file utility end to end: the demo CSV files imported, checked, exported and
# dumped; bad rows and duplicate keys refused with their line numbers and the files left
# byte for byte as they were; a damaged or missing key file found by check and repaired
# by rebuild.
# Usage: vendfile_cli.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/private.sh"
build=$1
src=$2
vf=$build/vendfile
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS COMMAND...: runs it, keeps stdout/stderr in $work/NAME.out/.err
run() {
  local name=$1 want=$2
  shift 2
  "$@" >"$work/$name.out" 2>"$work/$name.err"
  local got=$?
  if [ "$got" != "$want" ]; then
    fail "$name: exit status $got, expected $want"
    sed 's/^/    /' "$work/$name.out" "$work/$name.err"
  fi
}

expect_text() {  # NAME FILE TEXT
  grep -qF -- "$3" "$2" || { fail "$1: missing \"$3\" in:"; sed 's/^/    /' "$2"; }
}

sums() { (cd "$1" && sha256sum VENDORS.* 2>/dev/null); }

# Compares two CSV files cell by cell; numbers compare by value ("031011234" = "31011234").
same_csv() {
  python3 - "$1" "$2" <<'EOF'
import csv, sys
from decimal import Decimal, InvalidOperation
def rows(p):
    with open(p, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))
def norm(c):
    if c == "":
        return Decimal(0)  # a number left blank is stored as 0
    try:
        return Decimal(c)
    except InvalidOperation:
        return c.rstrip()
a, b = rows(sys.argv[1]), rows(sys.argv[2])
# A ZIP compares by its nine digits: "62701" is 62701-0000, as "627010000".
zipcol = a[0].index("ZIP") if a and "ZIP" in a[0] else -1
def zipnorm(r):
    r = list(r)
    if 0 <= zipcol < len(r) and r[zipcol] not in ("", "ZIP"):
        c = r[zipcol].replace("-", "")
        r[zipcol] = str(int(c) * 10000) if len(c) == 5 else c
    return r
a, b = [zipnorm(r) for r in a], [zipnorm(r) for r in b]
if len(a) != len(b):
    sys.exit("%d rows against %d" % (len(a), len(b)))
for i, (x, y) in enumerate(zip(a, b), 1):
    if [norm(c) for c in x] != [norm(c) for c in y]:
        sys.exit("line %d differs:\n  %s\n  %s" % (i, x, y))
EOF
}

# --- import the demo data, check it, export it -------------------------------------------
data=$work/data
mkdir -p "$data"
for t in NETCODE VENDORS PRODUCTS; do
  run "import-$t" 0 "$vf" import "$data/$t.DAT" "$src/demo/$t.csv"
  run "check-$t" 0 "$vf" check "$data/$t.DAT"
  expect_text "check-$t" "$work/check-$t.out" "no problems"
  run "export-$t" 0 "$vf" export "$data/$t.DAT"
  msg=$(same_csv "$src/demo/$t.csv" "$work/export-$t.out") || fail "export-$t differs from the input: $msg"
  # The export imports again to the same export.
  mkdir -p "$work/again"
  run "reimport-$t" 0 "$vf" import "$work/again/$t.DAT" "$work/export-$t.out"
  run "reexport-$t" 0 "$vf" export "$work/again/$t.DAT"
  cmp -s "$work/export-$t.out" "$work/reexport-$t.out" || fail "export of the re-imported $t differs"
done

# Names in any case and any directory.
cp "$data"/VENDORS.* "$work/again/" 2>/dev/null
mkdir -p "$work/lower"
for f in "$data"/VENDORS.*; do
  b=$(basename "$f")
  cp "$f" "$work/lower/${b,,}"
done
run lower-case 0 "$vf" check "$work/lower/vendors.dat"

# dump --json parses and holds every record; the table and --csv forms work.
run dump-json 0 "$vf" dump --json "$data/VENDORS.DAT"
python3 - "$work/dump-json.out" "$src/demo/VENDORS.csv" <<'EOF' || fail "dump --json"
import csv, json, sys
records = json.load(open(sys.argv[1]))
rows = list(csv.DictReader(open(sys.argv[2], newline="")))
assert len(records) == len(rows), (len(records), len(rows))
first = records[0]
assert first["CODE"] == rows[0]["CODE"] and first["NAME"] == rows[0]["NAME"], first
assert isinstance(first["ZIP"], int) and isinstance(first["LIMIT"], float), first
assert first["STARTDATE"] == rows[0]["STARTDATE"], first
EOF
run dump-table 0 "$vf" dump "$data/VENDORS.DAT"
expect_text dump-table "$work/dump-table.out" "ACMEOFF"
run dump-csv 0 "$vf" dump --csv "$data/VENDORS.DAT"
cmp -s "$work/dump-csv.out" "$work/export-VENDORS.out" || fail "dump --csv differs from export"

# --- bad rows: reported with their line numbers, nothing written --------------------------
header=$(head -n 1 "$src/demo/VENDORS.csv")
good='NEWVEND1,New Vendor One,1 Main Street,Springfield,IL,627011234,Pat Doe,,2175550100,,,,Office,Sales Rep,Active,1/2/1995,,N3,1000.00,0,,N,IL,1'
# case name | the bad row | the message expected for line 4
cases=(
  'zip|NEWVEND2,New Vendor Two,2 Main Street,Springfield,IL,12a45,,,,,,,,,Active,,,N3,0,0,,,,|line 4: ZIP: not a ZIP (five digits, five and four with a hyphen, or nine): 12a45'
  'date|NEWVEND2,New Vendor Two,2 Main Street,Springfield,IL,0,,,,,,,,,Active,2/30/1999,,N3,0,0,,,,|line 4: STARTDATE: no such date: 2/30/1999'
  'wide|NEWVEND2,New Vendor Two,2 Main Street,Springfield,IL,0,,,,,,,,,Active,,,N3,12345678901,0,,,,|line 4: LIMIT: too wide for DECIMAL(9,2): 12345678901'
  'long|NEWVEND2,New Vendor Two Whose Name Is Far Too Long,x,y,IL,0,,,,,,,,,Active,,,N3,0,0,,,,|line 4: NAME: too long (41 characters, at most 35)'
  'fields|NEWVEND2,New Vendor Two|line 4: 2 fields, the header has 24'
  'dup-file|acmeoff,Another Acme,x,y,IL,0,,,,,,,,,Active,,,N3,0,0,,,,|line 4: duplicate key VEN:VEND_KEY (CODE "acmeoff"), already in VENDORS.DAT'
  'dup-rows|newvend1,Again,x,y,IL,0,,,,,,,,,Active,,,N3,0,0,,,,|line 4: duplicate key VEN:VEND_KEY (CODE "newvend1"), as on line 3'
  # Values in messages: cut to 40 characters, control characters escaped; control
  # characters in a text field are refused with the row and the column.
  'cut|NEWVEND2,ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,x,y,IL,0,,,,,,,,,Active,,,N3,0,0,,,,|line 4: NAME: too long (52 characters, at most 35): ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn...'
  $'tab|NEWVEND2,New\tVendor,x,y,IL,0,,,,,,,,,Active,,,N3,0,0,,,,|line 4: NAME: a control character (TAB) at character 4: New\\tVendor'
  $'cr|NEWVEND2,New Vendor,"1 Main\rSt",y,IL,0,,,,,,,,,Active,,,N3,0,0,,,,|line 4: ADDRESS: a control character (CR) at character 7: 1 Main\\rSt'
  $'soh|NEWVEND2,New\x01Vendor,x,y,IL,0,,,,,,,,,Active,,,N3,0,0,,,,|line 4: NAME: a control character (0x01) at character 4: New\\x01Vendor'
)
before=$(sums "$data")
for c in "${cases[@]}"; do
  IFS='|' read -r name row message <<<"$c"
  printf '%s\n\n%s\n%s\n' "$header" "$good" "$row" >"$work/bad-$name.csv"
  run "bad-$name" 1 "$vf" import "$data/VENDORS.DAT" "$work/bad-$name.csv"
  expect_text "bad-$name" "$work/bad-$name.err" "bad-$name.csv $message"
  expect_text "bad-$name" "$work/bad-$name.err" "nothing was imported"
  [ "$(sums "$data")" = "$before" ] || fail "bad-$name: the files changed"
done
# A line break inside a quoted text field.
printf '%s\n\n%s\nNEWVEND2,"New\nVendor",x,y,IL,0,,,,,,,,,Active,,,N3,0,0,,,,\n' "$header" "$good" >"$work/bad-lf.csv"
run bad-lf 1 "$vf" import "$data/VENDORS.DAT" "$work/bad-lf.csv"
expect_text bad-lf "$work/bad-lf.err" 'bad-lf.csv line 4: NAME: a control character (LF) at character 4: New\nVendor'
[ "$(sums "$data")" = "$before" ] || fail "bad-lf: the files changed"
printf 'CODE,NAME,COLOUR\nX,Y,red\n' >"$work/bad-column.csv"
run bad-column 1 "$vf" import "$data/VENDORS.DAT" "$work/bad-column.csv"
expect_text bad-column "$work/bad-column.err" "bad-column.csv line 1: unknown column: COLOUR"
printf 'CODE,NAME\n"X,Y\n' >"$work/bad-quote.csv"
run bad-quote 1 "$vf" import "$data/VENDORS.DAT" "$work/bad-quote.csv"
expect_text bad-quote "$work/bad-quote.err" "bad-quote.csv line 2"
[ "$(sums "$data")" = "$before" ] || fail "bad column or quote: the files changed"
# A refused import into a missing file creates nothing.
run bad-new 1 "$vf" import "$work/new/VENDORS.DAT" "$work/bad-zip.csv"
[ ! -e "$work/new/VENDORS.DAT" ] || fail "bad-new: the data file was created"

# A batch that fails at write time (here: the file size limit is reached on the third new
# row, when it is added or when the batch is written) is taken back whole.
mkdir -p "$work/undo"
run undo-import 0 "$vf" import "$work/undo/VENDORS.DAT" "$src/demo/VENDORS.csv"
run undo-before 0 "$vf" export "$work/undo/VENDORS.DAT"
size=$(stat -c %s "$work/undo/VENDORS.DAT")
limit=$(( (size + 2 * 261 + 1023) / 1024 ))
if [ $(( limit * 1024 )) -lt $(( size + 3 * 261 )) ]; then
  {
    echo "$header"
    for n in 1 2 3 4; do echo "UNDO$n,Undo Vendor $n,,,,,,,,,,,,,,,,,,,,,,"; done
  } >"$work/undo.csv"
  run undo-fail 1 bash -c "trap '' XFSZ; ulimit -f $limit; exec \"\$0\" import \"\$1\" \"\$2\"" \
    "$vf" "$work/undo/VENDORS.DAT" "$work/undo.csv"
  expect_text undo-fail "$work/undo-fail.err" "WRITE FAULT"
  expect_text undo-fail "$work/undo-fail.err" "nothing was imported: VENDORS.DAT holds what it held before"
  run undo-check 0 "$vf" check "$work/undo/VENDORS.DAT"
  run undo-after 0 "$vf" export "$work/undo/VENDORS.DAT"
  cmp -s "$work/undo-before.out" "$work/undo-after.out" || fail "undo: the records changed"
else
  echo "note: the size-limit test does not fit this file size; skipped"
fi

# Columns in any order, columns left out; the good row then goes in.
printf 'NAME,code,LIMIT\n"Smith & Sons, Hardware",SMITH,250.5\n' >"$work/some.csv"
run some-columns 0 "$vf" import "$data/VENDORS.DAT" "$work/some.csv"
run some-export 0 "$vf" export "$data/VENDORS.DAT"
expect_text some-export "$work/some-export.out" 'SMITH,"Smith & Sons, Hardware",,,,,,,0,0,0,0,,,,,,,250.50,0.00,,,,0'
run some-check 0 "$vf" check "$data/VENDORS.DAT"

# --- damaged and missing key files ----------------------------------------------------------
cp "$data"/VENDORS.* "$work/again/"
printf '\xff\xff\xff\xff' | dd of="$work/again/VENDORS.K02" bs=1 seek=512 conv=notrunc status=none
run damaged-check 1 "$vf" check "$work/again/VENDORS.DAT"
expect_text damaged-check "$work/damaged-check.out" "VENDORS.K02"
run damaged-rebuild 0 "$vf" rebuild "$work/again/VENDORS.DAT"
run damaged-recheck 0 "$vf" check "$work/again/VENDORS.DAT"
rm "$work/again/VENDORS.K03"
run missing-check 1 "$vf" check "$work/again/VENDORS.DAT"
expect_text missing-check "$work/missing-check.out" "VENDORS.K03: missing"
run missing-rebuild 0 "$vf" rebuild "$work/again/VENDORS.DAT"
run missing-recheck 0 "$vf" check "$work/again/VENDORS.DAT"
run rebuilt-export 0 "$vf" export "$work/again/VENDORS.DAT"
cmp -s "$work/rebuilt-export.out" "$work/some-export.out" || fail "the rebuilt file exports differently"

# A damaged data file header is named.
cp "$data"/NETCODE.* "$work/again/"
printf '\x07' | dd of="$work/again/NETCODE.DAT" bs=1 seek=4 conv=notrunc status=none
run header-check 1 "$vf" check "$work/again/NETCODE.DAT"
expect_text header-check "$work/header-check.out" "number of keys"

# --- a USER_ password is stored in capitals, as the logon compares it --------------------
# The logon's files are made closed to others, and reading them out needs the owner
# password given, never the setting's.
printf 'SEQNO,LNAME,FNAME,PASSWORD\n1,Doe,Pat,secret\n' >"$work/users.csv"
(umask 000 && "$vf" import "$work/again/USER_.DAT" "$work/users.csv" >"$work/users-import.out" 2>&1) ||
  fail "users-import: $(cat "$work/users-import.out")"
for f in "$work"/again/USER_.*; do
  [ "$(stat -c %a "$f")" = 660 ] || fail "$(basename "$f") made with mode $(stat -c %a "$f"), not 660"
done
# (setsid: no terminal to ask at, even when the tests run in one)
run users-export-nopassword 2 setsid -w "$vf" export "$work/again/USER_.DAT"
expect_text users-export-nopassword "$work/users-export-nopassword.err" "USER_.DAT is enciphered with the owner password, which must be given"
[ -s "$work/users-export-nopassword.out" ] && fail "users-export-nopassword wrote $(cat "$work/users-export-nopassword.out")"
run users-dump-nopassword 2 setsid -w "$vf" dump "$work/again/USER_.DAT"
run users-export 0 bash -c "echo QUARLEN | '$vf' export --owner-password-stdin '$work/again/USER_.DAT'"
expect_text users-export "$work/users-export.out" "1,Doe,Pat,SECRET"
run users-export-wrong 1 bash -c "echo GUESS | '$vf' export --owner-password-stdin '$work/again/USER_.DAT'"
expect_text users-export-wrong "$work/users-export-wrong.err" "or the owner password is not the one it was written with"
chmod 644 "$work/again/USER_.DAT"
run users-check 0 "$vf" check "$work/again/USER_.DAT"
expect_text users-check "$work/users-check.err" "USER_.DAT (0644) holds the logon's secrets and every user of this machine may read it"

# --- text a spreadsheet would run as a formula goes out as text, and comes back -------------
mkdir -p "$work/formula" "$work/formula2"
cat >"$work/formula.csv" <<'EOF'
CODE,TERMS,DAYS
F1,"=cmd|' /C calc'!A0",1
F2,+1+1,-2
F3,@A,3
F4,-5,4
F5,''=quoted,5
F6,'Tis,6
F7,'=A1,7
EOF
run formula-import 0 "$vf" import "$work/formula/NETCODE.DAT" "$work/formula.csv"
run formula-export 0 "$vf" export "$work/formula/NETCODE.DAT"
for cell in "F1,'=cmd|' /C calc'!A0,1" "F2,'+1+1,-2" "F3,'@A,3" "F4,'-5,4" "F5,''=quoted,5" "F6,'Tis,6" "F7,'=A1,7"; do
  expect_text formula-export "$work/formula-export.out" "$cell"
done
run formula-dump 0 "$vf" dump --csv "$work/formula/NETCODE.DAT"
cmp -s "$work/formula-dump.out" "$work/formula-export.out" || fail "dump --csv differs from export"
run formula-json 0 "$vf" dump --json "$work/formula/NETCODE.DAT"
expect_text formula-json "$work/formula-json.out" "\"TERMS\": \"=cmd|' /C calc'!A0\""
expect_text formula-json "$work/formula-json.out" "\"TERMS\": \"'=quoted\""
expect_text formula-json "$work/formula-json.out" "\"TERMS\": \"=A1\""
run formula-reimport 0 "$vf" import "$work/formula2/NETCODE.DAT" "$work/formula-export.out"
run formula-reexport 0 "$vf" export "$work/formula2/NETCODE.DAT"
cmp -s "$work/formula-export.out" "$work/formula-reexport.out" || fail "the formula cells do not come back as they were"

# --- UTF-8 text is taken into code page 437, composed; what the code page lacks is named ----
mkdir -p "$work/utf8"
printf 'CODE,TERMS,DAYS\nU1,Caf\xc3\xa9,1\nU2,Cafe\xcc\x81 cr\xc3\xa8me,2\n' >"$work/utf8.csv"
run utf8-import 0 "$vf" import "$work/utf8/NETCODE.DAT" "$work/utf8.csv"
run utf8-export 0 "$vf" export "$work/utf8/NETCODE.DAT"
expect_text utf8-export "$work/utf8-export.out" "U1,Café,1"
expect_text utf8-export "$work/utf8-export.out" "U2,Café crème,2"
printf 'CODE,TERMS,DAYS\nU3,5\xe2\x82\xac \xe2\x80\x94 net,3\n' >"$work/euro.csv"
run utf8-euro 1 "$vf" import "$work/utf8/NETCODE.DAT" "$work/euro.csv"
expect_text utf8-euro "$work/utf8-euro.err" "euro.csv line 2: TERMS: no code page 437 form for € (U+20AC) at character 2, — (U+2014) at character 4"

# --- a file set this user may not write is said to be so, not to be in use ----------------
ro=$(mktemp -d)
chmod 755 "$ro"
cp "$data"/NETCODE.* "$ro/"
chmod 644 "$ro"/NETCODE.*
as_other=()
ro_vf=$vf
ro_bin=""
if [ "$(id -u)" = 0 ]; then
  as_other=(runuser -u nobody --)
  # The build may lie in a folder only its owner may enter (a clone in a mktemp folder):
  # the other user runs a copy of the program from a folder open to all.
  ro_bin=$(mktemp -d)
  chmod 755 "$ro_bin"
  cp "$vf" "$ro_bin/vendfile"
  ro_vf=$ro_bin/vendfile
else
  chmod 444 "$ro"/NETCODE.*
fi
run ro-export 1 "${as_other[@]}" "$ro_vf" export "$ro/NETCODE.DAT"
expect_text ro-export "$work/ro-export.err" "NETCODE.DAT: cannot be opened: ACCESS DENIED (no right to write NETCODE.DAT: owner "
run ro-dump 1 "${as_other[@]}" "$ro_vf" dump "$ro/NETCODE.DAT"
expect_text ro-dump "$work/ro-dump.err" "(no right to write NETCODE.DAT: owner "
run ro-rebuild 1 "${as_other[@]}" "$ro_vf" rebuild "$ro/NETCODE.DAT"
expect_text ro-rebuild "$work/ro-rebuild.err" "rebuilding the key files failed: EXCLUSIVE ACCESS REQUIRED (no right to write NETCODE.DAT: owner "
if [ "$(id -u)" = 0 ]; then
  chmod 666 "$ro"/NETCODE.*
  run ro-folder 1 "${as_other[@]}" "$ro_vf" rebuild "$ro/NETCODE.DAT"
  expect_text ro-folder "$work/ro-folder.err" "(no right to write in the folder $ro: owner root, mode 0755)"
fi
for f in "$work"/ro-*.err; do
  grep -q "another station" "$f" && fail "$(basename "$f"): blames another station"
done
chmod -R u+w "$ro"
rm -rf "$ro"
[ -z "$ro_bin" ] || rm -rf "$ro_bin"

# --- usage -------------------------------------------------------------------------------------
run help 0 "$vf" --help
expect_text help "$work/help.out" "import"
run unknown-file 2 "$vf" check "$work/OTHER.DAT"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all vendfile checks passed"
