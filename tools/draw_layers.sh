#!/usr/bin/env bash
# Draws the house from the code's own include lines: the floors of
# tools/layers.sh from the top down, each folder with the folders its
# product files include (tests left out), nearest floor first. An arrow can
# only point down: check_layers.sh fails the build on one that does not.
#
#   tools/draw_layers.sh [ROOT]
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 1
source tools/layers.sh
for ((floor = ${#floors[@]} - 1; floor >= 0; --floor)); do
  for dir in ${floors[floor]}; do
    [[ -d "$dir" ]] || continue
    files=$(ls "$dir"/*.h "$dir"/*.cc 2>/dev/null | grep -v '_test\.cc$')
    uses=$(grep -hoE '^#include "[a-z_]+/' $files 2>/dev/null | sed -E 's/#include "([a-z_]+)\//\1/' |
             sort -u | while read -r target; do
               [[ $target == "$dir" ]] || echo "${rank[$target]:-99} $target"
             done | sort -rn | cut -d' ' -f2 | tr '\n' ' ')
    printf 'floor %2d  %-10s -> %s\n' "$floor" "$dir/" "${uses:-(nothing of ours)}"
  done
done
