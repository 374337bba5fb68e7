#!/usr/bin/env bash
# The bash completion of vendfile, as bash-completion runs it: the commands, each command's
# options, the data files for the first argument and the CSV rows for import's second.
# Usage: vendfile_completion.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/private.sh"
src=$(cd "$2" && pwd)
lib=/usr/share/bash-completion/bash_completion
if [ ! -f "$lib" ]; then
  echo "FAIL: $lib is missing (bash-completion: scripts/install-deps.sh)"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch VENDORS.DAT netcode.dat rows.csv notes.txt
failures=0

# complete WORDS...: what the completion offers for the last word, sorted, one line.
complete_words() {
  bash -c '
    source "$1" 2>/dev/null; source "$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _vendfile vendfile "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
  ' _ "$lib" "$src/packaging/vendfile.bash" "$@"
}

expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: vendfile ${*:2}<Tab> offers \"$got\", expected \"$want\""
    failures=$((failures + 1))
  fi
}

expect "--help check dump export import rebuild " vendfile ""
expect "dump " vendfile du
expect "--csv --help --json --owner-password-stdin " vendfile dump --
expect "--help --owner-password-stdin " vendfile export --
expect "VENDORS.DAT netcode.dat " vendfile check ""
expect "VENDORS.DAT netcode.dat " vendfile dump --json ""
expect "rows.csv " vendfile import VENDORS.DAT ""
expect " " vendfile check VENDORS.DAT ""

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "vendfile completion: all passed"
