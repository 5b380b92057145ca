#!/usr/bin/env bash
# Checks the walls of the house that the include rules cannot see, in the
# product's own files (tests, fuzzing and tools may know anything):
#
#   - the shipped program has no way to stop itself at a point: tests stop a
#     run from outside, with the fault injector preloaded;
#   - nothing outside ezycom/ knows an Ezycom record, flag or file: the
#     commands reach every base through msgbase/base_store.h (app/ only
#     makes the store);
#   - no module-level mutable state but the places below, which a process
#     has one of, each with why.
#
# Prints each breach and fails when there is one.
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 1
source tools/layers.sh

# The places a process has one of: the signal handlers' flags and the
# terminal they restore, the output buffer (interrupt, terminal); the
# location code a fatal error names (error); the clock's per-thread buffer
# and the one-time check of the test clock (system); the console, the log
# and the status box on the one terminal (frame/console*, progress_box); the
# last way out's re-entry guard (error_handler); the flock on QUASP.LCK,
# held until the process exits (run_lock).
allowed='^(platform/(interrupt|terminal|error|system)|frame/console(_log|_screen)?|frame/error_handler|msgbase/progress_box|msgbase/run_lock)\.cc:'

product=()
for dir in "${folders[@]}"; do
  for f in "$dir"/*.h "$dir"/*.cc; do
    [[ -e "$f" && "$f" != *_test.cc ]] && product+=("$f")
  done
done
bad=0
breach() {
  echo "$1"
  bad=1
}
# Code only: comments and string texts are not what the program does.
code() {
  local pattern=$1 line text
  shift
  grep -nE "$pattern" "$@" | while IFS= read -r line; do
    text=${line#*:*:}
    text=${text%%//*}
    [[ $text =~ $pattern ]] && echo "$line"
  done
}

while IFS= read -r hit; do breach "stops itself: $hit"; done < <(
  code 'getenv\("QUASP_TEST|raise\(SIG(KILL|STOP)\)|kill\(getpid\(\)' "${product[@]}")

outside=()
for f in "${product[@]}"; do [[ $f == ezycom/* || $f == app/* ]] || outside+=("$f"); done
while IFS= read -r hit; do breach "knows Ezycom: $hit"; done < <(
  code '#include "ezycom/|MsgAttr|NetAttr|ExtAttr|[^a-zA-Z]MessageHeader\b|MSGH[0-9n]|MSGT[0-9n]|LASTCOMB\.BBS|MSGEXPRT|EZYMSG' \
    "${outside[@]}")

while IFS= read -r hit; do
  [[ $hit =~ $allowed ]] || breach "module-level mutable state: $hit"
done < <(
  code '^[[:space:]]+static [A-Za-z_:<>, ]+[ &*]+[a-z_][A-Za-z_0-9]*( =|;|\{|\()' "${product[@]}" |
    grep -vE 'static (constexpr|const |inline )'
  code '^(volatile |thread_local )?[A-Za-z_:][A-Za-z_:<>, ]*[ *&]+[a-z_][A-Za-z_0-9]*( = [^;(]*)?;' \
    "${product[@]}" | grep -vE '^[^:]+:[0-9]+:(inline |constexpr |const |static const|extern |using |return |struct |class |enum |namespace |typedef )')

if ((bad)); then
  echo "A wall of the house is breached: see \"Code map\" in README.md."
  exit 1
fi
echo "Walls: no self-stop, no Ezycom outside ezycom/, no module state outside the named places."
