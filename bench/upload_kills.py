#!/usr/bin/env python3
"""Kills velkor-server with SIGKILL again and again while four clients upload posts with pictures,
then starts it once more and counts what the cut-short uploads left: pictures no post names and
temporary files in its images folder, on its SQLite database. (On PostgreSQL only picture rows
older than an hour are swept at start, which a run of seconds cannot show.) Exits 1 when an
acknowledged post lost its picture or anything is left after the last start.
  bench/upload_kills.py BUILD_DIR [kills]
"""
import base64, http.client, json, os, shutil, signal, socket, sqlite3, struct, subprocess, sys, tempfile, threading, time, zlib

build = sys.argv[1]
kills = int(sys.argv[2]) if len(sys.argv) > 2 else 15
server = os.path.join(build, "server", "velkor-server")


def png(width, height):
    # Noise so that it does not compress: about width * height * 3 bytes.
    raw = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def request(port, method, path, body=None, token=None, timeout=10):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    c.request(method, path, json.dumps(body) if body is not None else None, headers)
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, data


work = tempfile.mkdtemp()
swept = []  # what each start removed
data_dir = os.path.join(work, "data")


def start():
    port = free_port()
    args = [server, "--port", str(port), "--data-dir", data_dir, "--password-cost", "min",
            "--registrations-per-address", "0", "--upload-quota-mb", "0"]
    p = subprocess.Popen(args, stderr=subprocess.PIPE, text=True)
    log = []
    while not log or "serving" not in log[-1]:
        line = p.stderr.readline()
        if not line:
            sys.exit("did not start: " + "".join(log))
        log.append(line)
        if "removed" in line:
            swept.append(int(line.split("removed ")[1].split()[0]))
    threading.Thread(target=lambda: log.extend(p.stderr), daemon=True).start()
    return p, port, log


pictures = [base64.b64encode(png(400, 400)).decode() for i in range(4)]
p, port, log = start()
status, body = request(port, "POST", "/api/v1/auth/register", {"username": "uploader", "password": "password-1"})
token = json.loads(body)["token"]
acknowledged = []
for round in range(kills):
    stop = threading.Event()
    def upload(i):
        while not stop.is_set():
            try:
                status, body = request(port, "POST", "/api/v1/share/posts",
                                       {"body": "上传 %d" % i, "image_base64": pictures[i], "image_name": "a.png"}, token)
                if status == 200:
                    acknowledged.append(json.loads(body)["post"]["image_url"].split("/")[-1])
            except Exception:
                return
    threads = [threading.Thread(target=upload, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    time.sleep(1.0 + (round % 5) * 0.3)
    p.send_signal(signal.SIGKILL)
    p.wait()
    stop.set()
    for t in threads:
        t.join()
    p, port, log = start()
time.sleep(0.5)
lost = sum(1 for name in acknowledged if request(port, "GET", "/api/v1/share/images/" + name)[0] != 200)
p.send_signal(signal.SIGTERM)
p.wait()
files = os.listdir(os.path.join(data_dir, "images"))
temporaries = sum(1 for f in files if f.endswith(".tmp"))
named = {r[0] for r in sqlite3.connect(os.path.join(data_dir, "velkor.db")).execute(
    "SELECT image_file FROM posts WHERE image_file <> ''")}
orphans = sum(1 for f in files if not f.endswith(".tmp") and f not in named)
shutil.rmtree(work)
print("%d kills under 4 uploaders: %d posts acknowledged, %d of them lost; after the last start %d pictures "
      "without a post and %d temporary files (the starts removed %d, in %d of %d starts)" %
      (kills, len(acknowledged), lost, orphans, temporaries, sum(swept), len(swept), kills))
sys.exit(1 if lost or orphans or temporaries else 0)
