#!/usr/bin/env bash
# Builds everything in ./build and runs every test (unit, screen and end-to-end), then builds
# the Debian package and checks it in a scratch root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VEND_BUILD_DIR:-build}
cmake_args=${VEND_CMAKE_ARGS:-}
ctest_args=${VEND_CTEST_ARGS:-}
# The script's own variables are no settings of the programs the tests run, which would warn
# of them as unknown.
unset VEND_BUILD_DIR VEND_CMAKE_ARGS VEND_CTEST_ARGS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${cmake_args} >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" ${ctest_args})
# The Debian package: built, unpacked into a scratch root, its vend --help and man vend.
scripts/check-package.sh "$build"
