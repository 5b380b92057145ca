#!/bin/sh
# `make install PREFIX=...` puts quasp, mkpkt and the man page in place, and
# the man page is well-formed (man reads it without a warning).
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: install"; exit 1; }
for f in bin/quasp bin/mkpkt share/man/man1/quasp.1; do
  [ -f "$prefix/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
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
echo ok
