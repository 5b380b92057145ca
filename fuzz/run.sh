#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS (default 120), all in parallel,
# each on its own corpus (seeded from fuzz/corpus/<target>/ and the kept
# findings of fuzz/regressions/<target>/, kept in BUILD/corpus/<target>/
# between runs). The targets' nodes go into a short directory of this run on
# /dev/shm when there is one: QUASP.CFG's paths hold 40 characters.
#
# Prints, per target, the executions, the coverage libFuzzer reached (cov:
# edges, ft: features, from its final stats line), the corpus, the findings
# and how many inputs got as far as the code the target is for (the first
# log line of its markers in fuzz/fuzz_layout.h). Fails when a target found
# something, when its coverage stayed below its floor (a target stuck at
# start-up stays far below it), or when fewer than half its inputs got to
# its code. Inputs that crash or hang are left in
# BUILD/findings/<target>-*; the summary also goes to BUILD/fuzz-summary.txt.
#
#   fuzz/run.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
seconds=${FUZZ_SECONDS:-120}

# The lowest coverage (cov:) each target must reach: about four fifths of
# what its seeds alone reach (two minutes reach more), and twice what a run
# that stops at start-up reaches (under 900 edges).
declare -A floor=(
  [toss_packet]=2800
  [netmail_import]=2200
  [quasp_cfg]=1800
  [golded_cfg]=1800
  [area_cfg]=1800
  [scan_base]=2400
  [fix_base]=2000
  [run_state]=3500
)
targets=(toss_packet netmail_import quasp_cfg golded_cfg area_cfg scan_base fix_base run_state)

# A directory of this run short enough for the nodes below it
# (dir/qf.XXXXXX/golded.cfg within 40 characters), removed at its end.
scratch=
for base in /dev/shm "${TMPDIR:-}" /tmp; do
  if [[ -n $base && -d $base && -w $base ]] && (( ${#base} + 31 <= 40 )); then
    scratch=$(mktemp -d "$base/qr.XXXXXX")
    break
  fi
done
if [[ -z $scratch ]]; then
  echo "fuzz/run.sh: no directory short enough for the fuzz nodes (/dev/shm, \$TMPDIR, /tmp)" >&2
  exit 1
fi
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/findings" "$build/fuzz-logs"
started="$build/fuzz-logs/started"
touch "$started"

pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  cp -n "$here/corpus/$t"/* "$corpus"/ 2>/dev/null || true
  cp -n "$here/regressions/$t"/* "$corpus"/ 2>/dev/null || true
  # The words of the target's format (the fuzzer cannot learn them from
  # comparisons made in the runs' own processes).
  dict=()
  [[ -f $here/dict/$t.dict ]] && dict=(-dict="$here/dict/$t.dict")
  QUASP_FUZZ_DIR=$scratch QUASP_FUZZ_TALLY="$build/fuzz-logs/$t.tally" \
    "$build/${t}_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$build/findings/$t-" "$corpus" \
    >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

status=0
problems=()
{
  echo "Fuzzing, $seconds s per target, ${#targets[@]} targets in parallel ($(date +%Y-%m-%d)):"
  printf '  %-15s %11s %7s %7s %7s %9s  %s\n' target executions cov ft corpus findings \
    "reached the target's code"
  for t in "${targets[@]}"; do
    log="$build/fuzz-logs/$t.log"
    # The final stats line (DONE), or the last one before a finding ended the run.
    stats=$(grep -E '^#[0-9]+[[:space:]].*cov: [0-9]+' "$log" | tail -1 || true)
    runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || true)
    [[ -n $runs ]] || runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$stats")
    cov=$(grep -oE 'cov: [0-9]+' <<<"$stats" | grep -oE '[0-9]+' || true)
    ft=$(grep -oE 'ft: [0-9]+' <<<"$stats" | grep -oE '[0-9]+' || true)
    corpus=$(find "$build/corpus/$t" -type f | wc -l)
    findings=$(find "$build/findings" -name "$t-*" -newer "$started" -type f | wc -l)
    tally="$build/fuzz-logs/$t.tally"
    reached=?
    if [[ -f $tally ]]; then
      inputs=$(sed -nE 's/^inputs: ([0-9]+)$/\1/p' "$tally")
      first=$(grep -m1 '^reached ' "$tally" || true)
      got=$(grep -oE '[0-9]+$' <<<"$first" || true)
      marker=$(sed -E 's/^reached "(.*)": [0-9]+$/\1/' <<<"$first")
      if [[ -n $inputs && $inputs -gt 0 && -n $got ]]; then
        reached="$got of $inputs ($(( 100 * got / inputs ))%) logged \"$marker\""
        if (( 2 * got < inputs )); then
          problems+=("$t: only $got of $inputs inputs got to \"$marker\" (see $tally)")
        fi
      fi
    fi
    printf '  %-15s %11s %7s %7s %7s %9s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" \
      "$corpus" "$findings" "$reached"
    if [[ -z $cov ]]; then
      problems+=("$t: no stats line in $log")
    elif (( cov < ${floor[$t]} )); then
      problems+=("$t: coverage $cov below its floor ${floor[$t]} (see $log and $tally)")
    fi
    if (( findings > 0 )); then
      problems+=("$t: $findings finding(s) in $build/findings/$t-*")
    fi
  done
  for p in "${problems[@]}"; do echo "  FAILED $p"; done
} | tee "$build/fuzz-summary.txt"
grep -q '  FAILED ' "$build/fuzz-summary.txt" && status=1
exit $status
