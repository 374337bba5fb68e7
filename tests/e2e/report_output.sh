#!/usr/bin/env bash
# Where a report goes when its way is blocked, in a real terminal, as a clerk meets it: the
# vendor list printed to a printer whose port is a file in a missing folder (the message
# names the port and the reason, the job is kept in a .JOB file, nothing goes to PRN.PRN);
# printed to a printer whose port is a command that never ends (the message line says the
# program waits, Esc and Yes stop waiting, the command is gone, the job kept); and saved to
# disk as vend.conf (refused, the settings file untouched) and over an existing file (the
# question names it; No keeps it).
#   bash report_output.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
demo="$work/demo"
e2e_demo "$demo"
printf 'NAME,PORT\nOFFICE LASER,LPT1\nSLOW,LPT2\n' > "$work/printers.csv"
"$BUILD_DIR/vendfile" import "$demo/PRNCTL_.DAT" "$work/printers.csv" >/dev/null
printf '# the site settings\nSHARE_MODE = M\n' > "$demo/vend.conf"
cp "$demo/vend.conf" "$work/vend.conf.before"
printf 'yesterday\r\n' > "$demo/REPORT.TXT"

gone() {
  local i
  for i in $(seq 100); do
    if ! e2e_screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  e2e_fail "still on screen: $1"
}

# From the vendor list: F5, all vendors, the dialog.
dialog() {
  e2e_keys F5
  e2e_wait_for "Print Tagged Items Only?"
  e2e_keys N Enter
  e2e_wait_for "Please choose a destination for the report"
}
# The dialog's printer stop: the name typed over the one offered, copies, confirm.
to_printer() {
  e2e_keys Enter C-End
  e2e_keys -l "$1"
  e2e_keys Enter Enter Enter
}

e2e_start "$demo" env VEND_DRIVE="$demo" VEND_LPT1="$work/missing/lpt1.out" \
  VEND_LPT2="|echo \$\$ > $work/slow.pid; exec sleep 1000" "$BUILD_DIR/vend"
e2e_wait_for "Update Vendors"
e2e_keys Down Enter
e2e_wait_for "Report Choices"
e2e_keys Enter
e2e_wait_for "Vendor List Module"

# ---- a port in a missing folder ---------------------------------------------------------
dialog
to_printer "OFFICE LASER"
e2e_wait_for "LPT1: " 20
e2e_wait_for "No such file or directory"
e2e_wait_for "Kept in LPT1-"
jobs=("$demo"/LPT1-*.JOB)
[ -f "${jobs[0]}" ] || e2e_fail "no job kept"
[ -s "${jobs[0]}" ] || e2e_fail "the job is empty"
e2e_screen | grep -F "LPT1: " | grep -qF "$(basename "${jobs[0]}")" || e2e_fail "the message does not name the job file"
[ ! -e "$demo/PRN.PRN" ] || e2e_fail "the report went to PRN.PRN"
[ ! -e "$work/missing" ] || e2e_fail "a folder was made"
e2e_keys Enter
gone "Kept in LPT1-"

# ---- a port whose command never ends, stopped with Esc -----------------------------------
dialog
to_printer "SLOW"
e2e_wait_for "Waiting for LPT2 (command)...  <Esc> to stop waiting" 20
[ -s "$work/slow.pid" ] || sleep 1
pid=$(cat "$work/slow.pid")
kill -0 "$pid" 2>/dev/null || e2e_fail "the command is not running"
e2e_keys Escape
e2e_wait_for "Stop waiting for LPT2?"
e2e_keys Enter
e2e_wait_for "you stopped waiting for the command" 10
e2e_wait_for "Kept in LPT2-"
for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$pid" 2>/dev/null || e2e_fail "the command still runs"
ls "$demo"/LPT2-*.JOB >/dev/null || e2e_fail "the job of LPT2 was not kept"
e2e_keys Enter
gone "Kept in LPT2-"

# ---- saved to disk as vend.conf, then over yesterday's report ----------------------------
dialog
e2e_keys Right Right Enter
e2e_keys -l "vend.conf"
e2e_keys Enter
e2e_wait_for "Cannot overwrite VEND.CONF"
cmp -s "$demo/vend.conf" "$work/vend.conf.before" || e2e_fail "vend.conf was changed"
e2e_keys C-End
e2e_keys -l "REPORT.TXT"
e2e_keys Enter
e2e_wait_for "REPORT.TXT exists (11 bytes, "
e2e_wait_for "Replace it?"
e2e_keys Right Enter
gone "Replace it?"
e2e_keys Escape
gone "Please choose a destination"
[ "$(cat "$demo/REPORT.TXT")" = "$(printf 'yesterday\r')" ] || e2e_fail "REPORT.TXT was replaced"
echo "PASS report_output"
