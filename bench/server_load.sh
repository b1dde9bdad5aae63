#!/usr/bin/env bash
# Load benchmark of velkor-server: 50 concurrent connections for 30 seconds on loopback, 25 of
# them listing posts and 25 creating comments, with wrk. Prints wrk's figures (requests per
# second, latency percentiles, errors) and checks afterwards that every comment the service
# acknowledged is stored. Fails on a lost write, and on any answer other than 2xx or socket error
# that wrk counted.
#   bench/server_load.sh [build-dir] [seconds] [sqlite|postgres|nginx]
# sqlite (the default): one instance on its SQLite file. postgres: one instance on a PostgreSQL
# cluster of its own (fsync on). nginx: two instances on that cluster behind deploy/nginx.conf,
# its per-address limits raised so that the one benchmarking address is not throttled (the burst
# too: nginx lets at most burst + 1 requests from one address through within one millisecond of
# its clock, whatever the rate).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${VELKOR_BUILD_DIR:-$root/build}}"
seconds="${2:-30}"
mode="${3:-sqlite}"
server="$build/server/velkor-server"
[ -x "$server" ] || { echo "server_load: build velkor-server first ($server)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "server_load: wrk is missing" >&2; exit 1; }
case "$mode" in
  sqlite) ;;
  postgres|nginx)
    if [ -z "${VELKOR_TEST_POSTGRES_URI:-}" ]; then
      VELKOR_POSTGRES_FSYNC=on exec "$root/tests/support/with-postgres" "$0" "$build" "$seconds" "$mode"
    fi ;;
  *) echo "server_load: unknown mode $mode (sqlite, postgres or nginx)" >&2; exit 2 ;;
esac

work=$(mktemp -d)
chmod 755 "$work"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
database=()
if [ "$mode" != sqlite ]; then
  psql -q "$VELKOR_TEST_POSTGRES_URI" -c "CREATE DATABASE bench" >/dev/null
  database=(--database "${VELKOR_TEST_POSTGRES_URI%/*}/bench")
fi
instances=1
[ "$mode" = nginx ] && instances=2
instance_ports=()
for i in $(seq 1 "$instances"); do
  p=$(free_port)
  instance_ports+=("$p")
  # One account writes thousands of comments a second here: its write budget is switched off.
  # Behind nginx the instances trust its X-Real-IP, as scripts/serve-cluster starts them.
  proxy=()
  [ "$mode" = nginx ] && proxy=(--trusted-proxy 127.0.0.1)
  "$server" --port "$p" --data-dir "$work/data$i" --threads 64 "${proxy[@]}" "${database[@]}" \
    --comments-per-hour 0 --comments-per-hour-per-address 0 >"$work/server$i.log" 2>&1 &
  pids+=($!)
done
port=${instance_ports[0]}
if [ "$mode" = nginx ]; then
  port=$(free_port)
  mkdir -p "$work/nginx/logs"
  sed -e "s/127\.0\.0\.1:8781/127.0.0.1:${instance_ports[0]}/; s/127\.0\.0\.1:8782/127.0.0.1:${instance_ports[1]}/" \
      -e "s/listen 127\.0\.0\.1:8780;/listen 127.0.0.1:$port;/" \
      -e "s/rate=20r\/s/rate=1000000r\/s/; s/burst=40 /burst=1000000 /; s/limit_conn velkor_connections 32;/limit_conn velkor_connections 1000;/" \
      "$root/deploy/nginx.conf" >"$work/nginx/nginx.conf"
  "$(command -v nginx || echo /usr/sbin/nginx)" -p "$work/nginx" -e logs/error.log -c "$work/nginx/nginx.conf" \
    -g 'daemon off;' &
  pids+=($!)
fi
url="http://127.0.0.1:$port"
echo "== mode $mode: $url =="
for _ in $(seq 1 100); do curl -fs -o /dev/null --noproxy '*' "$url/api/v1/share/posts" && break; sleep 0.1; done

api() { curl -fsS --noproxy '*' -H 'Content-Type: application/json' "$@"; }
token=$(api -X POST "$url/api/v1/auth/register" -d '{"username":"bench","password":"bench-password"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
image=$(convert -size 64x64 xc:gold png:- | base64 -w0)
for i in $(seq 1 30); do
  if [ $((i % 3)) -eq 0 ]; then body="{\"body\":\"帖子 $i\",\"image_base64\":\"$image\",\"image_name\":\"a.png\"}"
  else body="{\"body\":\"帖子 $i\",\"image_base64\":\"\",\"image_name\":\"\"}"; fi
  api -X POST "$url/api/v1/share/posts" -H "Authorization: Bearer $token" -d "$body" >/dev/null
done

cat >"$work/comment.lua" <<LUA
local n = 0
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $token"
request = function()
  n = n + 1
  local body = string.format('{"target_type":"comp","target_id":"%d","body":"压测评论 %d"}', n % 12 + 1, n)
  return wrk.format(nil, "/api/v1/comments", nil, body)
end
LUA

echo "== listing posts (25 connections) and creating comments (25 connections), ${seconds}s =="
wrk -t1 -c25 -d"${seconds}s" --latency -H "Authorization: Bearer $token" "$url/api/v1/share/posts" >"$work/list.txt" &
list_pid=$!
wrk -t1 -c25 -d"${seconds}s" --latency -s "$work/comment.lua" "$url" >"$work/comment.txt"
wait "$list_pid"
echo "--- GET /api/v1/share/posts"; cat "$work/list.txt"
echo "--- POST /api/v1/comments"; cat "$work/comment.txt"

sent=$(awk '/requests in/ {print $1}' "$work/comment.txt")
failed=$(awk '/Non-2xx/ {print $NF}' "$work/comment.txt"); failed=${failed:-0}
# wrk counts a request that timed out or was cut off at the end among its errors, not as answered.
stored=0
for id in $(seq 1 12); do
  c=$(api "$url/api/v1/content/summary?target_type=comp&target_id=$id" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["comment_count"])')
  stored=$((stored + c))
done
acknowledged=$((sent - failed))
echo "comments answered by wrk: $sent, non-2xx: $failed, stored: $stored"
if [ "$stored" -lt "$acknowledged" ]; then echo "LOST WRITES: $((acknowledged - stored))"; exit 1; fi
echo "no lost writes (stored >= acknowledged; a write answered after wrk stopped counting may add to stored)"
errors=$(cat "$work/list.txt" "$work/comment.txt" | grep -E 'Non-2xx|Socket errors' || true)
if [ -n "$errors" ]; then
  echo "ERRORS:"; echo "$errors"
  [ "$mode" = nginx ] && { echo "--- nginx error.log"; tail -n 20 "$work/nginx/logs/error.log"; }
  exit 1
fi
echo "every answer 2xx, no socket errors"
