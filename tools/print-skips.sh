#!/bin/sh
# Prints each test that skipped, with the reason it gave, from ctest's JUnit
# file: ctest itself only counts them.
#
#   tools/print-skips.sh build/ctest-results.xml
[ -f "$1" ] || exit 0
awk '
  /<testcase / {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    skipped = ($0 ~ /status="notrun"/); reason = ""; want = 0
  }
  skipped && want && reason == "" { reason = $0; sub(/^[ \t]+/, "", reason) }
  skipped && /: Skipped$/ { want = 1 }
  /<\/testcase>/ && skipped && reason != "" { printf "  skipped %s: %s\n", name, reason; n++ }
  END { if (n) printf "%d test(s) skipped; the packages they need are in tools/packages.txt\n", n }
' "$1" | sed 's/&apos;/'"'"'/g; s/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'
