#!/bin/sh
# Makes sure the Debian packages that a make goal needs are installed.
#
#   tools/ensure-packages.sh GOAL...      (GOAL: build, test, run, bench)
#
# The list is tools/packages.txt ($QUASP_PACKAGE_LIST names another one).
# Missing packages are installed when this runs as root (after apt-get
# update); otherwise the one apt-get line to run is printed and the goal goes
# on: the tests that need a missing program skip and say why. With
# QUASP_REQUIRE_PACKAGES=1 (CI) a package that cannot be installed is an
# error.
set -u
here=$(dirname "$0")
list=${QUASP_PACKAGE_LIST:-$here/packages.txt}

goals="build $*"
wanted=$(awk -v goals="$goals" '
  /^[[:space:]]*(#|$)/ { next }
  {
    n = split(goals, g, " ")
    for (i = 2; i <= NF; i++)
      for (j = 1; j <= n; j++)
        if ($i == g[j]) { print $1; next }
  }' "$list")

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "ensure-packages: not a Debian system; make sure these are installed:" $wanted >&2
  exit 0
fi

missing=
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ]; then
  echo "ensure-packages: installing$missing"
  if apt-get update -qq &&
     DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null; then
    exit 0
  fi
  echo "ensure-packages: could not install$missing" >&2
else
  echo "ensure-packages: missing$missing; to install them run as root:"
  echo "    apt-get install$missing"
fi
[ "${QUASP_REQUIRE_PACKAGES:-0}" = 1 ] && exit 1
exit 0
