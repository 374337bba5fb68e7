#!/usr/bin/env bash
# Makes a demo data directory (the drive root, with MENU/DATA below it) from the CSV files in demo/.
# Usage: scripts/make-demo.sh DIR   (uses build/vendfile)
#        vend-make-demo DIR         (installed: the vendfile beside it, the data in share/vend)
# DIR is removed and laid out anew; it must be below build/ when inside the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: make-demo.sh DIR}
target=$(realpath -m -- "$dir")
if [ -d "$root/share/vend/demo" ]; then
  # Installed (bin/vend-make-demo).
  data=$root/share/vend/demo
  help=$root/share/vend/HELP.HLP
  vendfile=${VENDFILE:-$root/bin/vendfile}
else
  data=$root/demo
  help=$root/HELP.HLP
  vendfile=${VENDFILE:-$root/build/vendfile}
  # The directory is laid out afresh, so it must be one this script made or may make: inside
  # the repository only below build/, and, when it exists, a demo drive (with MENU/DATA).
  case "$target/" in
    "$root/build/"?*) ;;
    "$root/"*) echo "make-demo.sh: refusing $dir: inside the repository only a folder below build/ may be laid out" >&2; exit 2 ;;
  esac
fi
if [ -e "$target" ] && [ ! -d "$target/MENU/DATA" ]; then
  echo "make-demo.sh: refusing $dir: it exists and is no demo drive (it has no MENU/DATA)" >&2
  exit 2
fi
rm -rf "$target"
mkdir -p "$dir/MENU/DATA"
cp "$help" "$dir/" 2>/dev/null || true
for table in VENDORS NETCODE PRODUCTS; do
  if [ -f "$data/$table.csv" ]; then
    "$vendfile" import "$dir/MENU/DATA/$table.DAT" "$data/$table.csv" >/dev/null
  fi
done
