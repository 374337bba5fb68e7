#!/usr/bin/env bash
# Runs the checks of .clang-tidy over every source under src/, with the compile commands of a
# build (./build, or VEND_BUILD_DIR). Fails on the first finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VEND_BUILD_DIR:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "scripts/tidy.sh: no $build/compile_commands.json; run cmake first" >&2
  exit 1
fi
git ls-files 'src/*.cpp' | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
