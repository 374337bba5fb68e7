#!/usr/bin/env bash
# The logon in a real terminal: wrong passwords wait longer each time and are logged by
# name, never by password; the files the logon makes are closed to others; a pass key
# handed over in the environment or on standard input logs on once.
#   bash logon.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
e2e_demo "$work/demo"
demo=$work/demo
vf=$BUILD_DIR/vendfile
export VEND_OWNER_PASSWORD=SITEWORD
printf 'SEQNO,LNAME,FNAME,PASSWORD\n3,Doe,Pat,sesame\n' >"$work/users.csv"
(cd "$demo" && "$vf" import USER_.DAT "$work/users.csv" >/dev/null)
printf 'KEYNO,USERNO\n12345678,3\n22223333,3\n' >"$work/keys.csv"
(cd "$demo" && "$vf" import PASS_.DAT "$work/keys.csv" >/dev/null)
# Keys typed while the logon waits are thrown away: the next is typed once it is over.
wait_gone() {
  local i=0
  while e2e_screen | grep -qF -- "$1"; do
    [ "$i" -ge 100 ] && e2e_fail "still showing: $1"
    sleep 0.1
    i=$((i + 1))
  done
}
logon=(env VEND_DRIVE="$demo" VEND_LOGON_ENABLED=1 VEND_OWNER_PASSWORD=SITEWORD "$BUILD_DIR/vend")

# Two wrong passwords, then the right one.
e2e_start "$demo" "${logon[@]}"
e2e_wait_for "Name"
e2e_keys "Pat Doe" Enter
e2e_keys "guess" Enter
e2e_wait_for "Wrong logon: please wait 1 second"
wait_gone "please wait"
e2e_keys "letmein" Enter
e2e_wait_for "Wrong logon: please wait 2 seconds" 5
wait_gone "please wait"
e2e_keys "sesame" Enter
e2e_wait_for "Update Vendors" 10
e2e_keys Escape
status=$(e2e_wait_exit 5)
[ "$status" = 0 ] || e2e_fail "vend ended with $status"
e2e_stop
[ "$(grep -c 'WRONG PASSWORD: Pat Doe' "$demo/ERROR.LOG")" = 2 ] || e2e_fail "ERROR.LOG: $(cat -v "$demo/ERROR.LOG")"
grep -qiE 'guess|letmein|sesame' "$demo/ERROR.LOG" && e2e_fail "a password in ERROR.LOG"
for f in "$demo"/LOCKOUT_.* "$demo"/USER_.*; do
  [ "$(stat -c %a "$f")" = 660 ] || e2e_fail "$(basename "$f") has mode $(stat -c %a "$f"), not 660"
done

# A pass key in the environment: no logon window, and the key is used up.
keys_left() { (cd "$demo" && echo SITEWORD | "$vf" export --owner-password-stdin PASS_.DAT | tail -n +2 | cut -d, -f1); }
e2e_start "$demo" env VEND_PASS_KEY=12345678 "${logon[@]}"
e2e_wait_for "Update Vendors"
e2e_screen | grep -qF "Name" && e2e_fail "the logon window showed with a pass key"
e2e_keys Escape
[ "$(e2e_wait_exit 5)" = 0 ] || e2e_fail "vend with VEND_PASS_KEY did not end with 0"
e2e_stop
[ "$(keys_left)" = 22223333 ] || e2e_fail "the keys left: $(keys_left)"

# A pass key on standard input, the terminal taken up again for the keys.
e2e_start "$demo" bash -c "printf '22223333\n' | $(printf '%q ' "${logon[@]}") '#P-'"
e2e_wait_for "Update Vendors"
e2e_keys Down
e2e_keys Up Escape
[ "$(e2e_wait_exit 5)" = 0 ] || e2e_fail "vend with #P- did not end with 0"
e2e_stop
[ -z "$(keys_left)" ] || e2e_fail "a key used stays: $(keys_left)"
echo "logon: all checks passed"
