#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need,
# when any of them is missing. Safe to run again; does nothing when all are there.
set -euo pipefail
packages=(
  cmake g++ clang clang-format clang-tidy make pkg-config
  fuse3 libfuse3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsodium-dev libutf8proc-dev libcli11-dev nlohmann-json3-dev libcsv-dev libsqlite3-dev sqlite3
  libncurses-dev
  tmux locales python3 procps
  cups-client cups-daemon
  libcairo2-dev fonts-dejavu-core poppler-utils
  dpkg-dev man-db bash-completion
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "scripts/install-deps.sh: these Debian packages are missing and will now be installed" \
       "with ${sudo:+sudo }apt-get: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
