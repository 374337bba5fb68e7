#!/usr/bin/env bash
# Makes a demo data directory (the drive root, with MENU/DATA below it) from the CSV files in demo/.
# Usage: scripts/make-demo.sh DIR   (uses build/vendfile)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: make-demo.sh DIR}
vendfile=${VENDFILE:-$root/build/vendfile}
rm -rf "$dir"
mkdir -p "$dir/MENU/DATA"
cp "$root/HELP.HLP" "$dir/" 2>/dev/null || true
for table in VENDORS NETCODE PRODUCTS; do
  if [ -f "$root/demo/$table.csv" ]; then
    "$vendfile" import "$dir/MENU/DATA/$table.DAT" "$root/demo/$table.csv" >/dev/null
  fi
done
