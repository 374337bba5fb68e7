# Helpers for the end-to-end tests: each test runs the real program in a private tmux server
# of its own, types as a user would and reads the screen back.
#   source "$SOURCE_DIR/tests/e2e/lib/tmux.sh"
#   e2e_start WORKDIR COMMAND...   starts COMMAND in an 80 x 25 pane (cwd WORKDIR), in the
#                                  locale E2E_LOCALE (C.UTF-8 when not set)
#   e2e_session NAME WORKDIR COMMAND...   another station: COMMAND in a session of its own;
#                                  the helpers below act on it with E2E_TARGET=NAME
#   e2e_keys KEY...                tmux send-keys
#   e2e_wait_for TEXT [SECONDS]    waits until TEXT shows on the screen
#   e2e_screen                     the screen as plain text
#   e2e_cells ROW COL COUNT        "text|fg|bg" of the cells (1-based), through grid.py
#   e2e_expect_cells ROW COL COUNT EXPECTED   waits until the cells read so, else fails
#   e2e_wait_exit [SECONDS]        waits for the program to end, prints its exit status
#   e2e_stop                       kills the server
#   e2e_cleanup                    kills it and removes the helpers' files (run at exit)
#   e2e_init BUILD_DIR SOURCE_DIR  the test's arguments: BUILD_DIR and SOURCE_DIR made
#                                  absolute, vend and vendfile checked, a work folder $work
#                                  and a temporary folder (TMPDIR) of the test's own
#                                  (removed at exit with the rest)
#   e2e_demo DIR                   the demo data set laid out in DIR
#   e2e_program_pid                the program's process below the pane (the vend whose
#                                  parent is vend, its guardian); empty when none
E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$E2E_LIB_DIR/private.sh"
E2E_SOCKET="vend-e2e-$$-$RANDOM"
E2E_STATUS_FILE=""
# tmux takes extended-keys only from a configuration read before the session starts.
E2E_CONF=$(mktemp)
cat > "$E2E_CONF" <<'CONF'
set -g extended-keys always
set -s escape-time 0
set -g status off
set -g default-terminal tmux-256color
CONF

e2e_tmux() { tmux -L "$E2E_SOCKET" -f "$E2E_CONF" "$@"; }

e2e_start() {
  local workdir=$1
  shift
  E2E_STATUS_FILE=$(mktemp)
  rm -f "$E2E_STATUS_FILE"
  local cmd
  printf -v cmd '%q ' "$@"
  e2e_tmux new-session -d -s e2e -x 80 -y 25 -c "$workdir" \
    "env TERM=tmux-256color LC_ALL=${E2E_LOCALE:-C.UTF-8} $cmd; echo \$? > $E2E_STATUS_FILE; sleep 30"
  e2e_tmux resize-window -t e2e -x 80 -y 25 2>/dev/null || true
  trap e2e_cleanup EXIT
}

e2e_session() {
  local name=$1 workdir=$2
  shift 2
  local cmd
  printf -v cmd '%q ' "$@"
  e2e_tmux new-session -d -s "$name" -x 80 -y 25 -c "$workdir" "env TERM=tmux-256color LC_ALL=${E2E_LOCALE:-C.UTF-8} $cmd; sleep 30"
  e2e_tmux resize-window -t "$name" -x 80 -y 25 2>/dev/null || true
}

e2e_keys() { e2e_tmux send-keys -t "${E2E_TARGET:-e2e}" "$@" || echo "send-keys failed: $*" >&2; }

e2e_screen() { e2e_tmux capture-pane -t "${E2E_TARGET:-e2e}" -p; }

e2e_wait_for() {
  local text=$1 limit=${2:-10} i=0
  while [ "$i" -lt $((limit * 10)) ]; do
    if e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  echo "timed out waiting for: $text" >&2
  e2e_screen >&2
  return 1
}

e2e_cells() {
  e2e_tmux capture-pane -t "${E2E_TARGET:-e2e}" -p -e | python3 "$E2E_LIB_DIR/grid.py" "$@"
}

# Waits until the cells read EXPECTED (tmux shows the program's output with some delay).
e2e_expect_cells() {  # ROW COL COUNT EXPECTED [SECONDS]
  local got i=0 limit=${5:-5}
  while :; do
    got=$(e2e_cells "$1" "$2" "$3")
    [ "$got" = "$4" ] && return 0
    [ "$i" -ge $((limit * 10)) ] && e2e_fail "row $1 col $2: expected [$4], got [$got]"
    sleep 0.1
    i=$((i + 1))
  done
}

e2e_wait_exit() {
  local limit=${1:-10} i=0
  while [ "$i" -lt $((limit * 10)) ]; do
    if [ -s "$E2E_STATUS_FILE" ]; then cat "$E2E_STATUS_FILE"; return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  echo "timeout"
  return 1
}

e2e_stop() {
  e2e_tmux kill-server 2>/dev/null || true
  [ -n "$E2E_STATUS_FILE" ] && rm -f "$E2E_STATUS_FILE"
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCKET"
}

# Stops the server and removes what the helpers made (run at exit).
e2e_cleanup() {
  e2e_stop
  rm -f "$E2E_CONF"
  if [ -n "${E2E_WORK:-}" ]; then rm -rf "$E2E_WORK"; fi
  if [ -n "${E2E_TMP:-}" ]; then rm -rf "$E2E_TMP"; fi
}

e2e_init() {
  BUILD_DIR=$(cd "$1" && pwd)
  SOURCE_DIR=$(cd "$2" && pwd)
  for prog in vend vendfile; do
    [ -x "$BUILD_DIR/$prog" ] || { echo "FAIL: $BUILD_DIR/$prog is missing (build it first)" >&2; exit 1; }
  done
  work=$(mktemp -d)
  E2E_WORK=$work
  # What the program puts in the temporary folder stays the test's own too.
  E2E_TMP=$(mktemp -d)
  export TMPDIR=$E2E_TMP
  trap e2e_cleanup EXIT
}

e2e_program_pid() {
  local pid program=""
  pid=$(e2e_tmux display -p -t e2e '#{pane_pid}')
  while [ -n "$pid" ]; do
    [ "$(ps -o comm= -p "$pid")" = vend ] &&
      [ "$(ps -o comm= -p "$(ps -o ppid= -p "$pid" | tr -d ' ')")" = vend ] && program=$pid
    pid=$(pgrep -P "$pid" | head -1 || true)
  done
  echo "$program"
}

e2e_demo() { VENDFILE="$BUILD_DIR/vendfile" bash "$SOURCE_DIR/scripts/make-demo.sh" "$1" >/dev/null; }

e2e_fail() {
  echo "FAIL: $*" >&2
  e2e_screen >&2 || true
  exit 1
}
