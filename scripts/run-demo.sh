#!/usr/bin/env bash
# Builds the program, lays out the demo data set in build/demo and starts the program on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
scripts/make-demo.sh build/demo
cd build/demo
VEND_DRIVE="$PWD" exec ../vend "$@"
