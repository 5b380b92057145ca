#!/bin/sh
# tools/ensure-packages.sh run by a user who is not root, with a package list
# naming a package that is not installed: it prints the apt-get line and lets
# the goal go on, except when packages are required (CI).
set -u
src=${1:-$(dirname "$0")/..}
command -v setpriv >/dev/null || { echo "SKIP: needs setpriv"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$src/tools/ensure-packages.sh" "$dir/"
printf '# test list\nquasp-not-a-package test\n' >"$dir/list.txt"
chmod -R a+rX "$dir"
as_nobody() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups env QUASP_PACKAGE_LIST="$dir/list.txt" "$@"
}

out=$(as_nobody sh "$dir/ensure-packages.sh" test) || { echo "FAIL: exit $?"; exit 1; }
echo "$out" | grep -qx '    apt-get install quasp-not-a-package' ||
  { echo "FAIL: no apt-get line in: $out"; exit 1; }
as_nobody QUASP_REQUIRE_PACKAGES=1 sh "$dir/ensure-packages.sh" test >/dev/null &&
  { echo "FAIL: a required missing package passed"; exit 1; }
# A goal that does not need the package does not ask for it.
out=$(as_nobody sh "$dir/ensure-packages.sh" run)
[ -z "$out" ] || { echo "FAIL: run asked for: $out"; exit 1; }
echo "ok"
