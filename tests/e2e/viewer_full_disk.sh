#!/usr/bin/env bash
# The report viewer on a full disk, in a real terminal: the current directory is a tmpfs of
# 64 KiB (where the machine lets the test mount one: root, and mount(8) allowed; otherwise
# the test says so and passes), so the line index of a file of 300,000 lines cannot be
# written beyond its first blocks. Ctrl-PgDn still shows the file's true last lines, the
# message line says the index could not be written, and the top comes back.
#   bash viewer_full_disk.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
small="$work/small"
mkdir -p "$small"
if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=64k tmpfs "$small" 2>/dev/null; then
  echo "SKIP viewer_full_disk: no small tmpfs can be mounted here"
  exit 0
fi
# The tmpfs is let go once the program and tmux are gone.
unmount() {
  E2E_WORK="" e2e_cleanup
  local i
  for i in $(seq 20); do umount "$small" 2>/dev/null && break; sleep 0.1; done
  # What tmux left behind in the folder lets it go later.
  mountpoint -q "$small" && umount -l "$small"
  rm -rf "$work"
}
trap unmount EXIT
seq -f "report line %.0f" 1 300000 > "$work/big.txt"
e2e_start "$small" "$BUILD_DIR/vend" --view "$work/big.txt"
trap unmount EXIT
e2e_wait_for "*** Start of Report ***"
e2e_keys C-PgDn
e2e_wait_for "report line 300000" 20
e2e_wait_for "Line index not written (No space left on device): reading on without it"
e2e_screen | grep -q "End of Report" && e2e_fail "a false end"
e2e_keys C-PgUp
e2e_wait_for "report line 1"
e2e_keys Up PgDn
e2e_wait_for "report line 24"
e2e_keys Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "vend --view did not end with exit code 0"
[ -z "$(ls -A "$small")" ] || e2e_fail "a work file was left: $(ls -A "$small")"
echo "PASS viewer_full_disk"
