#!/usr/bin/env bash
# The report viewer in a real terminal. A vendor list of the demo data sent to the screen
# from the report menu is viewed: scrolled by line, by page and by ten columns, searched,
# three rows frozen (red) while PgDn moves the rest, unfrozen, a range marked and printed
# to a disk file, which holds the marked lines with CR LF ends and no placeholders; after
# Esc the temporary report and its index are gone. Then `vend --view FILE` on a text file,
# a hangup while viewing it (the index goes too), and a file that does not exist (exit code
# 1, the message left on standard error); a hangup while a screen report is viewed leaves
# neither the report nor its index; after kill -9 the next start removes both.
#   bash viewer.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
e2e_demo "$work/demo"
demo="$work/demo"
# e2e_start sets its own exit trap: put the removal of the work folder back into it.
start() {
  e2e_start "$@"
  trap 'e2e_cleanup; rm -rf "$work"' EXIT
}

row() { e2e_screen | sed -n "${1}p"; }
# Waits until screen row N reads TEXT (from column 1, trailing blanks ignored).
expect_row() {  # N TEXT
  local i=0 got
  while :; do
    got=$(row "$1" | sed 's/ *$//')
    [ "$got" = "$2" ] && return 0
    [ "$i" -ge 50 ] && e2e_fail "row $1: expected [$2], got [$got]"
    sleep 0.1
    i=$((i + 1))
  done
}
# Line N (from 1) of the report file as the viewer shows it, columns FROM to FROM + 79.
line_of() {  # FILE N [FROM]
  python3 - "$1" "$2" "${3:-1}" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
lines = re.split(rb'\n\r*', data)
n, start = int(sys.argv[2]), int(sys.argv[3])
text = lines[n - 1] if n <= len(lines) else b''
text = re.sub(rb'[\x01-\x13]\xff{29}', b'', text).replace(b'\r', b'')
print(text[start - 1:start + 79].decode('cp437').rstrip())
PY
}

# The vendor list of every vendor sent to the screen from the main menu, up to the viewer.
screen_report() {
  start "$demo" env VEND_DRIVE="$demo" "$BUILD_DIR/vend"
  e2e_wait_for "Update Vendors"
  e2e_keys Down Enter
  e2e_wait_for "Report Choices"
  e2e_keys Enter
  e2e_wait_for "Vendor List Module"
  e2e_keys F5
  e2e_wait_for "Print Tagged Items Only?"
  e2e_keys N Enter
  e2e_wait_for "Please choose a destination"
  e2e_keys Right Enter
  e2e_wait_for "CON"
  e2e_keys Enter
  e2e_wait_for "*** Start of Report ***"
}

# ---- A vendor list sent to the screen ------------------------------------------------------
screen_report
report=$(ls "$demo"/\$TR*.TMP)
[ -f "$report" ] || e2e_fail "no temporary report"
index="$demo/\$TI${report##*\$TR}"
[ -f "$index" ] || e2e_fail "no index file $index beside the report"
expect_row 2 "$(line_of "$report" 1)"
e2e_expect_cells 25 2 16 "Rows:1-23       |30|47"
e2e_expect_cells 1 1 24 " *** Start of Report ***|30|47"

# By line, by page, by ten columns.
e2e_keys Down
e2e_expect_cells 25 2 16 "Rows:2-24       |30|47"
expect_row 2 "$(line_of "$report" 2)"
expect_row 24 "$(line_of "$report" 24)"
e2e_keys PgDn
e2e_expect_cells 25 2 16 "Rows:25-47      |30|47"
expect_row 2 "$(line_of "$report" 25)"
e2e_keys Right
e2e_expect_cells 25 19 15 "Columns:11-90  |30|47"
expect_row 2 "$(line_of "$report" 25 11)"
e2e_keys Home C-PgUp
e2e_expect_cells 25 2 16 "Rows:1-23       |30|47"

# Search: found lines become the top line; a text not there leaves the view.
e2e_keys s
e2e_wait_for " Search "
e2e_keys granite Enter
e2e_wait_for "*** Found ***"
expect_row 2 " Granite State Stationers            (603) 555-0111 Priscilla Hale"
e2e_keys s
e2e_wait_for " Search "
e2e_keys nowhere-at-all Enter
e2e_wait_for "*** Not Found ***"
expect_row 2 " Granite State Stationers            (603) 555-0111 Priscilla Hale"

# Three rows frozen: red, and kept while PgDn moves the others by 20 lines.
e2e_keys C-PgUp r
sleep 0.3
e2e_keys Down Down Enter
# (tmux gives a row's colours only where they change, so each first row of a colour.)
e2e_expect_cells 2 1 1 " |97|41"
e2e_expect_cells 5 1 2 " -|37|44"
frozen=$(row 3)
e2e_keys PgDn
# The range names the lines in the scrolling rows.
e2e_expect_cells 25 2 16 "Rows:24-43      |30|47"
[ "$(row 3)" = "$frozen" ] || e2e_fail "a frozen row moved: [$(row 3)]"
expect_row 5 "$(line_of "$report" 24)"
e2e_keys u
e2e_expect_cells 2 1 1 " |37|44"
expect_row 2 "$(line_of "$report" 21)"
expect_row 4 "$(line_of "$report" 23)"

