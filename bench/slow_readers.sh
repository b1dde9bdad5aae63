#!/usr/bin/env bash
# Peak memory of velkor-server while 512 peers (32 from each of 16 loopback addresses) each ask
# three times for a 4.8 MB answer and never read it; a normal request from 127.0.0.1 is timed
# meanwhile. Fails when the peak RSS ends above the limit (default 320 MB: the 96 MB budget for
# unsent answers, the answers being built on the request threads, and the service itself).
#   bench/slow_readers.sh [build-dir] [max-peak-mb]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${VELKOR_BUILD_DIR:-$root/build}}"
limit="${2:-320}"
server="${VELKOR_SERVER:-$build/server/velkor-server}"
attack="$build/bench/bench_http_attack"
for program in "$server" "$attack"; do
  [ -x "$program" ] || { echo "slow_readers: build $(basename "$program") first ($program)" >&2; exit 1; }
done
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/published"
echo '{"patch":"17.2"}' >"$work/published/meta.json"
echo '{}' >"$work/published/static.json"
python3 -c "import json,sys; json.dump({'comps':[{'filler':'c'*4800000}]}, open(sys.argv[1],'w'))" \
  "$work/published/comps.json"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$server" --port "$port" --data-dir "$work/data" --published "$work/published" >"$work/server.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do curl -fs -o /dev/null --noproxy '*' "http://127.0.0.1:$port/data/meta.json" && break; sleep 0.1; done
"$attack" --port "$port" --pid "$pid" --rows deafmany --max-peak-mb "$limit"
