#!/usr/bin/env python3
"""Pushes and pulls through torquell-sync-server over SQLite, on loopback.

Usage: bench/sync_server_bench.py SERVER [BATCHES]
Pushes BATCHES (default 200) batches of 150 new items with 1,000-byte blobs (about the size of a
sealed job card), one client after another, then pulls them all page by page, and prints a
Markdown table of medians. The database file is in $TMPDIR (default /tmp), which is the file
system measured: every push is one transaction flushed to the disk.
"""

import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

server_bin = sys.argv[1]
batches = int(sys.argv[2]) if len(sys.argv) > 2 else 200
tmp = tempfile.mkdtemp(prefix="sync-server-bench-")
db = "sqlite:" + os.path.join(tmp, "sync.db")
key = subprocess.run([server_bin, "--db", db, "add-account", "bench"], capture_output=True, text=True, check=True).stdout.strip()
proc = subprocess.Popen([server_bin, "--db", db, "serve", "--listen", "127.0.0.1:0", "--requests-per-minute", "999999"],
                        stdout=subprocess.PIPE, text=True)
port = int(re.search(r":(\d+)$", proc.stdout.readline().strip()).group(1))


def call(name, **fields):
    body = json.dumps({"account": key, "device_id": "bench-device-0123456789", "app": "quellmark", **fields}).encode()
    req = urllib.request.Request(f"http://127.0.0.1:{port}/api/sync/{name}", data=body,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req) as r:
        return json.loads(r.read())


try:
    call("init", salt="AAECAwQFBgcICQoLDA0ODw==", verifier="v", reset=False)
    blob = "B" * 1000
    push_times = []
    for b in range(batches):
        items = [{"k": f"item-{b}-{n}", "rev": 1, "del": False, "blob": blob} for n in range(150)]
        start = time.perf_counter()
        answer = call("push", items=items)
        push_times.append(time.perf_counter() - start)
        assert len(answer["accepted"]) == 150
    pull_times, pulled, since = [], 0, 0
    while True:
        start = time.perf_counter()
        page = call("pull", since=since)
        pull_times.append(time.perf_counter() - start)
        pulled += len(page["items"])
        since = page["seq"]
        if not page["more"]:
            break
    assert pulled == batches * 150
    push, pull = statistics.median(push_times), statistics.median(pull_times)
    print(f"{batches} pushes of 150 items (1,000-byte blobs), then {len(pull_times)} pulls, SQLite on {tmp}\n")
    print("| Request | Median | Per second |")
    print("|---|---|---|")
    print(f"| push, 150 new items | {push * 1000:.1f} ms | {1 / push:.0f} pushes, {150 / push:.0f} items |")
    print(f"| pull, a page of up to 500 items | {pull * 1000:.1f} ms | {500 / pull:.0f} items |")
finally:
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    shutil.rmtree(tmp, ignore_errors=True)
