# Keys end to end: a real tmux terminal sends every key of the key table that tmux can
# deliver; vendkeys logs the codes the terminal backend decodes; they must be the codes of
# the table. Also checks that the terminal is put back (screen, keypad, wrap, cursor and
# the terminal settings) after a normal end and after SIGTERM, and the small-terminal notice.
#   bash keys_tmux.sh BUILD_DIR SOURCE_DIR
set -u
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/private.sh"
BUILD_DIR=${1:?build directory}
BIN="$BUILD_DIR/vendkeys"
[ -x "$BIN" ] || { echo "FAIL: $BIN is missing (build the vendkeys target)" >&2; exit 1; }

WORK=$(mktemp -d)
SOCKET="vend-keys-$$-$RANDOM"
STARTS=0
cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/vend-keys-$$-"*
  rm -rf "$WORK"
}
trap cleanup EXIT

# Extended keys must be on before the first pane starts, so they go into the config file.
cat > "$WORK/tmux.conf" <<'EOF'
set -s extended-keys always
set -s escape-time 0
set -g status off
set -g default-terminal tmux-256color
EOF
t() { tmux -L "$SOCKET" -f "$WORK/tmux.conf" "$@"; }

fail() {
  echo "FAIL: $*" >&2
  t capture-pane -p -t keys 2>/dev/null | sed 's/^/  | /' >&2 || true
  exit 1
}

# Waits until FILE has at least N lines matching PATTERN.
wait_lines() {
  local file=$1 pattern=$2 n=$3 i=0
  while [ "$i" -lt 50 ]; do
    [ -f "$file" ] && [ "$(grep -c -- "$pattern" "$file")" -ge "$n" ] && return 0
    sleep 0.05
    i=$((i + 1))
  done
  return 1
}

# Starts vendkeys in a fresh pane; the pane records the terminal settings before and after.
start() {
  local log=$1
  shift
  rm -f "$log" "$WORK/stty.before" "$WORK/stty.after" "$WORK/pid"
  # A new server for each start: a server just told to stop may still hold its socket.
  t kill-server 2>/dev/null || true
  STARTS=$((STARTS + 1))
  SOCKET="vend-keys-$$-$RANDOM-$STARTS"
  t new-session -d -s keys -x 80 -y 25 \
    "stty -g > '$WORK/stty.before'; sh -c 'echo \$\$ > \"$WORK/pid\"; exec env LC_ALL=C.UTF-8 \"$BIN\" \"$log\" $*'; stty -g > '$WORK/stty.after'; sleep 60"
  wait_lines "$log" '^READY' 1 || fail "vendkeys did not start"
}

flags() { t display -p -t keys '#{alternate_on} #{keypad_flag} #{wrap_flag} #{cursor_flag}'; }

check_restored() {
  local what=$1 i=0
  while [ ! -s "$WORK/stty.after" ] && [ "$i" -lt 50 ]; do sleep 0.05; i=$((i + 1)); done
  [ -s "$WORK/stty.after" ] || fail "$what: vendkeys did not end"
  cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "$what: terminal settings not restored"
  [ "$(flags)" = "0 0 1 1" ] || fail "$what: screen modes not restored: alternate keypad wrap cursor = $(flags)"
}

