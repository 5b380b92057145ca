#!/usr/bin/env bash
# Runs the demo node: copies examples/node into a fresh scratch directory,
# drops three ARCmail bundles from the uplink 2:280/5 into its INBOUND, runs
# `quasp toss` and `quasp areafile`, and shows the log and the message bases.
# Then it writes three messages into the bases as the BBS would, runs
# `quasp scan`, and shows the bundle for the uplink, its announcement and the
# packet inside it.
#
#   examples/run-demo.sh path/to/quasp      (make run does this)
#
# The checkout is never written to; the scratch directory is left for you to
# look around in and its path is printed at the end.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 path/to/quasp" >&2
  exit 2
fi
quasp=$(realpath "$1")
mkpkt=$(dirname "$quasp")/mkpkt
bbswrite=$(dirname "$quasp")/bbswrite
pktdump=$(dirname "$quasp")/pktdump
here=$(cd "$(dirname "$0")" && pwd)
for tool in zip unzip; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed (apt-get install $tool)" >&2; exit 1; }
done
[[ -x $quasp && -x $mkpkt && -x $bbswrite && -x $pktdump ]] ||
  { echo "$0: build quasp and its tools first (make)" >&2; exit 1; }

demo=$(mktemp -d "${TMPDIR:-/tmp}/quasp-demo.XXXXXX")
cd "$demo"
# The node's text files are kept with Unix line ends in the checkout; on the
# node they get CR LF, as the DOS programs sharing them write them.
(cd "$here/node" && find . -type f) | while read -r f; do
  mkdir -p "$(dirname "$f")"
  sed 's/$/\r/' "$here/node/$f" >"$f"
done
mkdir -p inbound work

# Today's uplink traffic: two bundles of fresh mail in four areas (one of them
# not configured yet), a few duplicates among them, and a third bundle in
# which the uplink sends an earlier packet again.
if [[ -t 1 ]]; then bold=$'\e[1m' plain=$'\e[0m'; else bold='' plain=''; fi
say() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }
say "Making sample mail with $mkpkt"
"$mkpkt" --out work --packets 2 --messages 25 --areas 4 --seed 1 --dupes 8 --from 2:280/5 --to 2:280/5555
"$mkpkt" --out work --packets 1 --messages 30 --areas 4 --seed 2 --dupes 8 --from 2:280/5 --to 2:280/5555
zip -j -q inbound/0A1F3C7E.TU0 work/00010000.PKT work/00010001.PKT
zip -j -q inbound/0A1F3C7E.WE1 work/00020000.PKT
cp work/00010001.PKT work/00030000.PKT
zip -j -q inbound/0A1F3C7E.TH2 work/00030000.PKT
rm -r work
ls -l inbound

say "quasp toss"
"$quasp" toss
say "quasp areafile"
"$quasp" areafile

say "QUASP.LOG"
tr -d '\r' <QUASP.LOG

say "Message bases (Ezycom MSGH*.BBS headers are 186 bytes a message)"
# quasp creates missing directories in upper case, as DOS would.
msgbase=$(find . -maxdepth 1 -iname msgbase | head -1)
# Base n lives in AREA<(n-1)/100+1>/MSGH<nnn>.BBS; the area list says which
# tag has which base.
tr -d '\r' <system/AREA.CFG | awk '
  toupper($1) == "AREA" { tag = $2 }
  toupper($1) == "BASE" { printf "%s %d\n", tag, $2 }' |
  while read -r tag base; do
    dir=$(find "$msgbase" -maxdepth 1 -iname "AREA$(((base - 1) / 100 + 1))" | head -1)
    header=$(find "${dir:-$msgbase}" -maxdepth 1 -iname "$(printf 'MSGH%03d.BBS' "$base")" 2>/dev/null | head -1)
    if [[ -n $header ]]; then
      size=$(stat -c %s "$header")
      printf '  %-14s base %-3d %-28s %4d message(s)\n' "$tag" "$base" "$header" $((size / 186))
    else
      printf '  %-14s base %-3d (empty)\n' "$tag" "$base"
    fi
  done

say "GoldED area file (first lines)"
head -n 8 "$(find . -maxdepth 1 -iname goldarea.cfg)" | tr -d '\r'

if ! find "$msgbase" -iname 'MSGH*.BBS' -size +0 | grep -q .; then
  echo "$0: no message was tossed" >&2
  exit 1
fi

# The sysop answers on the BBS: two messages in FIDOTEST (one of them
# private) and one in LINUX, each with the pending-export bit set and its
# base marked in MSGEXPRT.BBS, as the BBS leaves them.
say "Writing three messages on the BBS with $bbswrite"
printf 'Hello all,\n\nthe demo node is on the air.\n\n--- \n * Origin:  (2:280/5555.0)\n' |
  "$bbswrite" "$msgbase" 1 "Piet Klaasen" "All" "Demo node on the air"
printf 'Thanks for the feed.\n' |
  "$bbswrite" "$msgbase" 1 "Piet Klaasen" "Uplink Sysop" "Thanks" --private
printf 'Which kernel does your BBS box run?\n' |
  "$bbswrite" "$msgbase" 2 "Piet Klaasen" "All" "Kernels"
rm -f QUASP.LOG

say "quasp scan"
"$quasp" scan
tr -d '\r' <QUASP.LOG

say "OUTBOUND: the bundle for the uplink (unzip -l)"
outbound=$(find . -maxdepth 1 -iname outbound | head -1)
ls -l "$outbound"
bundle=$(find "$outbound" -type f -size +0 | head -1)
[[ -n $bundle ]] || { echo "$0: the scan made no bundle" >&2; exit 1; }
unzip -l "$bundle"

say "NETMAIL: the announcement of the new bundle"
netmail=$(find . -maxdepth 1 -iname netmail | head -1)
for msg in "$netmail"/*.MSG; do
  printf '%s: from "%s" to "%s", subject "%s"\n' "$msg" \
    "$(head -c 36 "$msg" | tr -d '\0')" "$(head -c 72 "$msg" | tail -c 36 | tr -d '\0')" \
    "$(head -c 144 "$msg" | tail -c 72 | tr -d '\0')"
  tail -c +191 "$msg" | tr '\r' '\n' | sed 's/\x01/^A/g; s/^/    /'
done

say "The packet in the bundle ($pktdump)"
mkdir -p work
unzip -q -o -j "$bundle" -d work
"$pktdump" work/*.PKT
rm -r work
echo
echo "The demo node is in $demo (remove it with: rm -r $demo)"
