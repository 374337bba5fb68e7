#!/usr/bin/env bash
# What a new clerk meets first, in a real terminal on the demo data: a setting the program
# cannot read stops it at once with exit code 1 and a line saying why; Del, Esc, Enter on a
# vendor leaves it in the file; after kill -9 of the program the shell reads keys as before.
#   bash new_clerk.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
e2e_demo "$work/demo"

# A switch that is no switch value ends the program before it takes the screen.
e2e_start "$work/demo" env VEND_DRIVE="$work/demo" VEND_LOGON_ENABLED=maybe "$BUILD_DIR/vend"
status=$(e2e_wait_exit 5)
[ "$status" = 1 ] || e2e_fail "a bad setting: exit status $status, not 1"
# One line, wrapped by the 80 columns of the terminal.
e2e_screen | tr -d '\n' | grep -qF 'vend: VEND_LOGON_ENABLED="maybe": LOGON_ENABLED takes 1 or 0 (also yes/no, on/off, true/false)' ||
  e2e_fail "the line naming the setting, its value and what it takes"
e2e_stop

# "yes" is a switch value: the logon is on, and asks for a name.
e2e_start "$work/demo" env VEND_DRIVE="$work/demo" VEND_LOGON_ENABLED=yes "$BUILD_DIR/vend"
e2e_wait_for "Name"
e2e_stop

# No vendor is lost to a reflex key: Del, Esc, Enter on a vendor leaves it in the file.
first=$(tail -n +2 "$SOURCE_DIR/demo/VENDORS.csv" | cut -d, -f1 | LC_ALL=C sort | head -1)
count() { "$BUILD_DIR/vendfile" export "$work/demo/MENU/DATA/VENDORS.DAT" | tail -n +2 | wc -l; }
vendors=$(count)
e2e_start "$work/demo" env VEND_DRIVE="$work/demo" "$BUILD_DIR/vend"
e2e_wait_for "Update Vendors"
e2e_keys Enter
e2e_wait_for "Vendor Maintenance Table"
e2e_keys DC
e2e_wait_for "Press Enter to Delete"
e2e_keys Escape
e2e_wait_for "Vendor Maintenance Table"
e2e_keys Enter
e2e_wait_for "Record will be Changed"
e2e_keys Escape
e2e_wait_for "Vendor Maintenance Table"
e2e_keys Escape
e2e_wait_for "Update Vendors"
e2e_keys Escape
status=$(e2e_wait_exit 5)
[ "$status" = 0 ] || e2e_fail "vend ended with $status"
e2e_stop
[ "$(count)" = "$vendors" ] || e2e_fail "a vendor was deleted by Del, Esc, Enter"
exported=$("$BUILD_DIR/vendfile" export "$work/demo/MENU/DATA/VENDORS.DAT")
grep -q "^$first," <<<"$exported" || e2e_fail "vendor $first is gone"

# kill -9 of the program: the shell it was started from is back on the main screen, with
# the normal keypad, and reads keys as before (Ctrl-C interrupts again).
e2e_start "$work/demo" env PS1='$ ' bash --norc --noprofile
e2e_wait_for '$'
e2e_keys "VEND_DRIVE='$work/demo' '$BUILD_DIR/vend'" Enter
e2e_wait_for "Update Vendors"
[ "$(e2e_tmux display -p -t e2e '#{alternate_on}')" = 1 ] || e2e_fail "vend is not on the alternate screen"
# The program is the vend process whose parent is vend (its guardian), below the pane.
program=$(e2e_program_pid)
[ -n "$program" ] || e2e_fail "no program process below the shell"
kill -9 "$program"
e2e_wait_for "ended by signal 9"
[ "$(e2e_tmux display -p -t e2e '#{alternate_on}')" = 0 ] || e2e_fail "left on the alternate screen"
[ "$(e2e_tmux display -p -t e2e '#{keypad_flag}')" = 0 ] || e2e_fail "left with the application keypad"
e2e_keys "echo typed-\$((40+2))" Enter
e2e_wait_for "typed-42"
e2e_keys "sleep 30; echo slept" Enter
sleep 0.5
e2e_keys C-c
e2e_keys "echo after-\$((1+1))" Enter
e2e_wait_for "after-2"
e2e_screen | grep -q "^slept" && e2e_fail "Ctrl-C did not interrupt the shell"
e2e_stop

echo "new_clerk: ok"
