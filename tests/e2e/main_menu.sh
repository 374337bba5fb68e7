#!/usr/bin/env bash
# The main menu in a real terminal: its cells and colours at the default place, the bar
# moving with Up and Down, the free-memory figure on the status row, and Esc, F2 and
# Ctrl-Esc each ending the program with exit code 0.
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"

expect_cells() { e2e_expect_cells "$@"; }

for leave in Escape F2 C-Escape; do
  e2e_start "$work" "$BUILD_DIR/vend"
  e2e_wait_for "Vendor Maintenance"
  e2e_wait_for "K Free"
  # The menu window: 15 x 27 placed beside the initial area, so from row 2, column 1.
  # White on blue (97 on 44), the title row in bright white on red (97 on 41).
  expect_cells 1 1 27 "                           |d|d"
  expect_cells 2 1 27 "╔═════════════════════════╗|97|44"
  expect_cells 3 1 27 "║   Vendor Maintenance    ║|97|44|97|41|97|44"
  expect_cells 4 1 27 "╠═════════════════════════╣|97|44"
  expect_cells 14 1 27 "║─────────────────────────║|97|44"
  expect_cells 15 1 27 "║  ↑ ↓ Enter to Select    ║|97|44"
  expect_cells 16 1 27 "╚═════════════════════════╝|97|44"
  # The bar on the first item, then on the second after Down, and back after Up.
  expect_cells 7 7 14 "Update Vendors|30|47"
  expect_cells 10 10 7 "Reports|97|44"
  e2e_keys Down
  expect_cells 7 7 14 "Update Vendors|97|44"
  expect_cells 10 10 7 "Reports|30|47"
  e2e_keys Up
  expect_cells 7 7 14 "Update Vendors|30|47"
  # Free memory at row 25, column 68, bright white on magenta: a blank, three digits with
  # leading zeros blank, "K Free", a blank.
  got=$(e2e_cells 25 68 11)
  [[ "$got" =~ ^\ [\ 0-9]{2}[0-9]K\ Free\ \|97\|45$ ]] || e2e_fail "status line: [$got]"
  e2e_keys "$leave"
  status=$(e2e_wait_exit 5) || e2e_fail "$leave did not end the program"
  [ "$status" = 0 ] || e2e_fail "$leave ended with exit code $status"
  e2e_stop
done
echo "main menu: ok"
