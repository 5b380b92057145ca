#!/bin/sh
# `make install PREFIX=...` puts quasp, mkpkt and the man page in place, the
# programs stripped, and the man page is well-formed (man reads it without a
# warning); `make uninstall PREFIX=...` then leaves no file of them behind.
#
#   tools/install_test.sh SOURCE_DIR BUILD_DIR
set -u
source=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
make -s -C "$source" install BUILD="$build" PREFIX="$prefix" >/dev/null ||
  { echo "FAIL: make install"; exit 1; }
for f in bin/quasp bin/mkpkt share/man/man1/quasp.1; do
  [ -f "$prefix/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done
for f in bin/quasp bin/mkpkt; do
  if readelf -S "$prefix/$f" | grep -q '\.symtab'; then
    echo "FAIL: $f installed with its symbol table (not stripped)"; exit 1
  fi
done
"$prefix/bin/quasp" --version | grep -q '^Quasp-Mirl v1.01 (build 1903)$' ||
  { echo "FAIL: the installed quasp"; exit 1; }
if command -v man >/dev/null 2>&1; then
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/quasp.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "FAIL: man page: $warnings"; exit 1; }
  for section in COMMANDS QUASP.CFG AREA.CFG ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    MANWIDTH=80 man -l "$prefix/share/man/man1/quasp.1" 2>/dev/null | grep -q "^$section" ||
      { echo "FAIL: no $section section"; exit 1; }
  done
fi
make -s -C "$source" uninstall BUILD="$build" PREFIX="$prefix" >/dev/null ||
  { echo "FAIL: make uninstall"; exit 1; }
left=$(find "$prefix" -type f)
[ -z "$left" ] || { echo "FAIL: make uninstall left $left"; exit 1; }
echo ok
