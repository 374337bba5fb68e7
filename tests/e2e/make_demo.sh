#!/usr/bin/env bash
# scripts/make-demo.sh lays a demo drive out afresh, and so refuses a folder it must not
# remove: the repository's own folders (only build/ may hold a demo drive) and any folder
# that exists and is no demo drive.
#   bash make_demo.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/private.sh"
BUILD_DIR=$(cd "$1" && pwd)
SOURCE_DIR=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the repository's script and demo folder, so that a fault cannot cost the real ones.
repo="$work/repo"
mkdir -p "$repo/scripts" "$repo/build" "$repo/src"
cp "$SOURCE_DIR/scripts/make-demo.sh" "$repo/scripts/"
cp -r "$SOURCE_DIR/demo" "$repo/demo"
SOURCE_DIR=$repo
make_demo() { VENDFILE="$BUILD_DIR/vendfile" bash "$SOURCE_DIR/scripts/make-demo.sh" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

before=$(cd "$SOURCE_DIR" && ls demo | sort | tr '\n' ' ')
for dir in "$SOURCE_DIR/demo" "$SOURCE_DIR" "$SOURCE_DIR/src/.." "$SOURCE_DIR/build" "$work/.."; do
  if make_demo "$dir" 2>"$work/err"; then fail "make-demo.sh laid out $dir"; fi
  grep -q "refusing" "$work/err" || fail "no word of why $dir is refused: $(cat "$work/err")"
done
[ "$(cd "$SOURCE_DIR" && ls demo | sort | tr '\n' ' ')" = "$before" ] || fail "demo/ was touched"
(cd "$SOURCE_DIR/demo" && make_demo . 2>/dev/null) && fail "make-demo.sh laid out demo/ as ."

# A folder that is no demo drive stays as it was.
mkdir -p "$work/mine" && echo keep > "$work/mine/letter.txt"
if make_demo "$work/mine" 2>/dev/null; then fail "make-demo.sh laid out a folder of other files"; fi
[ -f "$work/mine/letter.txt" ] || fail "a folder of other files was removed"

# A new folder, and a demo drive again (its files laid out afresh).
make_demo "$work/drive"
[ -f "$work/drive/MENU/DATA/VENDORS.DAT" ] || fail "no demo drive made"
echo stale > "$work/drive/stale.txt"
make_demo "$work/drive"
[ ! -e "$work/drive/stale.txt" ] && [ -f "$work/drive/MENU/DATA/VENDORS.DAT" ] || fail "the demo drive was not laid out afresh"
echo "make_demo: ok"
