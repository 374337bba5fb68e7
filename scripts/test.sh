#!/usr/bin/env bash
# Builds everything in ./build and runs every test (unit, screen and end-to-end), then builds
# the Debian package and checks it in a scratch root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VEND_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VEND_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" ${VEND_CTEST_ARGS:-})
# The Debian package: built, unpacked into a scratch root, its vend --help and man vend.
scripts/check-package.sh "$build"
