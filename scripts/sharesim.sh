#!/usr/bin/env bash
# Serves a folder as a simulated file share (tools/sharesim): each request answered after a
# set delay, nothing cached on the client, byte-range locks kept per open, requests counted.
#
#   scripts/sharesim.sh mount BACKING MOUNTPOINT [DELAY_MS]   serve in the background
#   scripts/sharesim.sh unmount MOUNTPOINT
#   scripts/sharesim.sh ctl MOUNTPOINT ORDER...               stats, reset, delay MS,
#                                                             fail N [KIND|any [ERRNO [SKIP]]], stall N MS [KIND],
#                                                             down, up, clear
#   scripts/sharesim.sh run BACKING MOUNTPOINT DELAY_MS COMMAND...
#        mounts, runs COMMAND (with SHARE set to the mount point), prints the requests it
#        cost, and unmounts, also when COMMAND fails or is interrupted.
#
# The simulator is taken from the build folder (VEND_BUILD_DIR, default build/).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEND_BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$here/$build" ;; esac
sim="$build/sharesim"

usage() { sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
socket_of() { local m; m="$(cd "$1" && pwd)"; echo "${m%/}.sharesim-orders"; }
log_of() { local m; m="$(cd "$1" && pwd)"; echo "${m%/}.sharesim-log"; }

is_mounted() { mountpoint -q "$1" 2>/dev/null; }

do_mount() {
  local backing="$1" mnt="$2" delay="${3:-0}"
  [ -x "$sim" ] || { echo "sharesim.sh: no simulator at $sim (is libfuse3-dev installed?" \
                          "run scripts/install-deps.sh and build)" >&2; exit 1; }
  [ -e /dev/fuse ] || { echo "sharesim.sh: FUSE cannot mount here: no /dev/fuse" >&2; exit 1; }
  mkdir -p "$backing" "$mnt"
  local sock log
  sock="$(socket_of "$mnt")"
  log="$(log_of "$mnt")"
  nohup "$sim" --delay-ms "$delay" --socket "$sock" "$backing" "$mnt" >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 1 500); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "sharesim.sh: FUSE cannot mount here: $(cat "$log")" >&2
      exit 1
    fi
    if is_mounted "$mnt" && "$sim" --ctl "$sock" stats >/dev/null 2>&1; then
      "$sim" --ctl "$sock" reset >/dev/null
      echo "sharesim.sh: $backing served at $mnt, $delay ms per request (pid $pid)"
      return 0
    fi
    sleep 0.02
  done
  echo "sharesim.sh: the share did not come up: $(cat "$log")" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}

do_unmount() {
  local mnt="$1" sock
  sock="$(socket_of "$mnt")"
  "$sim" --ctl "$sock" clear >/dev/null 2>&1 || true
  "$sim" --ctl "$sock" delay 0 >/dev/null 2>&1 || true
  if is_mounted "$mnt"; then
    fusermount3 -u "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || fusermount3 -u -z "$mnt"
  fi
  # The simulator ends by itself once unmounted.
  for _ in $(seq 1 250); do [ -S "$sock" ] || break; sleep 0.02; done
  rm -f "$sock" "$(log_of "$mnt")"
}

[ $# -ge 1 ] || usage
cmd="$1"; shift
case "$cmd" in
  mount) [ $# -ge 2 ] || usage; do_mount "$@" ;;
  unmount|umount) [ $# -eq 1 ] || usage; do_unmount "$1" ;;
  ctl) [ $# -ge 2 ] || usage; mnt="$1"; shift; exec "$sim" --ctl "$(socket_of "$mnt")" "$@" ;;
  run)
    [ $# -ge 4 ] || usage
    backing="$1" mnt="$2" delay="$3"; shift 3
    do_mount "$backing" "$mnt" "$delay"
    trap 'do_unmount "$mnt"' EXIT
    trap 'exit 130' INT TERM
    rc=0
    SHARE="$(cd "$mnt" && pwd)" "$@" || rc=$?
    echo "sharesim.sh: requests: $("$sim" --ctl "$(socket_of "$mnt")" stats | tr '\n' ' ')"
    exit "$rc"
    ;;
  *) usage ;;
esac
