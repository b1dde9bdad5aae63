#!/usr/bin/env bash
# Load benchmark of velkor-server: 50 concurrent connections for 30 seconds on loopback, 25 of
# them listing posts and 25 creating comments, with wrk. Prints wrk's figures (requests per
# second, latency percentiles, errors) and checks afterwards that every comment the service
# acknowledged is stored.
#   bench/server_load.sh [build-dir] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${VELKOR_BUILD_DIR:-$root/build}}"
seconds="${2:-30}"
server="$build/server/velkor-server"
[ -x "$server" ] || { echo "server_load: build velkor-server first ($server)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "server_load: wrk is missing" >&2; exit 1; }

work=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
url="http://127.0.0.1:$port"
"$server" --port "$port" --data-dir "$work/data" --threads 64 >"$work/server.log" 2>&1 &
server_pid=$!
cleanup() { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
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
