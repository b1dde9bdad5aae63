#!/usr/bin/env bash
# One account floods velkor-server (default settings, SQLite) with writes for a few seconds each,
# with wrk on 8 connections: 950-character comments, then likes on made-up comp ids. Prints how
# many were answered 200 and how many refused, what was stored and how much the database grew.
#   bench/write_flood.sh [build-dir] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-${VELKOR_BUILD_DIR:-$root/build}}"
seconds="${2:-10}"
server="$build/server/velkor-server"
[ -x "$server" ] || { echo "write_flood: build velkor-server first ($server)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "write_flood: wrk is missing" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$server" --port "$port" --data-dir "$work/data" --password-cost min >"$work/server.log" 2>&1 &
pid=$!
url="http://127.0.0.1:$port"
for _ in $(seq 1 100); do curl -fs -o /dev/null --noproxy '*' "$url/api/v1/share/posts" && break; sleep 0.1; done
api() { curl -fsS --noproxy '*' -H 'Content-Type: application/json' "$@"; }
token=$(api -X POST "$url/api/v1/auth/register" -d '{"username":"flood","password":"flood-password"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
db_kb() { du -k "$work/data/velkor.db"* | awk '{s += $1} END {print s}'; }
before=$(db_kb)

flood() {  # name, lua body of request()
  cat >"$work/$1.lua" <<LUA
local n = 0
local statuses = {}
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $token"
request = function()
  n = n + 1
  $2
end
response = function(status) statuses[status] = (statuses[status] or 0) + 1 end
done = function() end
LUA
  wrk -t1 -c8 -d"${seconds}s" -s "$work/$1.lua" "$url" >"$work/$1.txt"
  local sent failed
  sent=$(awk '/requests in/ {print $1}' "$work/$1.txt")
  failed=$(awk '/Non-2xx/ {print $NF}' "$work/$1.txt"); failed=${failed:-0}
  echo "$1: $sent answered in ${seconds}s, $((sent - failed)) accepted, $failed refused"
}

flood comments "local body = string.rep('评', 950)
  return wrk.format(nil, '/api/v1/comments', nil,
    string.format('{\"target_type\":\"comp\",\"target_id\":\"%d\",\"body\":\"%s\"}', n % 12 + 1, body))"
flood likes "return wrk.format(nil, '/api/v1/content/like', nil,
    string.format('{\"target_type\":\"comp\",\"target_id\":\"%d\"}', 100000 + n))"

stored=0
for id in $(seq 1 12); do
  c=$(api "$url/api/v1/content/summary?target_type=comp&target_id=$id" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["comment_count"])')
  stored=$((stored + c))
done
refused=$(curl -s --noproxy '*' -o /dev/null -w '%{http_code} retry-after %header{retry-after}' \
  -H 'Content-Type: application/json' -H "Authorization: Bearer $token" -X POST "$url/api/v1/comments" \
  -d '{"target_type":"comp","target_id":"1","body":"再来一条"}')
echo "comments stored: $stored; the next comment: $refused"
echo "database and its WAL grew by $(( $(db_kb) - before )) KB"
curl -fsS --noproxy '*' -o /dev/null "$url/api/v1/share/posts"
echo "database file alone: $(du -k "$work/data/velkor.db" | awk '{print $1}') KB"
