#!/usr/bin/env bash
# velkor-server's own front end beside a probe service on GNU libmicrohttpd with the library's
# limits switched on: the same hostile clients (bench_http_attack) against both, each attack with a
# normal request from 127.0.0.1 timed while it runs, then the descriptor-limit attack with both
# started at a limit of 1024, then wrk's throughput on one small GET route. Prints markdown tables.
#   bench/front_end_compare.sh [build-dir] [wrk-seconds]
# Needs libmicrohttpd-dev (apt-get install libmicrohttpd-dev) before configuring, and wrk.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${VELKOR_BUILD_DIR:-$root/build}}"
seconds="${2:-10}"
server="$build/server/velkor-server"
attack="$build/bench/bench_http_attack"
probe="$build/bench/bench_mhd_probe"
for program in "$server" "$attack" "$probe"; do
  [ -x "$program" ] || { echo "front_end_compare: build $(basename "$program") first ($program)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "front_end_compare: wrk is missing" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The documents velkor-server publishes: a small one and a 5 MB one for peers that never read.
mkdir -p "$work/published"
echo '{"patch":"17.2"}' >"$work/published/meta.json"
echo '{}' >"$work/published/static.json"
python3 -c "import json,sys; json.dump({'comps':[{'filler':'c'*(5<<20)}]}, open(sys.argv[1],'w'))" \
  "$work/published/comps.json"

# Starts one service (optionally under a descriptor limit) and sets $port and $pid.
start() {
  local which=$1 limit=${2:-}
  port=$(free_port)
  local run=()
  [ -n "$limit" ] && run=(prlimit --nofile="$limit:$limit")
  if [ "$which" = velkor ]; then
    "${run[@]}" "$server" --port "$port" --data-dir "$work/data-$port" --published "$work/published" \
      >"$work/$which-$port.log" 2>&1 &
  else
    "${run[@]}" "$probe" "$port" 16 >"$work/$which-$port.log" 2>&1 &
  fi
  pid=$!
  pids+=("$pid")
  for _ in $(seq 1 100); do curl -fs -o /dev/null --noproxy '*' "http://127.0.0.1:$port/data/meta.json" && break; sleep 0.1; done
}
post_route() { [ "$1" = velkor ] && echo /api/v1/auth/login || echo /api/v1/echo; }

for which in velkor mhd; do
  echo "== $which"
  start "$which"
  "$attack" --port "$port" --pid "$pid" --post "$(post_route "$which")"
  echo "paced at 1,700 and 5,000 connections per second:"
  for rate in 1700 5000; do "$attack" --port "$port" --rows flood --flood-rate "$rate" | tail -n 1; done
  kill "$pid"
  start "$which" 1024
  "$attack" --port "$port" --pid "$pid" --post "$(post_route "$which")" --rows fdlimit | tail -n 1
  kill "$pid"
  start "$which"
  echo "wrk, 2 threads, 50 connections, ${seconds} s, GET /data/meta.json:"
  wrk -t2 -c50 -d"${seconds}s" --latency "http://127.0.0.1:$port/data/meta.json" |
    grep -E 'Requests/sec|  50%|  99%|Non-2xx|Socket errors'
  kill "$pid"
done
