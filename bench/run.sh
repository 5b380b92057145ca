#!/usr/bin/env bash
# Toss benchmark: 100 packets of 1,000 echomail messages over 50 areas (made by
# mkpkt: bodies 200 B to 8 KB, about 2.3 KB a message, 3 per cent duplicates)
# tossed by quasp into a fresh node and by Debian's crashmail into a fresh node
# of its own (*.MSG areas, duplicate checking on), against a plain copy of the
# same bytes as the floor. Every figure is the median of three runs.
#
#   bench/run.sh BUILD_DIR        (make bench does this)
#
# BENCH_PACKETS and BENCH_MESSAGES shrink the set for a quick look.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(realpath "$1")
quasp=$build/quasp
mkpkt=$build/mkpkt
packets=${BENCH_PACKETS:-100}
messages=${BENCH_MESSAGES:-1000}
subset=$((packets / 10 > 0 ? packets / 10 : 1))
areas=50
[[ -x $quasp && -x $mkpkt ]] || { echo "$0: $quasp and $mkpkt must be built" >&2; exit 1; }
have_crashmail=1
command -v crashmail >/dev/null || have_crashmail=0

work=$(mktemp -d "${TMPDIR:-/tmp}/quasp-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$mkpkt" --out "$work/packets" --packets "$packets" --messages "$messages" \
  --areas "$areas" --seed 42 --dupes 3 --from 2:280/5 --to 2:280/5555 2>"$work/mkpkt.txt"
mapfile -t tags < <("$mkpkt" --areas "$areas" --list-areas)
bytes=$(cat "$work"/packets/*.PKT | wc -c)
echo "$(cat "$work/mkpkt.txt"), $((bytes / 1048576)) MB"

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
calc() { awk "BEGIN { print $1 }"; }
crlf() { sed 's/$/\r/'; }

# A fresh quasp node with the 50 areas configured and the first $1 packets
# linked into its TEMP (hard links: the tosser deletes what it has tossed).
quasp_node() {
  local dir=$1 count=$2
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
MSGSTOKEEP 1000
DUPERECORDS 30000
EOF
  echo "ADDRESS 2:280/5555@fidonet" | crlf >"$dir/golded.cfg"
  local i
  for i in "${!tags[@]}"; do
    printf 'AREA %s\nUPLINK 2:280/5\nLOCALAKA 2:280/5555\nBASE %d\n\n' "${tags[$i]}" $((i + 1))
  done | crlf >"$dir/system/AREA.CFG"
  local all=("$work"/packets/*.PKT)
  ln "${all[@]:0:count}" "$dir/temp/"
}

# Seconds that one quasp toss of the first $1 packets takes.
time_quasp() {
  local dir=$work/quasp-node
  quasp_node "$dir" "$1"
  # A first run compiles the configuration and the area list; it finds
  # nothing to toss, so the timed run measures tossing.
  mv "$dir/temp" "$dir/held" && mkdir "$dir/temp"
  (cd "$dir" && "$quasp" >/dev/null) || true
  rmdir "$dir/temp" && mv "$dir/held" "$dir/temp"
  local start end
  start=$(now)
  (cd "$dir" && "$quasp" toss >/dev/null) || { echo "$0: quasp toss failed" >&2; exit 1; }
  end=$(now)
  if find "$dir/temp" -iname '*.pkt' | grep -q .; then
    echo "$0: quasp left packets in TEMP" >&2
    exit 1
  fi
  tr -d '\r' <"$dir/QUASP.LOG" | grep -E 'total tossed|dupe\(s\) total|Toss speed' |
    sed 's/^> [0-9:]*  /    quasp: /' >"$work/quasp-counts-$1.txt"
  calc "$end - $start"
}

time_crashmail() {
  local dir=$work/crashmail-node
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
    echo "AKA 2:280/5555.0"
    echo "NODE 2:280/5.0 \"\" \"\""
    echo "NETMAIL \"NETMAIL\" 2:280/5555.0 MSG \"$dir/msg/netmail\""
    echo "AREA \"BAD\" 2:280/5555.0 MSG \"$dir/msg/bad\""
    for t in "${tags[@]}"; do
      mkdir -p "$dir/msg/$t"
      echo "AREA \"$t\" 2:280/5555.0 MSG \"$dir/msg/$t\""
      echo "EXPORT %2:280/5.0"
    done
  } >"$dir/crashmail.prefs"
  ln "$work"/packets/*.PKT "$dir/inbound/"
  local start end
  start=$(now)
  crashmail SETTINGS "$dir/crashmail.prefs" TOSS >/dev/null
  end=$(now)
  grep -E 'Imported messages|Duplicate messages' "$dir/crashmail.log" | tail -2 |
    sed 's/^. [^ ]* [^ ]* */    crashmail: /' >"$work/crashmail-counts.txt"
  calc "$end - $start"
}

time_copy() {
  local start end
  start=$(now)
  cat "$work"/packets/*.PKT >"$work/copy.out"
  end=$(now)
  rm -f "$work/copy.out"
  calc "$end - $start"
}

total=$((packets * messages))
small=$((subset * messages))
q=() c=() f=() s=()
for run in 1 2 3; do
  q+=("$(time_quasp "$packets")")
  ((have_crashmail)) && c+=("$(time_crashmail)")
  f+=("$(time_copy)")
  s+=("$(time_quasp "$subset")")
  crash=n/a
  ((have_crashmail)) && crash=${c[-1]}
  echo "run $run: quasp ${q[-1]} s, crashmail $crash s, copy ${f[-1]} s, quasp $subset packets ${s[-1]} s"
done
cat "$work/quasp-counts-$packets.txt"
((have_crashmail)) && cat "$work/crashmail-counts.txt"

tq=$(median "${q[@]}")
tf=$(median "${f[@]}")
ts=$(median "${s[@]}")
echo
echo "Median of 3, $total messages ($((bytes / 1048576)) MB):"
printf '  quasp      %10.0f msgs/s  (%.2f s)\n' "$(calc "$total / $tq")" "$tq"
if ((have_crashmail)); then
  tc=$(median "${c[@]}")
  printf '  crashmail  %10.0f msgs/s  (%.2f s)\n' "$(calc "$total / $tc")" "$tc"
  printf '  quasp / crashmail speed    %6.2f   (goal: at least 10)\n' "$(calc "$tc / $tq")"
else
  echo "  crashmail  not installed (apt-get install crashmail)"
fi
printf '  copy floor %10.2f s; quasp / floor time %6.2f   (goal: at most 3)\n' "$tf" \
  "$(calc "$tq / $tf")"
printf '  quasp per message: %.1f us at %d, %.1f us at %d; ratio %.2f   (goal: at most 1.2)\n' \
  "$(calc "$ts / $small * 1000000")" "$small" \
  "$(calc "$tq / $total * 1000000")" "$total" \
  "$(calc "($tq / $total) / ($ts / $small)")"
