#!/bin/sh
# The systemd units of examples/ parse without a warning (systemd-analyze
# verify), each service's ExecStart pointed at the built quasp, since verify
# wants the program to exist. Exit 77 (skip) where
# systemd-analyze is missing, unless QUASP_REQUIRE_TOOLS=1 (CI).
#
#   tools/units_test.sh SOURCE_DIR BUILD_DIR
set -u
source=$1
build=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "SKIP: systemd-analyze is not installed (apt-get install systemd)"
  [ "${QUASP_REQUIRE_TOOLS:-0}" = 1 ] && exit 1
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for unit in "$source"/examples/systemd/quasp.service "$source"/examples/systemd/quasp.timer \
            "$source"/examples/binkd/quasp-scan.service "$source"/examples/binkd/quasp-scan.timer; do
  sed "s#/usr/local/bin/quasp#$build/quasp#" "$unit" >"$dir/$(basename "$unit")"
done
for service in "$source"/examples/systemd/quasp.service "$source"/examples/binkd/quasp-scan.service; do
  grep -q '^ExecStart=/usr/local/bin/quasp ' "$service" ||
    { echo "FAIL: $service does not run /usr/local/bin/quasp (make install's default)"; exit 1; }
done
out=$(cd "$dir" && systemd-analyze verify ./quasp.service ./quasp.timer ./quasp-scan.service \
        ./quasp-scan.timer 2>&1)
status=$?
[ $status -eq 0 ] && [ -z "$out" ] || { echo "FAIL: systemd-analyze verify: $out"; exit 1; }
echo ok
