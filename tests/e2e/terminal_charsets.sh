#!/usr/bin/env bash
# What reaches the terminal, through a pseudo-terminal of 25 x 80, for the locale's
# character set and for what TERM says: the main menu and the vendor table are shown, then
# the program is left with Esc.
#   - LC_ALL=C: no byte above 0x7F; the boxes go through the line-drawing set and only
#     line-drawing letters stand between its switches.
#   - a UTF-8 locale: xterm's start sequence as ever, the boxes as UTF-8, no line-drawing
#     set; SCREEN_CHARSET=utf-8 in the C locale gives the same bytes.
#   - SCREEN_CHARSET=latin1: a vendor named with a typed Latin-1 é (0xE9) shows it as that
#     one byte and is stored with the code page 437 é (0x82).
#   - TERM=linux: only sequences the Linux console knows; TERM that terminfo does not know:
#     a note and the xterm set.
# Usage: terminal_charsets.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
e2e_demo "$work/demo"
drive=$work/demo
run="python3 $SOURCE_DIR/tests/e2e/lib/pty_run.py"

# Main menu, vendor table, back, out.
tour=(--step "wait=K Free" --step 'send=\r' --step "wait=Maintenance Table" --step 'sleep=0.5'
      --step 'send=\x1b' --step 'sleep=0.5' --step 'send=\x1b')
show() {  # OUT ENV... : runs vend with the tour; the exit code must be 0
  local out=$1
  shift
  local envs=()
  for e in "$@"; do envs+=(--env "$e"); done
  (cd "$drive" && $run "$out" --env VEND_DRIVE="$drive" "${envs[@]}" "${tour[@]}" -- "$BUILD_DIR/vend") \
    || e2e_fail "vend with $* ended with exit code $?"
}
check() {  # PYTHON-CODE FILE...: the code sees the files' bytes as out[0], out[1] ...
  local code=$1
  shift
  python3 - "$@" <<PY || e2e_fail "check failed: $code"
import re, sys
out = [open(p, "rb").read() for p in sys.argv[1:]]
$code
PY
}

# --- the C locale -------------------------------------------------------------------------
show "$work/c.out" TERM=xterm-256color LC_ALL=C
check '
d = out[0]
high = [b for b in d if b > 0x7F]
assert not high, "%d bytes above 0x7F" % len(high)
runs = re.findall(rb"\x1b\(0(.*?)\x1b\(B", d, re.S)
assert len(runs) > 40, "boxes through the line-drawing set: %d runs" % len(runs)
assert all(re.fullmatch(rb"[lqkxmjtuvwn]+", r) for r in runs), [r for r in runs if not re.fullmatch(rb"[lqkxmjtuvwn]+", r)][:3]
assert b"\x1b(0lqqqqqqqqqqqqqqqqqqqqqqqqqk\x1b(B" in d, "the main menu box"
assert b"Vendor Maintenance Table" in d
' "$work/c.out"

# --- a UTF-8 locale, and SCREEN_CHARSET=utf-8 in the C locale -----------------------------
show "$work/utf8.out" TERM=xterm-256color LC_ALL=C.UTF-8
show "$work/forced.out" TERM=xterm-256color LC_ALL=C VEND_SCREEN_CHARSET=utf-8
check '
d = out[0]
enter = b"\x1b[?1049h\x1b=\x1b[?7l\x1b[?25l\x1b[>31u\x1b[>4;2m\x1b[?9001h\x1b[0m\x1b[2J"
assert d.startswith(enter), d[:80]
assert b"\x1b(0" not in d and b"\x0e" not in d, "no line-drawing set"
d.decode("utf-8")
assert "╔═════════════════════════╗".encode() in d
assert d.endswith(b"\x1b[?9001l\x1b[>4m\x1b[<u\x1b[0m\x1b[?25h\x1b[?7h\x1b>\x1b[?1049l"), d[-80:]
free = lambda b: re.sub(rb"[ 0-9]{3}[0-9]K Free", b"nnnnK Free", b)
assert free(out[0]) == free(out[1]), "SCREEN_CHARSET=utf-8 sends what a UTF-8 locale does"
' "$work/utf8.out" "$work/forced.out"

# --- SCREEN_CHARSET=latin1: é typed, shown and stored ------------------------------------
form=()
for f in 'Caf\xe9 Noir' '77 Elm Street' Dallas TX 752011234 2145550100 '\x1b[2~2145550101' \
         2145550102 2145550103 'Pat Green' 'Lee Brown' 'Dock 9' Buyer 1/15/2020 7/4/1970 2500; do
  form+=(--step "send=$f\\r" --step 'sleep=0.15')
done
(cd "$drive" && $run "$work/latin1.out" --env VEND_DRIVE="$drive" --env TERM=xterm-256color \
   --env LC_ALL=C --env VEND_SCREEN_CHARSET=latin1 \
   --step "wait=K Free" --step 'send=\r' --step "wait=Maintenance Table" \
   --step 'send=\x1b[2~' --step "wait=V E N D O R" --step 'send=zzcafe01' --step 'sleep=0.3' \
   --step 'send=\x1b[C\r' --step 'sleep=0.3' "${form[@]}" --step 'wait=$2,500.00' \
   --step 'send=N3' --step 'sleep=0.3' --step 'send=\x1b[21~' --step 'sleep=1' \
   --step 'send=\x1b' --step 'sleep=0.5' --step 'send=\x1b' -- "$BUILD_DIR/vend") \
  || e2e_fail "vend with SCREEN_CHARSET=latin1 ended with exit code $?"
data=$(ls "$drive"/MENU/DATA/* | grep -i '/vendors\.dat$')
check '
d = out[0]
assert b"Caf\xe9" in d, "é shown as the one Latin-1 byte"
assert b"\xc3\xa9" not in d, "no UTF-8"
assert b"Caf\x82 Noir" in out[1], "stored as the code page 437 é"
' "$work/latin1.out" "$data"

# --- TERM=linux: only what the console knows ---------------------------------------------
show "$work/linux.out" TERM=linux LC_ALL=C.UTF-8
check '
d = out[0]
seqs = re.findall(rb"\x1b(\[[0-9;?>=<]*[ -/]*[@-~]|[^\[])", d)
known = re.compile(rb"\[[0-9]+;[0-9]+H|\[H|\[2J|\[0(;[0-9]+)*m|\[\?25[lh]|\[\?7[lh]")
strange = sorted(set(s for s in seqs if not known.fullmatch(s)))
assert not strange, strange
assert b"\x1b[0;1;37;44m" in d, "bright white as bold on the eight colours"
assert d.endswith(b"\x1b[2J\x1b[H"), "no alternate screen: the screen is cleared at the end"
' "$work/linux.out"

# --- a TERM that terminfo does not know -------------------------------------------------
show "$work/unknown.out" TERM=no-such-terminal LC_ALL=C.UTF-8
check '
d = out[0]
assert b"TERM=no-such-terminal is not in the terminfo database" in d, d[:200]
assert b"\x1b[?1049h\x1b=\x1b[?7l\x1b[?25l\x1b[>31u" in d
' "$work/unknown.out"
echo "terminal charsets: ok"
