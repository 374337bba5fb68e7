#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: it unpacks into a scratch
# root, its dependencies are Debian runtime packages, `vend --help` runs from there, its
# manual pages show with man, and vend-make-demo lays out the demo drive with its vendfile.
# Usage: scripts/check-package.sh [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
fail() { echo "check-package.sh: $*" >&2; exit 1; }

rm -f "$build"/vend_*.deb
made=$(cd "$build" && cpack -G DEB 2>&1) || fail "cpack could not make the package: $made"
deb=$(ls "$build"/vend_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package was made in $build"

depends=$(dpkg-deb -f "$deb" Depends)
for p in libc6 libcairo2 libsodium23 fonts-dejavu-core; do
  grep -q "\b$p\b" <<<"$depends" || fail "the package does not depend on $p: $depends"
done
grep -Eq "\-dev\b" <<<"$depends" && fail "the package depends on a development package: $depends"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/vend usr/bin/vendfile usr/bin/vendkeys usr/bin/vend-make-demo \
         usr/share/vend/HELP.HLP usr/share/vend/demo/VENDORS.csv \
         usr/share/man/man1/vend.1.gz usr/share/man/man1/vendfile.1.gz \
         usr/share/bash-completion/completions/vendfile; do
  [ -e "$root/$f" ] || fail "the package has no /$f"
done

out=$("$root/usr/bin/vend" --help) || fail "vend --help from the package failed"
grep -q "usage: vend" <<<"$out" || fail "vend --help from the package printed: $out"
"$root/usr/bin/vendfile" --help >/dev/null || fail "vendfile --help from the package failed"

for page in vend vendfile; do
  text=$(MANWIDTH=80 man -M "$root/usr/share/man" -P cat "$page" 2>&1) ||
    fail "man $page from the package failed: $text"
  grep -q "EXIT STATUS" <<<"$text" || fail "man $page from the package shows no EXIT STATUS"
done

# In a folder without a help file, F1 shows the one installed with the program.
if command -v tmux >/dev/null; then
  mkdir "$root/office"
  socket="vend-package-$$"
  tmux -L "$socket" new-session -d -s pkg -x 80 -y 25 -c "$root/office" \
    "env TERM=xterm $root/usr/bin/vend; sleep 10"
  shown=""
  for i in $(seq 50); do
    sleep 0.1
    screen=$(tmux -L "$socket" capture-pane -t pkg -p 2>/dev/null || true)
    if [ -z "$shown" ] && grep -q "Update Vendors" <<<"$screen"; then
      tmux -L "$socket" send-keys -t pkg F1
      shown=asked
    elif [ -n "$shown" ] && grep -q "MAIN MENU" <<<"$screen"; then
      shown=yes
      break
    fi
  done
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ "$shown" = yes ] || fail "vend from the package did not show its help file: $screen"
fi

"$root/usr/bin/vend-make-demo" "$root/demo" || fail "vend-make-demo from the package failed"
"$root/usr/bin/vendfile" check "$root/demo/MENU/DATA/VENDORS.DAT" >/dev/null ||
  fail "the demo drive vend-make-demo laid out does not check clean"
echo "check-package.sh: $(basename "$deb") installs into a scratch root; vend --help and man vend work there"
