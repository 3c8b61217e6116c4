#!/usr/bin/env bash
# The rooms include downwards only. Each room of the product may include its own headers and those
# of the rooms listed beside it, and nothing else of the tree:
#   app/           app/, platform/ (not its backends), resources/
#   platform/      platform/ (not its backends)
#   platform/qt/   platform/qt/, platform/
#   platform/sim/  platform/sim/, platform/
#   resources/     resources/
#   tests/support/ tests/support/ (what every test binary links knows nothing of the program)
# Prints each include that breaks the rule and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {  # room, included path
  local room=$1 path=$2 dir=${2%/*}
  [ "$dir" = "$path" ] && return 0  # a header beside the file
  case "$room" in
    app) [[ "$dir" = app || "$dir" = platform || "$dir" = resources ]] ;;
    platform) [[ "$dir" = platform ]] ;;
    platform/qt) [[ "$dir" = platform/qt || "$dir" = platform ]] ;;
    platform/sim) [[ "$dir" = platform/sim || "$dir" = platform ]] ;;
    resources) [[ "$dir" = resources ]] ;;
    tests/support) [[ "$dir" = tests/support ]] ;;
  esac
}

bad=0
for room in app platform platform/qt platform/sim resources tests/support; do
  while IFS= read -r file; do
    [ "${file%/*}" = "$room" ] || continue
    while IFS= read -r path; do
      if ! allowed "$room" "$path"; then
        echo "$file includes \"$path\", outside what $room/ may include"
        bad=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done < <(git ls-files "$room/*.h" "$room/*.cpp" "$room/*.in")
done
exit "$bad"