# tmux key name, then the expected code. Left out because tmux 3.3 cannot send them:
# Ctrl-M, Ctrl-I, Ctrl-H and Ctrl-[ (sent as Enter, Tab, Backspace and Esc), Shift with the
# keypad minus and plus and Ctrl with keypad * (tmux sends numbers of its own). Ctrl-J comes
# as a line feed, which is Enter (the keypad's Enter in alacritty).
CASES=(
  "a 0x0061" "z 0x007A" "A 0x0041" "0 0x0030" "~ 0x007E" "Space 0x0020"
  "Escape 0x0100" "Enter 0x0101" "BSpace 0x0102" "Tab 0x0103" "KP* 0x0104" "Home 0x0105"
  "Up 0x0106" "PPage 0x0107" "KP- 0x0108" "Left 0x0109" "Right 0x010A" "KP+ 0x010B"
  "End 0x010C" "Down 0x010D" "NPage 0x010E" "IC 0x010F" "DC 0x0110" "S-Escape 0x0111"
  "S-Enter 0x0112" "S-BSpace 0x0113" "BTab 0x0114" "C-Escape 0x0117" "C-Enter 0x0118"
  "C-BSpace 0x0119" "C-Home 0x011B" "C-PPage 0x011C" "C-Left 0x011D" "C-Right 0x011E"
  "C-End 0x011F" "C-NPage 0x0120" "S-Space 0x0121" "C-Space 0x0122"
  "KPEnter 0x0101" "KP/ 0x002F" "KP5 0x0035"
  "C-\\ 0x025C" "C-] 0x025D" "C-2 0x0232" "C-6 0x0236" "C-- 0x022D"
  "M-- 0x042D" "M-= 0x043D"
  "M-m 0x024D" "M-Enter 0x0118" "M-Escape 0x0111" "M-BSpace 0x0119" "M-PPage 0x011C"
  "M-NPage 0x0120"
)
CASES+=("C-j 0x0101")
for c in a b c d e f g k l n o p q r s t u v w x y z; do
  up=$(printf '%s' "$c" | tr a-z A-Z)
  CASES+=("C-$c $(printf '0x02%02X' "'$up")")
done
for c in a b c d e f g h i j k l n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9; do
  up=$(printf '%s' "$c" | tr a-z A-Z)
  CASES+=("M-$c $(printf '0x04%02X' "'$up")")
done
for n in 1 2 3 4 5 6 7 8 9 10 11 12; do
  CASES+=("F$n $(printf '0x08%02X' "$n")" "C-F$n $(printf '0x0A%02X' "$n")"
          "M-F$n $(printf '0x0C%02X' "$n")" "S-F$n $(printf '0x0E%02X' "$n")")
done

LOG="$WORK/keys.log"
start "$LOG" --count "$((${#CASES[@]} + 1))"
t capture-pane -p -t keys | grep -q "Key codes" || fail "the key screen is not shown"
[ "$(flags)" = "1 1 0 0" ] || fail "screen modes at start: alternate keypad wrap cursor = $(flags)"

: > "$WORK/results"
n=0
record() {  # key name, expected code: compares with the code logged for that key
  local name=$1 code=$2 got
  n=$((n + 1))
  # One key at a time, so that an Esc is never taken together with the next key.
  if wait_lines "$LOG" '^KEY' "$n"; then
    got=$(grep '^KEY' "$LOG" | sed -n "${n}p" | awk '{print $2}')
  else
    got="nothing"
    n=$((n - 1))
  fi
  echo "$name $code $got" >> "$WORK/results"
}
for entry in "${CASES[@]}"; do
  t send-keys -t keys "${entry% *}"
  record "${entry% *}" "${entry##* }"
done
# A typed UTF-8 character comes back as its code page 437 byte.
t send-keys -t keys -l "é"
record "é" 0x0082
ended=yes
wait_lines "$LOG" '^END' 1 || ended=no

if awk '$2 != $3 {bad = 1} END {exit !bad}' "$WORK/results"; then
  echo "FAIL: keys decoded wrongly (tmux key, expected code, decoded code):" >&2
  awk '$2 != $3 {print "  " $0}' "$WORK/results" >&2
  exit 1
fi
[ "$ended" = yes ] || fail "vendkeys did not end after the last key"
check_restored "normal end"

# A fatal signal restores the terminal too.
start "$WORK/term.log"
kill -TERM "$(cat "$WORK/pid")"
check_restored "SIGTERM"

# Too small a terminal shows a notice with its size; enlarging it brings the screen back.
start "$WORK/size.log"
t resize-window -t keys -x 70 -y 20
sleep 0.3
t capture-pane -p -t keys | grep -q "needs a terminal of 80 x 25" || fail "no notice in a 70 x 20 terminal"
t capture-pane -p -t keys | grep -q "This one is 70 x 20" || fail "the notice does not give the size"
t resize-window -t keys -x 90 -y 27
sleep 0.3
screen=$(t capture-pane -p -t keys)
echo "$screen" | grep -q "Key codes" || fail "the screen did not come back after the resize"
# Centred: one blank row above the title row, which starts five columns in.
[ "$(echo "$screen" | sed -n 2p | cut -c1-5)" = "     " ] || fail "the grid is not centred in 90 x 27"
echo "$screen" | sed -n 2p | grep -q "Key codes" || fail "the grid is not centred in 90 x 27"
t send-keys -t keys C-q C-q
check_restored "end after a resize"

echo "ok: ${#CASES[@]} keys decoded as expected, terminal restored"
