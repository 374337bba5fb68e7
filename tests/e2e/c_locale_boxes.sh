#!/usr/bin/env bash
# The program in the C locale, in tmux, as a user sees it: its boxes go through the
# terminal's line-drawing set, so a tmux client on a UTF-8 terminal shows them as lines
# and corners. A second tmux server's pane runs that client; its screen is read back.
# Usage: c_locale_boxes.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
e2e_demo "$work/demo"
work=$work/demo

E2E_LOCALE=C e2e_start "$work" "$BUILD_DIR/vend"
e2e_wait_for "Vendor Maintenance"
# In the program's own pane the box cells are line-drawing letters between SO and SI.
e2e_tmux capture-pane -t e2e -p -e | grep -qF $'\x0elqqqqqqqqqqqqqqqqqqqqqqqqqk' \
  || e2e_fail "the main menu box is not drawn with the line-drawing set"

VIEWER="vend-e2e-view-$$-$RANDOM"
view() { tmux -L "$VIEWER" -f "$E2E_CONF" "$@"; }
stop_viewer() { view kill-server 2>/dev/null || true; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$VIEWER"; }
trap 'stop_viewer; e2e_cleanup' EXIT
view new-session -d -s view -x 80 -y 25 \
  "env LC_ALL=C.UTF-8 TERM=tmux-256color tmux -L $E2E_SOCKET attach -t e2e"
seen() {  # waits until the viewer's screen holds TEXT
  local i=0
  until view capture-pane -t view -p | grep -qF -- "$1"; do
    i=$((i + 1))
    if [ "$i" -ge 50 ]; then
      view capture-pane -t view -p >&2
      e2e_fail "the viewer does not show: $1"
    fi
    sleep 0.1
  done
}
seen "┌─────────────────────────┐"
seen "│   Vendor Maintenance    │"
seen "├─────────────────────────┤"
seen "└─────────────────────────┘"
e2e_keys Enter
seen "┌───────────── [  Vendor Maintenance Table  ] ─────────────┐"
seen "│ ├────────────┤  ┌────────[ Billing Address ]──────────┐  │"
seen "└──────────────────────────────────────────────────────────┘"
e2e_keys Escape
e2e_wait_for "Update Vendors"
e2e_keys Escape
status=$(e2e_wait_exit 5) || e2e_fail "Esc did not end the program"
[ "$status" = 0 ] || e2e_fail "the program ended with exit code $status"
echo "C locale boxes: ok"
