#!/usr/bin/env bash
# Runs every fuzz target for a set time (FUZZ_SECONDS, default 120), each on
# its own corpus (seeded from fuzz/corpus/<target>/ and the kept findings of
# fuzz/regressions/<target>/, kept in the build directory between runs), in
# parallel, in a node on /dev/shm when there is
# one. Inputs that crash are left in BUILD/findings/; a summary of executions
# per target goes to BUILD/fuzz-summary.txt.
#
#   fuzz/run.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
seconds=${FUZZ_SECONDS:-120}
targets=(toss_packet netmail_import quasp_cfg golded_cfg area_cfg)
scratch=/dev/shm
[[ -d $scratch && -w $scratch ]] || scratch=${TMPDIR:-/tmp}
# The targets' nodes go into a directory of this run, removed at its end
# (libFuzzer ends a timed run without the targets' own clean-up).
scratch=$(mktemp -d "$scratch/quasp-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/findings" "$build/fuzz-logs"
pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  cp -n "$here/corpus/$t"/* "$here/regressions/$t"/* "$corpus"/ 2>/dev/null || true
  TMPDIR=$scratch "$build/${t}_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=20 \
    -rss_limit_mb=4096 -artifact_prefix="$build/findings/$t-" "$corpus" \
    >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
{
  echo "Fuzzing, $seconds s per target ($(date -u +%Y-%m-%d)):"
  for t in "${targets[@]}"; do
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/fuzz-logs/$t.log" | tail -1 || true)
    runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$done_line")
    corpus=$(ls "$build/corpus/$t" | wc -l)
    printf '  %-16s %10s executions, corpus %5d inputs\n' "$t" "${runs:-?}" "$corpus"
  done
  findings=$(ls "$build/findings" | wc -l)
  echo "  findings: $findings (in $build/findings)"
} | tee "$build/fuzz-summary.txt"
exit $status
