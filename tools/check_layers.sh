#!/usr/bin/env bash
# Checks that every folder includes only itself and the folders below it
# (tools/layers.sh):
#
#   platform < frame < fido < config < msgbase < ezycom < dupes < external < bso < node
#            < toss, scan, maint (the commands: none includes another) < app
#
# Unit tests beside the code follow the same rule and may also include the
# shared test support of tests/. Prints every include that breaks it and
# fails when there is one.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

source tools/layers.sh

bad=0
for dir in "${!rank[@]}"; do
  [[ -d "$dir" ]] || continue
  for file in "$dir"/*.h "$dir"/*.cc; do
    [[ -e "$file" ]] || continue
    while IFS= read -r line; do
      target="${line#*\"}"
      target="${target%%/*}"
      [[ "$target" == "$dir" ]] && continue
      if [[ "$target" == tests && "$file" == *_test.cc ]]; then continue; fi
      if [[ -z "${rank[$target]+set}" ]]; then
        echo "$file: includes $target/, which is no layer: ${line}"
        bad=1
      elif (( rank[$target] >= rank[$dir] )); then
        echo "$file: $dir/ may not include $target/: ${line}"
        bad=1
      fi
    done < <(grep -E '^#include "[a-z_]+/' "$file" || true)
  done
done
if (( bad )); then
  echo "Layering broken: move the shared piece down a layer, or pass what is needed in."
  exit 1
fi
echo "Layering: every include points down."
