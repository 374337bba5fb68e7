#!/usr/bin/env bash
# Two stations in real terminals on a data folder served by the share simulator (every
# request answered after 1 ms, nothing cached on the client, the locks kept per open): a
# phone number saved on one shows on the other's next key. Then the share fails every read:
# the next key gets the error box, with the error and the step, and the program ends; the
# files are sound, and the station starts again and works once the share is back. A share
# that keeps no locks is said at once. Where FUSE cannot mount, the test says so and passes.
#   bash share_stations.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
sharesim() { VEND_BUILD_DIR=$BUILD_DIR bash "$SOURCE_DIR/scripts/sharesim.sh" "$@"; }
server=$work/server
share=$work/share
e2e_demo "$server"
if ! sharesim mount "$server" "$share" 1 >/dev/null 2>"$work/mount.err"; then
  echo "SKIP share_stations: $(cat "$work/mount.err")"
  exit 0
fi
# The programs end first (they hold files on the share), then the share goes.
unmount() {
  E2E_WORK="" e2e_cleanup
  sharesim unmount "$share" || true
  rm -rf "$work"
}
trap unmount EXIT
ctl() { sharesim ctl "$share" "$@" >/dev/null; }

first=$("$BUILD_DIR/vendfile" export "$server/MENU/DATA/VENDORS.DAT" | tail -n +2 | cut -d, -f1 |
        LC_ALL=C sort | head -1)
e2e_start "$share" env VEND_DRIVE="$share" "$BUILD_DIR/vend"
trap unmount EXIT
e2e_session two "$share" env VEND_DRIVE="$share" "$BUILD_DIR/vend"
for station in e2e two; do
  E2E_TARGET=$station e2e_wait_for "Vendor Maintenance"
  E2E_TARGET=$station e2e_keys Enter
  E2E_TARGET=$station e2e_wait_for "$first"
done

# The second station changes the first vendor's phone and saves.
export E2E_TARGET=two
e2e_keys Enter
e2e_wait_for "Record will be Changed"
for _ in 1 2 3 4 5 6 7; do e2e_keys Enter; done
e2e_keys C-End
e2e_keys -l 3125550777
e2e_wait_for "Phone1:(312) 555-0777"
e2e_keys F10
e2e_wait_for "Vendor Maintenance Table"
e2e_wait_for "Phone: (312) 555-0777"

# The first one sees it at its next key.
export E2E_TARGET=e2e
e2e_keys Down Up
e2e_wait_for "Phone: (312) 555-0777"

# Every read fails: the error box, then a key ends the program.
ctl fail 1000000 read
e2e_keys PgDn
e2e_wait_for "INVALID DATA FILE"
e2e_wait_for "VEND11/"
ctl clear
e2e_keys Enter
[ "$(e2e_wait_exit)" = 1 ] || e2e_fail "the error box did not end the program with exit code 1"
"$BUILD_DIR/vendfile" check "$server/MENU/DATA/VENDORS.DAT" >/dev/null ||
  e2e_fail "VENDORS.DAT is not sound after the failed reads"

# The share is back: the second station went on all along; the first starts again.
E2E_TARGET=two e2e_keys PgDn PgUp
E2E_TARGET=two e2e_wait_for "Phone: (312) 555-0777"
e2e_tmux kill-session -t e2e
e2e_start "$share" env VEND_DRIVE="$share" "$BUILD_DIR/vend"
trap unmount EXIT
e2e_wait_for "Vendor Maintenance"
e2e_keys Enter
e2e_wait_for "Phone: (312) 555-0777"

# A share that keeps no byte-range locks at all is said at the next key, not after a wait.
ctl fail 1000000 lock ENOLCK
e2e_keys PgDn
e2e_wait_for "NETWORK REQUEST NOT SUPPORTED" 5
ctl clear
echo "share_stations: ok"
