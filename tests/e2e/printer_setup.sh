#!/usr/bin/env bash
# Printers in a real terminal, reached as a clerk reaches them: Reports, Vendor List, F5,
# the destination Printer with no printer on file. The empty printer table offers the add;
# a printer is added with its port and a control code typed as Ctrl-V 027; a second
# station changes it while this one changes it too and sees "Changed By Another Station!";
# then it is deleted with the question; the printer file checks out.
# Usage: printer_setup.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
vf=$BUILD_DIR/vendfile
# The demo data set is the drive; the program runs in it.
e2e_demo "$work/demo"
work=$work/demo
data=$work/MENU/DATA

# The screen of window W (0: this station, 1: the other one).
screen_of() { e2e_tmux capture-pane -t "e2e:$1" -p; }
keys_to() { local w=$1; shift; e2e_tmux send-keys -t "e2e:$w" "$@"; }
wait_in() {  # W TEXT
  local i=0
  while [ "$i" -lt 100 ]; do
    screen_of "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  screen_of "$1" >&2
  e2e_fail "window $1: timed out waiting for: $2"
}
# From the main menu to the destination dialog's printer name, and on into the printers.
to_printers() {
  local w=$1
  wait_in "$w" "Update Vendors"
  keys_to "$w" Down Enter
  wait_in "$w" "Report Choices"
  keys_to "$w" Enter
  wait_in "$w" "Vendor List Module"
  keys_to "$w" F5
  wait_in "$w" "Print Tagged Items Only?"
  keys_to "$w" N Enter
  wait_in "$w" "Please choose a destination for the report"
  keys_to "$w" Enter Enter
}

e2e_start "$work" "$BUILD_DIR/vend"
to_printers 0
wait_in 0 "This Table is empty.  Do you wish to add a record?"
keys_to 0 Enter                                     # Yes
wait_in 0 "Record will be Added"
e2e_expect_cells 1 37 9 " Printer |30|46"
e2e_expect_cells 7 54 10 "Important!|93|100"
keys_to 0 -l "Office Laser"; keys_to 0 Enter
keys_to 0 Right Enter                               # port LPT2
keys_to 0 C-v 0 2 7; keys_to 0 -l "(s10H"; keys_to 0 Enter   # 10 characters per inch
wait_in 0 "│10│←(s10H"
keys_to 0 Enter Enter Enter Enter                   # on to bold on
keys_to 0 C-v 2 7; keys_to 0 -l "E"; keys_to 0 Tab  # Ctrl-V 27 ended by E
keys_to 0 C-v 2 7; keys_to 0 -l "F"
keys_to 0 F10
wait_in 0 "Printers"
wait_in 0 "Office Laser                     LPT2"

# Both stations open the printer for a change (F10: Enter would pick it for the report);
# the other one saves first.
keys_to 0 F10
wait_in 0 "Record will be Changed"
keys_to 0 Enter Enter Tab Tab; keys_to 0 -l "mine"  # CPI 15
e2e_tmux new-window -t e2e -c "$work" "env TERM=tmux-256color LC_ALL=C.UTF-8 $BUILD_DIR/vend; sleep 30"
to_printers 1
wait_in 1 "Office Laser"
keys_to 1 F10
wait_in 1 "Record will be Changed"
keys_to 1 Enter Enter Tab; keys_to 1 -l "theirs"  # CPI 12
keys_to 1 F10
wait_in 1 "Printers"
keys_to 1 Escape
wait_in 1 "Please choose a destination for the report"

# The codes as stored, typed through Ctrl-V.
csv=$("$vf" export "$work/PRNCTL_.DAT")
for want in "Office Laser,LPT2,"$'\e'"(s10H,theirs," ","$'\e'"E,"$'\e'"F,"; do
  printf '%s\n' "$csv" | grep -qF -- "$want" || e2e_fail "stored printer lacks [$want]: $csv"
done

keys_to 0 F10
wait_in 0 "Changed By Another Station!"
screen_of 0 | grep -qF "theirs" || e2e_fail "the other station's change is not shown"
keys_to 0 F10                                       # saved again from their version
wait_in 0 "Printers"

# Delete it: the question, then Yes.
keys_to 0 DC
wait_in 0 "Press Enter to Delete"
keys_to 0 Enter
wait_in 0 "Are you sure you want to delete this record?"
keys_to 0 Enter
wait_in 0 "This Table is empty.  Do you wish to add a record?"
keys_to 0 Right Enter                               # No: the table is left without a pick
wait_in 0 "Please choose a destination for the report"
for w in 0 1; do keys_to "$w" Escape; done
sleep 0.5

csv=$("$vf" export "$work/PRNCTL_.DAT")
[ "$(printf '%s\n' "$csv" | wc -l)" -eq 1 ] || e2e_fail "the printer was not deleted: $csv"
"$vf" check "$work/PRNCTL_.DAT" >/dev/null || e2e_fail "vendfile check PRNCTL_.DAT failed"
echo "printer_setup: ok"
