#!/usr/bin/env bash
# --version: each program prints its name, the version and the commit it was built from,
# and ends with exit code 0, without touching a terminal.
# Usage: version.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/private.sh"
BUILD_DIR=$1
for prog in vend vendfile vendkeys; do
  out=$("$BUILD_DIR/$prog" --version </dev/null) || { echo "FAIL: $prog --version ended with $?" >&2; exit 1; }
  [[ "$out" =~ ^$prog\ [0-9]+\.[0-9]+\.[0-9]+\ \((commit\ [0-9a-f]{7,}( with changes)?|unknown\ commit)\)$ ]] \
    || { echo "FAIL: $prog --version printed [$out]" >&2; exit 1; }
done
"$BUILD_DIR/vend" --help | grep -q -- "--version" || { echo "FAIL: vend --help does not name --version" >&2; exit 1; }
echo "version: ok"