# Marks: the top on line 6, the bottom on line 10, printed to a disk file.
e2e_keys C-PgUp t
e2e_wait_for "Mark Top Line"
e2e_keys Down Down Down Down Down Enter
e2e_wait_for "*** Top Line Marked ***"
e2e_expect_cells 25 35 18 "Marked:6-END      |30|47"
e2e_keys b
e2e_wait_for "Mark Bottom Line"
for _ in $(seq 13); do e2e_keys Up; done
e2e_keys Enter
e2e_wait_for "*** Bottom Line Marked ***"
e2e_expect_cells 25 35 18 "Marked:6-10       |30|47"
e2e_keys p
e2e_wait_for "Please choose a destination"
e2e_wait_for "Printer Disk"
e2e_keys Right Enter VLIST.TXT Enter
sleep 0.3
e2e_keys Enter
e2e_wait_for "Rows:1-23"
for _ in $(seq 50); do [ -s "$demo/VLIST.TXT" ] && break; sleep 0.1; done
python3 - "$report" "$demo/VLIST.TXT" <<'PY' || e2e_fail "the printed file is not the marked lines with CR LF ends"
import re, sys
report = open(sys.argv[1], 'rb').read()
printed = open(sys.argv[2], 'rb').read()
lines = re.split(rb'\n\r*', report)
want = b''.join(l.replace(b'\r', b'') + b'\r\n' for l in lines[5:10])
assert printed == want, (printed, want)
assert b'\xff' not in printed and b'\n\r' not in printed
PY

# Esc: the viewer ends, the temporary report and its index are gone.
e2e_keys Escape
e2e_wait_for "Vendor List Module"
for _ in $(seq 30); do [ -e "$report" ] || [ -e "$index" ] || break; sleep 0.1; done
[ ! -e "$report" ] || e2e_fail "the temporary report is still there"
[ ! -e "$index" ] || e2e_fail "the index file is still there"
e2e_stop

# A hangup while a screen report is viewed: the report and its index go with the program.
screen_report
report=$(ls "$demo"/\$TR*.TMP)
index="$demo/\$TI${report##*\$TR}"
e2e_stop
for _ in $(seq 30); do [ -e "$report" ] || [ -e "$index" ] || break; sleep 0.1; done
[ ! -e "$report" ] || e2e_fail "the temporary report outlived a hangup"
[ ! -e "$index" ] || e2e_fail "the index file outlived a hangup"

# ---- vend --view FILE ----------------------------------------------------------------------
printf 'first line of the log\nsecond line\n' > "$work/error.log"
start "$work" "$BUILD_DIR/vend" --view "$work/error.log"
e2e_wait_for "*** End of Report ***"
expect_row 2 "first line of the log"
expect_row 3 "second line"
e2e_keys F1
e2e_wait_for "View Help"
e2e_keys x
e2e_keys Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "vend --view did not end with exit code 0"
ls -A "$work" | LC_ALL=C grep -aqv -e '^demo$' -e '^error.log$' && e2e_fail "a file was left: $(ls -A "$work")"
e2e_stop

# A hangup while viewing: the index file goes with the program.
start "$work" "$BUILD_DIR/vend" --view "$work/error.log"
e2e_wait_for "*** End of Report ***"
index_files() { ls -A "$work" | LC_ALL=C grep -a -v -e '^demo$' -e '^error.log$' || true; }
[ -n "$(index_files)" ] || e2e_fail "no index file while viewing"
e2e_stop
for _ in $(seq 30); do [ -z "$(index_files)" ] && break; sleep 0.1; done
[ -z "$(index_files)" ] || e2e_fail "the index file outlived a hangup: $(index_files)"

start "$work" "$BUILD_DIR/vend" --view "$work/missing.log"
e2e_wait_for "Cannot open $work/missing.log, Error: FILE NOT FOUND"
e2e_keys Enter
[ "$(e2e_wait_exit)" = 1 ] || e2e_fail "vend --view of a missing file did not end with exit code 1"
# The message stays on standard error once the screen is restored.
e2e_wait_for "vend: Cannot open $work/missing.log, Error: FILE NOT FOUND"
# ---- work files of a killed program ------------------------------------------------------
# kill -9 while a screen report is viewed leaves the report and its index; the next start
# of the program in that directory removes them (nobody holds them any more).
e2e_stop
screen_report
report=$(ls "$demo"/\$TR*.TMP)
index="$demo/\$TI${report##*\$TR}"
[ -f "$index" ] || e2e_fail "no index beside the report"
program=$(e2e_program_pid)
[ -n "$program" ] || e2e_fail "no program process below the pane"
kill -9 "$program"
e2e_wait_exit >/dev/null
[ -f "$report" ] && [ -f "$index" ] || e2e_fail "kill -9 took the files too: nothing to test"
# A start a while later (the files of the last seconds are left to the next one).
touch -d '1 minute ago' "$report" "$index"
printf 'a line\n' > "$demo/NOTE.TXT"
e2e_stop
start "$demo" "$BUILD_DIR/vend" --view NOTE.TXT
e2e_wait_for "a line"
[ ! -e "$report" ] || e2e_fail "the killed program's screen report is still there"
[ ! -e "$index" ] || e2e_fail "the killed program's index is still there"
[ -f "$demo/NOTE.TXT.\$INDEX" ] || e2e_fail "no index NOTE.TXT.\$INDEX while viewing"
e2e_keys Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "vend --view did not end with exit code 0"
[ ! -e "$demo/NOTE.TXT.\$INDEX" ] || e2e_fail "the index outlived the viewer"
echo "PASS viewer"
