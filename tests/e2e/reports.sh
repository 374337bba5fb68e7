#!/usr/bin/env bash
# The reports in a real terminal, on the demo data: Reports, Vendor List, three vendors
# tagged with Ctrl-T, F5, "Y", Disk, REPORT.TXT: the file holds those three in name order
# with CR LF line ends only. Reports, Mailing Labels, Alt-T, F5, "N", Printer, a printer
# whose port is LPT1 (set to a file): the file holds every label, in code order. F5 in the
# terms table (opened from a vendor's terms field) prints the terms code list to disk.
#   bash reports.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
demo="$work/demo"
e2e_demo "$demo"
printf 'NAME,PORT\nOFFICE LASER,LPT1\n' > "$work/printers.csv"
"$BUILD_DIR/vendfile" import "$demo/PRNCTL_.DAT" "$work/printers.csv" >/dev/null

csv="$SOURCE_DIR/demo/VENDORS.csv"
mapfile -t codes < <(tail -n +2 "$csv" | cut -d, -f1 | LC_ALL=C sort)
field() {  # CODE FIELD_NUMBER
  awk -F, -v c="$1" -v f="$2" 'NR > 1 && $1 == c { print $f }' "$csv"
}
pad() { printf '%-*s' "$2" "$1"; }
phone() {
  if [ -z "$1" ] || [ "$1" = 0 ]; then printf '%14s' ""; return; fi
  local p; p=$(printf '%010d' "$1"); echo "(${p:0:3}) ${p:3:3}-${p:6:4}"
}

# Waits until the run is over: neither the dialog nor the counters on screen.
run_done() {
  local i
  for i in $(seq 100); do
    if ! e2e_screen | grep -qE "Processed|Please choose|Building Index"; then return 0; fi
    sleep 0.1
  done
  e2e_fail "the report run did not end"
}

gone() {
  local i
  for i in $(seq 100); do
    if ! e2e_screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  e2e_fail "still on screen: $1"
}

e2e_start "$demo" env VEND_DRIVE="$demo" VEND_LPT1="$work/lpt1.out" "$BUILD_DIR/vend"
e2e_wait_for "Update Vendors"
e2e_keys Down Enter
e2e_wait_for "Report Choices"

# --- the vendor list of three tagged vendors, to disk ----------------------------------
e2e_keys Enter
e2e_wait_for "Vendor List Module"
for i in 1 2 3; do e2e_keys C-t; sleep 0.2; done
e2e_wait_for "$(printf '\xe2\x88\x9a')"
e2e_keys F5
e2e_wait_for "Print Tagged Items Only?"
e2e_keys Y Enter
e2e_wait_for "Please choose a destination for the report"
e2e_keys D Enter
e2e_keys -l "REPORT.TXT"
e2e_keys Enter Enter
run_done
out="$demo/REPORT.TXT"
[ -s "$out" ] || e2e_fail "REPORT.TXT was not written"
python3 - "$out" <<'PY' || e2e_fail "REPORT.TXT has line ends other than CR LF"
import sys
b = open(sys.argv[1], 'rb').read()
ok = all((c != 0x0A or (i > 0 and b[i-1] == 0x0D)) and (c != 0x0D or (i + 1 < len(b) and b[i+1] == 0x0A))
         for i, c in enumerate(b))
sys.exit(0 if ok else 1)
PY
# The three first vendors by code, listed in name order.
mapfile -t names < <(for c in "${codes[0]}" "${codes[1]}" "${codes[2]}"; do field "$c" 2; done | LC_ALL=C sort)
# Title and header lines aside, exactly three vendor lines.
body=$(tr -d '\r' < "$out" | sed -n '/^ ---/,$p' | tail -n +2 | grep -v '^ *$')
[ "$(printf '%s\n' "$body" | wc -l)" = 3 ] || e2e_fail "expected three vendors, got: $body"
for i in 0 1 2; do
  line=$(printf '%s\n' "$body" | sed -n "$((i + 1))p")
  case "$line" in
    " $(pad "${names[$i]}" 35) "*) ;;
    *) e2e_fail "vendor line $((i + 1)) is [$line], expected ${names[$i]}" ;;
  esac
done
e2e_keys Escape
gone "Vendor List Module"

# --- every label, to the printer on LPT1 --------------------------------------------------
e2e_keys Down Enter
e2e_wait_for "Mailing Label Module"
e2e_keys M-t
e2e_wait_for "$(printf '\xe2\x88\x9a')"
e2e_keys F5
e2e_wait_for "Print Tagged items Only?"
e2e_keys N Enter
e2e_wait_for "Please choose a destination for the report"
e2e_keys Enter
e2e_keys -l "OFFICE LASER"
e2e_keys Enter Enter Enter
run_done
[ -s "$work/lpt1.out" ] || e2e_fail "nothing reached LPT1"
labels=$(tr -d '\r' < "$work/lpt1.out")
n=0
prev=0
for c in "${codes[@]}"; do
  name=$(field "$c" 2)
  at=$(printf '%s\n' "$labels" | grep -nF -- "  $(pad "$name" 35)" | head -1 | cut -d: -f1)
  [ -n "$at" ] || e2e_fail "no label for $c ($name)"
  [ "$at" -gt "$prev" ] || e2e_fail "the label of $c is out of code order"
  prev=$at
  n=$((n + 1))
done
e2e_keys Escape
gone "Mailing Label Module"
e2e_keys Escape
gone "Report Choices"

# --- F5 in the terms table: the terms code list to disk ----------------------------------
# The first vendor's form, on to its terms field, a code that is not on file: the terms
# table opens, and F5 there prints the list.
e2e_keys U Enter
e2e_wait_for "Vendor Maintenance Table"
e2e_keys Enter
e2e_wait_for "V E N D O R  F I L E"
for i in $(seq 18); do e2e_keys Enter; sleep 0.05; done
e2e_keys C-End
e2e_keys -l "Z"
e2e_keys Enter
e2e_wait_for "Terms Table"
e2e_keys F5
e2e_wait_for "Please choose a destination for the report"
e2e_keys D Enter
e2e_keys -l "TERMS.TXT"
e2e_keys Enter Enter
run_done
terms="$demo/TERMS.TXT"
[ -s "$terms" ] || e2e_fail "TERMS.TXT was not written"
tr -d '\r' < "$terms" | grep -qF "T e r m s     C o d e s" || e2e_fail "no title in TERMS.TXT"
tr -d '\r' < "$terms" | grep -qF "PAGE   1" || e2e_fail "no page footer in TERMS.TXT"
tcsv="$SOURCE_DIR/demo/NETCODE.csv"
while IFS=, read -r tcode ttext tdays; do
  tr -d '\r' < "$terms" | grep -qF "$(printf '%18s%-2s%8s%-20s' "" "$tcode" "" "$ttext")" ||
    e2e_fail "terms code $tcode is not listed"
done < <(tail -n +2 "$tcsv")
e2e_keys Escape
gone "Terms Table"
echo "PASS: reports ($n labels)"
