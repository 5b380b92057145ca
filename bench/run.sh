#!/usr/bin/env bash
# The benchmarks: one table of every figure, its goal, and whether it is met.
#
#   bench/run.sh BUILD_DIR        (make bench does this)
#
# Toss: packets of 1,000 echomail messages over 50 areas (made by mkpkt:
# bodies 200 B to 8 KB, about 2.3 KB a message, 3 per cent duplicates) tossed
# by quasp into a fresh node and by Debian's crashmail into a fresh node of
# its own (*.MSG areas, duplicate checking on), at 10 and 100 packets, on a
# tmpfs (mounted for the run) and on the disk of the work directory. On disk
# crashmail is followed by `sync -f` (quasp makes its mail durable itself);
# the floor is `cat` of the packets on tmpfs and `cp -r` + `sync -f` on disk.
# Also: cost per message at 100,000 against 10,000 messages, with a dupe
# database filled to the largest DUPERECORDS (32,767) against one of 1,000,
# and at 1,000,000 short messages (the database growing to a million keys in
# the run) against 100,000; instructions per tossed
# message (callgrind; every figure is added to bench/RESULTS.md with the date
# and the commit); SCANALL of 100,000 pending messages over 50 areas bundled
# with `zip -0` against crashmail's SCAN of the same messages as local *.MSG
# files; FIX and PACK of a 100,000-message base against `cp` + `sync -f` of
# its files; peak RSS of a toss of 1,000,000 small messages against 100,000.
#
# Each contender is timed by bench/timed (a blocking wait4 on its process),
# the contenders take turns in a different order each round, every run's
# output is checked before its time counts, and the figure is the median of
# the rounds. Knobs for a quicker look:
#   BENCH_PACKETS=100 BENCH_MESSAGES=1000   the large toss (the small one is a tenth)
#   BENCH_ROUNDS=3                          rounds per figure
#   BENCH_RSS_MESSAGES=1000000              the large toss of the memory figure
#   BENCH_ONLY="toss dupes instr scan maint rss"   the sections to run
#   BENCH_RECORD=0                          leave bench/RESULTS.md alone
set -euo pipefail
shopt -s inherit_errexit

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
quasp=$build/quasp
mkpkt=$build/mkpkt
timed=$build/timed
benchfill=$build/benchfill
packets=${BENCH_PACKETS:-100}
messages=${BENCH_MESSAGES:-1000}
rounds=${BENCH_ROUNDS:-3}
rss_large=${BENCH_RSS_MESSAGES:-1000000}
only=${BENCH_ONLY:-toss dupes instr scan maint rss}
subset=$((packets / 10 > 0 ? packets / 10 : 1))
areas=50
for tool in "$quasp" "$mkpkt" "$timed" "$benchfill"; do
  [[ -x $tool ]] || { echo "$0: $tool must be built (make bench)" >&2; exit 1; }
done
have() { command -v "$1" >/dev/null; }
wants() { [[ " $only " == *" $1 "* ]]; }

# The commit measured: the tree as the run starts (+changes when it differs).
commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)
[[ -n $(git -C "$here/.." status --porcelain --untracked-files=no -- . ':!bench/RESULTS.md' 2>/dev/null) ]] &&
  commit+="+changes"

work=$(mktemp -d "${TMPDIR:-/tmp}/quasp-bench.XXXXXX")
tmpfs=
cleanup() {
  [[ -n $tmpfs ]] && umount "$tmpfs" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A tmpfs of our own, so no disk is in the way; without one (not root, or no
# mount allowed here) the tmpfs rows are skipped with the reason.
tmpfs_reason=
mkdir "$work/tmpfs"
if mount -t tmpfs -o size=12g quasp-bench "$work/tmpfs" 2>"$work/mount.txt"; then
  tmpfs=$work/tmpfs
else
  tmpfs_reason="no tmpfs: $(head -1 "$work/mount.txt")"
fi
disk=$work/disk
mkdir "$disk"

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "Machine: $(nproc) cores, load $(load) at the start; work directory on" \
  "$(df --output=fstype "$disk" | tail -1) (disk)${tmpfs:+, tmpfs mounted}"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
calc() { awk "BEGIN { print $1 }"; }
crlf() { sed 's/$/\r/'; }
fail() { echo "$0: $*" >&2; exit 1; }

# Runs a command under timed (in the current directory) and prints its
# seconds; its peak RSS in KB is left in $work/rss.txt. A command that fails
# ends the benchmark.
run_timed() {
  local what=$1
  shift
  local result=$work/timed.txt
  if ! "$timed" "$result" "$@" >"$work/out.txt" 2>&1; then
    tail -5 "$work/out.txt" >&2
    fail "$what failed"
  fi
  local seconds rss status
  read -r seconds rss status <"$result"
  echo "$rss" >"$work/rss.txt"
  echo "$seconds"
}

# --- The table ---------------------------------------------------------------
rows=()
unmet=0
row() {  # figure, measured, goal, met (1/0/-)
  local verdict
  case $4 in
    1) verdict=met ;;
    0) verdict="NOT met"; unmet=$((unmet + 1)) ;;
    *) verdict=$4 ;;
  esac
  rows+=("$1|$2|$3|$verdict")
}
at_least() { awk "BEGIN { print ($1 >= $2) ? 1 : 0 }"; }
at_most() { awk "BEGIN { print ($1 <= $2) ? 1 : 0 }"; }
fmt() { printf "%.${2:-2}f" "$1"; }
thousands() { sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta' <<<"$1"; }

# --- Nodes -------------------------------------------------------------------
mapfile -t tags < <("$mkpkt" --areas "$areas" --list-areas)

# A fresh quasp node with the 50 areas, its configuration compiled by a
# first run, and the packets of directory $2 linked into TEMP.
quasp_node() {
  local dir=$1 source=$2 dupe_records=${3:-32767}
  rm -rf "$dir"
  mkdir -p "$dir"/{system,temp,inbound,outbound,netmail,msgbase}
  crlf >"$dir/QUASP.CFG" <<EOF
SYSTEM system
TEMP temp
INBOUND inbound
OUTBOUND outbound
NETMAIL netmail
MSGBASE msgbase
GOLDEDCONFIG golded.cfg
AREAFILE goldarea.cfg
SCREEN MONO
PACK zip -0 -j -q %S
MSGSTOKEEP 0
DUPERECORDS $dupe_records
EOF
  echo "ADDRESS 2:280/5555@fidonet" | crlf >"$dir/golded.cfg"
  local i
  for i in "${!tags[@]}"; do
    printf 'AREA %s\nUPLINK 2:280/5\nLOCALAKA 2:280/5555\nBASE %d\n\n' "${tags[$i]}" $((i + 1))
  done | crlf >"$dir/system/AREA.CFG"
  (cd "$dir" && "$quasp" >/dev/null) || fail "quasp could not start in $dir"
  [[ -z $source ]] || ln "$source"/*.PKT "$dir/temp/"
}

# Every message of the packets tossed or judged a duplicate, no packet left.
# Prints the number of duplicates.
check_quasp_toss() {
  local dir=$1 expected=$2
  find "$dir/temp" -iname '*.pkt' | grep -q . && fail "quasp left packets in TEMP"
  local log tossed dupes
  log=$(tr -d '\r' <"$dir/QUASP.LOG")
  tossed=$(sed -n 's/.*  \([0-9]*\) echomail msg(s) total tossed\./\1/p' <<<"$log" | tail -1)
  dupes=$(sed -n 's/.*  \([0-9]*\) dupe(s) total\./\1/p' <<<"$log" | tail -1)
  dupes=${dupes:-0}
  [[ $((tossed + dupes)) -eq $expected ]] ||
    fail "quasp tossed ${tossed:-none} and found $dupes duplicates of $expected messages"
  echo "$dupes"
}

crashmail_node() {
  local dir=$1 source=$2
  rm -rf "$dir"
  mkdir -p "$dir"/{inbound,outbound,temp,packets,msg/bad,msg/netmail}
  {
    echo "SYSOP \"Bench Sysop\""
    echo "LOGFILE \"$dir/crashmail.log\""
    echo "LOGLEVEL 2"
    echo "DUPEFILE \"$dir/dupes\" 200000"
    echo "DUPEMODE BAD"
    echo "STATSFILE \"$dir/stats\""
    for d in inbound outbound; do echo "${d^^} \"$dir/$d\""; done
    echo "TEMPDIR \"$dir/temp\""
    echo "CREATEPKTDIR \"$dir/temp\""
    echo "PACKETDIR \"$dir/packets\""
    echo 'PACKER "ZIP" "zip -0 -j -q %a %f" "unzip -j %a" "PK"'
    echo "AKA 2:280/5555.0"
    echo "NODE 2:280/5.0 \"ZIP\" \"\""
    echo "NETMAIL \"NETMAIL\" 2:280/5555.0 MSG \"$dir/msg/netmail\""
    echo "AREA \"BAD\" 2:280/5555.0 MSG \"$dir/msg/bad\""
    local i
    for i in "${!tags[@]}"; do
      mkdir -p "$dir/msg/$((i + 1))"
      echo "AREA \"${tags[$i]}\" 2:280/5555.0 MSG \"$dir/msg/$((i + 1))\""
      echo "EXPORT 2:280/5.0"
    done
  } >"$dir/crashmail.prefs"
  [[ -z $source ]] || ln "$source"/*.PKT "$dir/inbound/"
}

check_crashmail_toss() {
  local dir=$1 expected=$2 read imported dupes
  find "$dir/inbound" -iname '*.pkt' | grep -q . && fail "crashmail left packets in its inbound"
  read=$(sed -n 's/.*Read messages: *\([0-9]*\).*/\1/p' "$dir/crashmail.log" | tail -1)
  imported=$(sed -n 's/.*Imported messages: *\([0-9]*\).*/\1/p' "$dir/crashmail.log" | tail -1)
  dupes=$(sed -n 's/.*Duplicate messages: *\([0-9]*\).*/\1/p' "$dir/crashmail.log" | tail -1)
  [[ ${read:-0} -eq $expected && $((imported + dupes)) -eq $expected ]] ||
    fail "crashmail read ${read:-none}, imported ${imported:-none}, duplicates ${dupes:-none} of $expected"
  echo "$dupes"
}

# --- Packets -----------------------------------------------------------------
need_packets=0
for s in toss dupes instr; do wants $s && need_packets=1; done
if ((need_packets)); then
  "$mkpkt" --out "$work/packets" --packets "$packets" --messages "$messages" \
    --areas "$areas" --seed 42 --dupes 3 --from 2:280/5 --to 2:280/5555 2>"$work/mkpkt.txt"
  bytes=$(cat "$work"/packets/*.PKT | wc -c)
  echo "$(sed 's/ in .*//' "$work/mkpkt.txt"), $((bytes / 1048576)) MB"
  # Per place and size a directory of the first N packets.
  all=("$work"/packets/*.PKT)
  for place in "$disk" ${tmpfs:+"$tmpfs"}; do
    for count in "$subset" "$packets"; do
      mkdir -p "$place/packets-$count"
      cp "${all[@]:0:count}" "$place/packets-$count/"
    done
  done
fi
total=$((packets * messages))
small=$((subset * messages))

# --- Toss --------------------------------------------------------------------
declare -A times
add_time() { times[$1]="${times[$1]:-} $2"; }
med() { median ${times[$1]}; }

toss_quasp() {  # place count
  local dir=$1/quasp-node
  quasp_node "$dir" "$1/packets-$2"
  local t
  t=$(cd "$dir" && run_timed "quasp toss" "$quasp" toss)
  local dupes
  dupes=$(check_quasp_toss "$dir" $(($2 * messages)))
  echo "$t $dupes"
}

toss_crashmail() {
  local dir=$1/crashmail-node
  crashmail_node "$dir" "$1/packets-$2"
  local t
  if [[ $1 == "$disk" ]]; then
    t=$(run_timed "crashmail toss" sh -c 'crashmail SETTINGS "$1" TOSS && sync -f "$2"' sh \
      "$dir/crashmail.prefs" "$dir")
  else
    t=$(run_timed "crashmail toss" crashmail SETTINGS "$dir/crashmail.prefs" TOSS)
  fi
  local dupes
  dupes=$(check_crashmail_toss "$dir" $(($2 * messages)))
  echo "$t $dupes"
}

toss_floor() {
  local src=$1/packets-$2 t
  rm -rf "$1/floor"
  if [[ $1 == "$disk" ]]; then
    t=$(run_timed "cp -r" sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$src" "$1/floor")
    [[ $(cat "$1"/floor/*.PKT | wc -c) -eq $(cat "$src"/*.PKT | wc -c) ]] || fail "cp -r copied short"
  else
    t=$(run_timed "cat" sh -c 'out=$1; shift; cat "$@" >"$out"' sh "$1/floor" "$src"/*.PKT)
    [[ $(wc -c <"$1/floor") -eq $(cat "$src"/*.PKT | wc -c) ]] || fail "cat copied short"
  fi
  rm -rf "$1/floor"
  echo "$t"
}

if wants toss; then
  have crashmail || echo "crashmail is not installed (apt-get install crashmail): its rows are skipped"
  places=("$disk")
  [[ -n $tmpfs ]] && places+=("$tmpfs")
  declare -A dupes_seen
  for ((r = 1; r <= rounds; r++)); do
    order=(quasp crashmail floor)
    ((r % 2 == 0)) && order=(floor crashmail quasp)
    ((r % 3 == 0)) && order=(crashmail floor quasp)
    line="round $r:"
    for place in "${places[@]}"; do
      name=disk
      [[ $place == "$tmpfs" ]] && name=tmpfs
      for count in "$subset" "$packets"; do
        for who in "${order[@]}"; do
          [[ $who == crashmail ]] && ! have crashmail && continue
          read -r t d < <(toss_$who "$place" "$count"; echo)
          add_time "$name $who $count" "$t"
          if [[ $who != floor ]]; then
            # Both tossers must find the same duplicates in every run.
            key="$count"
            if [[ -n ${dupes_seen[$key]:-} && ${dupes_seen[$key]} != "$d" ]]; then
              fail "$who found $d duplicates in $count packets, an earlier run ${dupes_seen[$key]}"
            fi
            dupes_seen[$key]=$d
          fi
          line+=" $name/$count/$who $(fmt "$t" 3)"
        done
      done
    done
    echo "$line (load $(load))"
  done
  echo "Duplicates found by both tossers: ${dupes_seen[$subset]} in $small messages," \
    "${dupes_seen[$packets]} in $total."

  for name in tmpfs disk; do
    if [[ $name == tmpfs && -z $tmpfs ]]; then
      row "Toss, tmpfs" "skipped ($tmpfs_reason)" "" "-"
      continue
    fi
    floor_name=cat
    crash_label=crashmail
    [[ $name == disk ]] && floor_name="cp -r + sync" && crash_label="crashmail + sync"
    for count in "$subset" "$packets"; do
      n=$((count * messages))
      tq=$(med "$name quasp $count")
      tf=$(med "$name floor $count")
      if have crashmail; then
        tc=$(med "$name crashmail $count")
        ratio=$(calc "$tc / $tq")
        row "Toss $name, $(thousands $n) msgs: speed vs $crash_label" \
          "$(fmt "$ratio") x ($(fmt "$tq" 3) s vs $(fmt "$tc" 3) s)" ">= 10 x" "$(at_least "$ratio" 10)"
      fi
      ratio=$(calc "$tq / $tf")
      row "Toss $name, $(thousands $n) msgs: time vs $floor_name" \
        "$(fmt "$ratio") x ($(fmt "$tq" 3) s vs $(fmt "$tf" 3) s)" "<= 3 x" "$(at_most "$ratio" 3)"
    done
    if ((subset != packets)); then
      per_small=$(calc "$(med "$name quasp $subset") / $small * 1000000")
      per_large=$(calc "$(med "$name quasp $packets") / $total * 1000000")
      ratio=$(calc "$per_large / $per_small")
      row "Scaling $name: cost per msg at $(thousands $total) vs $(thousands $small)" \
        "$(fmt "$ratio") ($(fmt "$per_large" 1) us vs $(fmt "$per_small" 1) us)" "<= 1.2" \
        "$(at_most "$ratio" 1.2)"
    fi
  done
fi

# --- A large dupe database ---------------------------------------------------
if wants dupes; then
  place=${tmpfs:-$disk}
  # DUPERECORDS is a 16-bit field of the compiled configuration: 32,767 is
  # the largest database a node keeps from run to run.
  large_keys=32767
  for ((r = 1; r <= rounds; r++)); do
    sizes=(1000 $large_keys)
    ((r % 2 == 0)) && sizes=($large_keys 1000)
    line="dupes round $r:"
    for size in "${sizes[@]}"; do
      dir=$place/dupes-node
      quasp_node "$dir" "$place/packets-$packets" "$size"
      rm -f "$dir"/system/MSGID*.QSP
      "$benchfill" dupes "$dir/system" "$size"
      t=$(cd "$dir" && run_timed "quasp toss" "$quasp" toss)
      d=$(check_quasp_toss "$dir" "$total")
      [[ -z ${dupes_seen[$packets]:-} || ${dupes_seen[$packets]} == "$d" ]] ||
        fail "with $size keys filled in, quasp found $d duplicates, not ${dupes_seen[$packets]}"
      add_time "dupes $size" "$t"
      line+=" $size keys $(fmt "$t" 3)"
    done
    echo "$line (load $(load))"
  done
  t_small=$(med "dupes 1000")
  t_large=$(med "dupes $large_keys")
  ratio=$(calc "$t_large / $t_small")
  row "Dupe database filled to 32,767 keys vs 1,000 ($(thousands $total) msgs)" \
    "$(fmt "$ratio") ($(fmt "$t_large" 3) s vs $(fmt "$t_small" 3) s)" "<= 1.2" "$(at_most "$ratio" 1.2)"
fi

# --- Instructions per message ------------------------------------------------
if wants instr; then
  if ! have valgrind; then
    row "Instructions per tossed msg" "skipped (valgrind not installed)" "<= 8,000" "-"
  else
    place=${tmpfs:-$disk}
    # The difference between one packet and six takes the start-up out.
    few=$((packets < 6 ? packets : 6))
    ir=()
    for count in 1 "$few"; do
      src=$place/instr-packets-$count
      mkdir -p "$src"
      cp "${all[@]:0:count}" "$src/"
      dir=$place/instr-node
      quasp_node "$dir" "$src"
      (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$count" \
        "$quasp" toss >/dev/null 2>"$work/valgrind.txt") || fail "quasp toss under callgrind failed"
      check_quasp_toss "$dir" $((count * messages)) >/dev/null
      ir+=("$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/callgrind.$count")")
    done
    if ((few > 1)); then
      per=$(calc "int((${ir[1]} - ${ir[0]}) / (($few - 1) * $messages))")
    else
      per=$(calc "int(${ir[0]} / $messages)")
    fi
    row "Instructions per tossed msg (callgrind)" "$(thousands "$per")" "<= 8,000" "$(at_most "$per" 8000)"
    if [[ ${BENCH_RECORD:-1} != 0 ]]; then
      printf '| %s | %s | %s | %s |\n' "$(date -u '+%Y-%m-%d %H:%M')" "$commit" "$per" \
        "$(( (few - 1) * messages )) msgs" >>"$here/RESULTS.md"
    fi
  fi
fi

# --- SCANALL -----------------------------------------------------------------
scan_messages=${BENCH_SCAN_MESSAGES:-$((packets * messages))}
scan_quasp() {
  local dir=$disk/scan-quasp
  quasp_node "$dir" ""
  "$benchfill" bases "$dir/msgbase" - "$scan_messages" "$areas"
  local t
  t=$(cd "$dir" && run_timed "quasp scanall" "$quasp" scanall)
  local scanned
  scanned=$(tr -d '\r' <"$dir/QUASP.LOG" | sed -n 's/.*  \([0-9]*\) msg(s) total scanned\./\1/p' | tail -1)
  [[ ${scanned:-0} -eq $scan_messages ]] || fail "quasp scanned ${scanned:-none} of $scan_messages"
  [[ $(find "$dir/outbound" -type f | wc -l) -ge 1 ]] || fail "quasp left no bundle"
  find "$dir" -maxdepth 1 -iname '*.pkt' | grep -q . && fail "quasp left a packet unbundled"
  echo "$t"
}
scan_crashmail() {
  local dir=$disk/scan-crashmail
  crashmail_node "$dir" ""
  "$benchfill" bases "$dir/unused-base" "$dir/msg" "$scan_messages" "$areas"
  local t
  t=$(run_timed "crashmail scan" crashmail SETTINGS "$dir/crashmail.prefs" SCAN)
  local exported
  exported=$(sed -n 's/.* \([0-9]*\) messages exported.*/\1/p' "$dir/crashmail.log" | tail -1)
  [[ ${exported:-0} -eq $scan_messages ]] || fail "crashmail exported ${exported:-none} of $scan_messages"
  [[ $(find "$dir/packets" -type f ! -name cmindex | wc -l) -ge 1 ]] || fail "crashmail left no bundle"
  echo "$t"
}
if wants scan; then
  if ! have crashmail || ! have zip; then
    row "SCANALL + zip -0 vs crashmail SCAN" "skipped (crashmail or zip not installed)" ">= 10 x" "-"
  else
    for ((r = 1; r <= rounds; r++)); do
      order=(quasp crashmail)
      ((r % 2 == 0)) && order=(crashmail quasp)
      line="scan round $r:"
      for who in "${order[@]}"; do
        t=$(scan_$who)
        add_time "scan $who" "$t"
        line+=" $who $(fmt "$t" 3)"
      done
      echo "$line (load $(load))"
    done
    tq=$(med "scan quasp")
    tc=$(med "scan crashmail")
    ratio=$(calc "$tc / $tq")
    row "SCANALL $(thousands "$scan_messages") msgs, 50 areas, zip -0: speed vs crashmail SCAN" \
      "$(fmt "$ratio") x ($(fmt "$tq" 3) s vs $(fmt "$tc" 3) s)" ">= 10 x" "$(at_least "$ratio" 10)"
  fi
fi

# --- FIX and PACK ------------------------------------------------------------
# One base of 100,000 short messages (its texts must stay within the 16 MB
# that a base's text pointers reach), one in ten deleted, so both rewrite it.
maint_messages=${BENCH_MAINT_MESSAGES:-100000}
if wants maint; then
  pristine=$disk/maint-pristine
  "$benchfill" bases "$pristine" - "$maint_messages" 1 10 120
  maint_run() {  # fix | pack
    local dir=$disk/maint-node
    quasp_node "$dir" ""
    printf 'AREA BENCH.MAINT\nUPLINK 2:280/5\nLOCALAKA 2:280/5555\nBASE 1\n\n' | crlf \
      >"$dir/system/AREA.CFG"
    rm -rf "$dir/msgbase" "$dir/AREA.QSP"
    cp -r "$pristine" "$dir/msgbase"
    (cd "$dir" && "$quasp" >/dev/null) || fail "quasp could not start"
    sync -f "$dir"
    local t
    t=$(cd "$dir" && run_timed "quasp $1" "$quasp" "$1")
    local kept=$((maint_messages - maint_messages / 10)) after
    after=$(($(stat -c %s "$dir/msgbase/AREA1/MSGH001.BBS") / 186))
    [[ $after -eq $kept ]] || fail "quasp $1 left $after of the $kept messages"
    echo "$t"
  }
  maint_floor() {
    rm -rf "$disk/maint-copy"
    sync -f "$disk"
    local t
    t=$(run_timed "cp" sh -c 'cp -r "$1" "$2" && sync -f "$2"' sh "$pristine" "$disk/maint-copy")
    cmp -s "$pristine/AREA1/MSGT001.BBS" "$disk/maint-copy/AREA1/MSGT001.BBS" || fail "cp copied wrong"
    echo "$t"
  }
  for ((r = 1; r <= rounds; r++)); do
    order=(fix pack floor)
    ((r % 2 == 0)) && order=(floor pack fix)
    ((r % 3 == 0)) && order=(pack floor fix)
    line="fix/pack round $r:"
    for who in "${order[@]}"; do
      if [[ $who == floor ]]; then t=$(maint_floor); else t=$(maint_run "$who"); fi
      add_time "maint $who" "$t"
      line+=" $who $(fmt "$t" 3)"
    done
    echo "$line (load $(load))"
  done
  tf=$(med "maint floor")
  for who in fix pack; do
    tw=$(med "maint $who")
    ratio=$(calc "$tw / $tf")
    row "${who^^} of a $(thousands "$maint_messages")-msg base: time vs cp + sync" \
      "$(fmt "$ratio") x ($(fmt "$tw" 3) s vs $(fmt "$tf" 3) s)" "<= 3 x" "$(at_most "$ratio" 3)"
  done
fi

# --- Peak memory -------------------------------------------------------------
if wants rss; then
  place=${tmpfs:-$disk}
  rss_small=$((rss_large / 10))
  # Packets of 10,000 short messages, so a million stay within a gigabyte.
  for n in "$rss_small" "$rss_large"; do
    rm -rf "$place/rss-packets-$n"
    "$mkpkt" --out "$place/rss-packets-$n" --packets $((n / 10000 > 0 ? n / 10000 : 1)) \
      --messages $((n < 10000 ? n : 10000)) --areas "$areas" --seed 7 --dupes 3 \
      --min-body 100 --max-body 400 --from 2:280/5 --to 2:280/5555 2>/dev/null
  done
  # Like every other figure, the median of the rounds, the two sizes taking
  # turns; time and peak each their own median.
  declare -A rss_runs rss_times
  dir=$place/rss-node
  for ((r = 1; r <= rounds; r++)); do
    sizes=("$rss_small" "$rss_large")
    ((r % 2 == 0)) && sizes=("$rss_large" "$rss_small")
    line="rss round $r:"
    for n in "${sizes[@]}"; do
      quasp_node "$dir" "$place/rss-packets-$n"
      t=$(cd "$dir" && run_timed "quasp toss" "$quasp" toss)
      check_quasp_toss "$dir" "$n" >/dev/null
      rss_times[$n]="${rss_times[$n]:-} $t"
      rss_runs[$n]="${rss_runs[$n]:-} $(<"$work/rss.txt")"
      line+=" $n msgs $(fmt "$t" 3) s $(($(<"$work/rss.txt") / 1024)) MB"
    done
    echo "$line (load $(load))"
  done
  rm -rf "$dir" "$place"/rss-packets-*
  rss=("$(median ${rss_runs[$rss_small]})" "$(median ${rss_runs[$rss_large]})")
  rss_time=("$(median ${rss_times[$rss_small]})" "$(median ${rss_times[$rss_large]})")
  per_small=$(calc "${rss_time[0]} / $rss_small * 1000000")
  per_large=$(calc "${rss_time[1]} / $rss_large * 1000000")
  ratio=$(calc "$per_large / $per_small")
  row "Scaling ${place##*/}: cost per short msg at $(thousands "$rss_large") vs $(thousands "$rss_small")" \
    "$(fmt "$ratio") ($(fmt "$per_large" 1) us vs $(fmt "$per_small" 1) us)" "<= 1.2" \
    "$(at_most "$ratio" 1.2)"
  ratio=$(calc "${rss[1]} / ${rss[0]}")
  row "Peak RSS, toss of $(thousands "$rss_large") vs $(thousands "$rss_small") msgs" \
    "$(fmt "$ratio") ($((rss[1] / 1024)) MB vs $((rss[0] / 1024)) MB)" "<= 1.2" "$(at_most "$ratio" 1.2)"
fi

# --- Report ------------------------------------------------------------------
echo
echo "Median of $rounds round(s); load $(load) at the end."
{
  echo "Figure|Measured|Goal|Result"
  printf '%s\n' "${rows[@]}"
} | awk -F'|' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    for (r = 1; r <= NR; r++) {
      line = ""
      for (i = 1; i <= 4; i++) line = line sprintf("%-" w[i] "s", cell[r, i]) (i < 4 ? "  " : "")
      print line
      if (r == 1) { s = ""; for (i = 1; i <= 4; i++) s = s sprintf("%" w[i] "s", "") (i < 4 ? "  " : ""); gsub(/ /, "-", s); print s }
    }
  }'
echo "$unmet goal(s) not met."
