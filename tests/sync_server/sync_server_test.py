#!/usr/bin/env python3
"""Real HTTP against torquell-sync-server, started on loopback over one database backend.

Usage: sync_server_test.py SERVER sqlite|postgresql
The PostgreSQL run starts its own server from Debian's postgresql package in a temporary folder
(as an unprivileged user when run as root, which postgres refuses); it exits 77 (skipped) with
the reason when that server cannot start.
"""

import base64
import hashlib
import json
import os
import pwd
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SERVER = sys.argv[1]
BACKEND = sys.argv[2]
PG_BIN = "/usr/lib/postgresql/15/bin"

UNKNOWN_ACCOUNT = "This account key is not known to the sync service."
NO_SPACE = "Sync is not set up for this business yet. Turn sync on again."
SPACE_EXISTS = "Sync was just turned on from another device. Try again."
TOO_MANY = "Too many sync requests. Sync will try again later."

DEVICE = "dev-AAAAAAAAAAAAAAAAAAAAAA"
APP = "quellmark"
SALT = base64.b64encode(bytes(range(16))).decode()

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Skip(Exception):
    pass


class SqliteBackend:
    def __init__(self, tmp):
        self.path = os.path.join(tmp, "sync.db")
        self.db = "sqlite:" + self.path

    def rows(self, sql):
        with sqlite3.connect(self.path) as c:
            return c.execute(sql).fetchall()

    def dump(self):
        """Every byte the database keeps on disk (the file and its write-ahead log)."""
        data = b""
        for suffix in ("", "-wal"):
            if os.path.exists(self.path + suffix):
                with open(self.path + suffix, "rb") as f:
                    data += f.read()
        return data

    def stop(self):
        pass


class PostgresBackend:
    def __init__(self, tmp):
        if not os.path.exists(os.path.join(PG_BIN, "postgres")):
            raise Skip(f"PostgreSQL 15 is not installed ({PG_BIN}/postgres is missing)")
        self.dir = os.path.join(tmp, "pg")
        os.mkdir(self.dir)
        as_user = []
        if os.getuid() == 0:
            # postgres refuses to run as root: the cluster belongs to nobody.
            nobody = pwd.getpwnam("nobody")
            os.chmod(tmp, 0o755)
            os.chown(self.dir, nobody.pw_uid, nobody.pw_gid)
            # setpriv execs the command itself, so a signal sent to it reaches postgres.
            as_user = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
        data = os.path.join(self.dir, "data")
        init = subprocess.run(as_user + [f"{PG_BIN}/initdb", "-D", data, "-U", "torquell", "-A", "trust",
                                         "-E", "UTF8", "--locale=C", "--no-sync"],
                              capture_output=True, text=True, cwd=self.dir)
        if init.returncode != 0:
            raise Skip("initdb failed: " + init.stderr.strip().splitlines()[-1] if init.stderr.strip() else "initdb failed")
        self.port = free_port()
        self.command = as_user + [f"{PG_BIN}/postgres", "-D", data, "-p", str(self.port), "-k", self.dir,
                                  "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off"]
        self.log = open(os.path.join(tmp, "postgres.log"), "w")
        if not self.start():
            raise Skip("postgres did not start: " + open(self.log.name).read().strip()[-300:])
        self.db = f"postgresql://torquell@127.0.0.1:{self.port}/postgres"

    def start(self):
        self.proc = subprocess.Popen(self.command, stdout=self.log, stderr=subprocess.STDOUT, cwd=self.dir)
        deadline = time.time() + 30
        while subprocess.run(["pg_isready", "-q", "-h", "127.0.0.1", "-p", str(self.port)]).returncode != 0:
            if self.proc.poll() is not None or time.time() > deadline:
                self.stop()
                return False
            time.sleep(0.2)
        return True

    def psql(self, *args):
        return subprocess.run(["psql", "-X", "-q", "-A", "-t", "-F", "\t", "-h", "127.0.0.1", "-p", str(self.port),
                               "-U", "torquell", "postgres", *args], capture_output=True, check=True).stdout

    def rows(self, sql):
        out = self.psql("-c", sql).decode()
        return [tuple(line.split("\t")) for line in out.splitlines() if line]

    def dump(self):
        return subprocess.run(["pg_dump", "-h", "127.0.0.1", "-p", str(self.port), "-U", "torquell", "postgres"],
                              capture_output=True, check=True).stdout

    def stop(self):
        if getattr(self, "proc", None) and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def admin(backend, *args):
    return subprocess.run([SERVER, "--db", backend.db, *args], capture_output=True, text=True, timeout=60)


class Server:
    def __init__(self, db, *extra):
        self.proc = subprocess.Popen([SERVER, "--db", db, "serve", "--listen", "127.0.0.1:0", *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.fullmatch(r"Listening on 127\.0\.0\.1:(\d+)\n", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("the server did not start: " + line + self.proc.stderr.read())
        self.port = int(m.group(1))

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        code = self.proc.wait(30)
        self.stderr = self.proc.stderr.read()
        return code

    def raw(self, path, data, content_type="application/json", method="POST", bearer=None):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method)
        if content_type:
            req.add_header("Content-Type", content_type)
        if bearer:
            req.add_header("Authorization", "Bearer " + bearer)
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                status, body, ctype = r.status, r.read(), r.headers.get("Content-Type")
        except urllib.error.HTTPError as e:
            status, body, ctype = e.code, e.read(), e.headers.get("Content-Type")
        check(ctype == "application/json; charset=utf-8", f"{path} answered with Content-Type {ctype}")
        answer = json.loads(body)
        check(isinstance(answer, dict), f"{path} answered {body[:80]!r}, not an object")
        if status >= 400:
            check(set(answer) == {"error"} and isinstance(answer["error"], str) and answer["error"].endswith("."),
                  f"{path} error answer is not one sentence: {answer}")
        return status, answer

    def call(self, name, key, app=APP, device=DEVICE, bearer=True, **fields):
        """As the client sends it: the key in the body and, unless bearer is False (an older
        client) or a text (another key), in the Authorization header."""
        body = {"account": key, "device_id": device, "app": app, **fields}
        header = key if bearer is True else (bearer or None)
        return self.raw("/api/sync/" + name, json.dumps(body).encode(), bearer=header if isinstance(header, str) else None)

    def peak_memory_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))

    def ok(self, name, key, **fields):
        status, answer = self.call(name, key, **fields)
        check(status == 200, f"{name} answered {status} {answer}")
        return answer


def item(k, rev, blob=None, deleted=False):
    return {"k": k, "rev": rev, "del": deleted, "blob": blob if blob is not None else f"sealed:{k}:{rev}"}


def pull_all(server, key, since=0, app=APP):
    """Follows the pages from `since`; returns the items and the last cursor."""
    items = []
    while True:
        page = server.ok("pull", key, app=app, since=since)
        items += page["items"]
        check(page["seq"] >= since, f"pull's seq {page['seq']} went back from {since}")
        if page["more"]:
            check(page["items"] and page["seq"] == page["items"][-1]["seq"], "a page with more does not end at its last item")
        since = page["seq"]
        if not page["more"]:
            return items, since


def new_account(backend, name):
    r = admin(backend, "add-account", name)
    check(r.returncode == 0, f"add-account {name}: {r.stderr}")
    key = r.stdout.strip()
    check(re.fullmatch(r"[A-Za-z0-9_-]{43}", key) is not None, f"the key {key!r} is not 32 bytes in base64url")
    return key


def one_sentence(r, what):
    check(r.returncode != 0, f"{what} succeeded")
    check(len(r.stderr.strip().splitlines()) == 1 and r.stderr.strip().endswith("."), f"{what} said {r.stderr!r}")


def test_accounts(backend):
    key = new_account(backend, "north.garage-1")
    new_account(backend, "south_garage")
    listed = admin(backend, "list-accounts")
    check(listed.returncode == 0, "list-accounts failed")
    names = [line.split("\t")[0] for line in listed.stdout.splitlines()]
    check(names == ["north.garage-1", "south_garage"], f"list-accounts: {listed.stdout!r}")
    check(all(re.fullmatch(r"\S+\t\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", line) for line in listed.stdout.splitlines()),
          f"list-accounts lines: {listed.stdout!r}")
    check(key not in listed.stdout, "list-accounts shows a key")
    # Only the key's SHA-256 is kept.
    hashes = [r[0] for r in backend.rows("SELECT key_hash FROM accounts WHERE name = 'north.garage-1'")]
    check(hashes == [hashlib.sha256(key.encode()).hexdigest()], f"stored key hash {hashes}")
    check(key.encode() not in backend.dump(), "the account key is in the database")

    one_sentence(admin(backend, "add-account", "south_garage"), "adding a taken name")
    for bad in ["", "a" * 65, "with space", "slash/name", "ümlaut"]:
        one_sentence(admin(backend, "add-account", bad), f"add-account {bad!r}")
    check(len(admin(backend, "list-accounts").stdout.splitlines()) == 2, "a refused add-account changed the accounts")
    one_sentence(admin(backend, "remove-account", "nobody-here"), "removing an unknown account")
    check(admin(backend, "remove-account", "south_garage").returncode == 0, "remove-account failed")
    check(admin(backend, "list-accounts").stdout.startswith("north.garage-1\t") and
          len(admin(backend, "list-accounts").stdout.splitlines()) == 1, "remove-account left the account listed")


def test_remove_takes_the_data(backend, server):
    key = new_account(backend, "leaving")
    server.ok("init", key, salt=SALT, verifier="v", reset=False)
    server.ok("push", key, items=[item("a", 1)])
    check(admin(backend, "remove-account", "leaving").returncode == 0, "remove-account failed")
    check(server.call("state", key) == (401, {"error": UNKNOWN_ACCOUNT}), "a removed account's key still works")
    check(backend.rows("SELECT count(*) FROM items")[0][0] in (0, "0"), "the removed account's items stayed")
    check(backend.rows("SELECT count(*) FROM spaces")[0][0] in (0, "0"), "the removed account's space stayed")


def test_init_and_reset(backend, server):
    key = new_account(backend, "init-reset")
    check(server.ok("state", key) == {"ready": False}, "state before init")
    check(server.call("pull", key, since=0) == (404, {"error": NO_SPACE}), "pull before init")
    check(server.call("push", key, items=[item("a", 1)]) == (404, {"error": NO_SPACE}), "push before init")
    check(server.ok("init", key, salt=SALT, verifier="verifier-1", reset=False) == {}, "init answer")
    check(server.ok("state", key) == {"ready": True, "salt": SALT, "verifier": "verifier-1"}, "state after init")

    pushed = server.ok("push", key, items=[item("a", 1), item("b", 1), item("c", 1)])
    check(pushed == {"accepted": ["a", "b", "c"], "seq": 3}, f"first push {pushed}")
    # A second device turning sync on must never replace the space silently.
    other = base64.b64encode(b"\xff" * 16).decode()
    check(server.call("init", key, salt=other, verifier="verifier-2", reset=False) == (409, {"error": SPACE_EXISTS}),
          "init without reset over a space")
    check(server.ok("state", key)["verifier"] == "verifier-1", "a refused init changed the space")
    check(len(pull_all(server, key)[0]) == 3, "a refused init lost items")

    check(server.ok("init", key, salt=other, verifier="verifier-2", reset=True) == {}, "init with reset")
    check(server.ok("state", key) == {"ready": True, "salt": other, "verifier": "verifier-2"}, "state after reset")
    page = server.ok("pull", key, since=0)
    check(page == {"verifier": "verifier-2", "items": [], "seq": 3, "more": False}, f"pull after reset {page}")
    # The counter goes on from where it was, so no device's cursor points past the end.
    check(server.ok("push", key, items=[item("a", 1)]) == {"accepted": ["a"], "seq": 4}, "push after reset")
    check(server.ok("pull", key, since=3)["items"] == [dict(item("a", 1), seq=4)], "pull after reset's push")


def test_push_by_rev(backend, server):
    key = new_account(backend, "revs")
    server.ok("init", key, salt=SALT, verifier="v", reset=False)
    server.ok("push", key, items=[item("a", 5, "a5"), item("b", 0, "b0")])
    # (what, pushed items, accepted keys); stored before: a at rev 5, b at rev 0.
    table = [
        ("same rev refused", [item("a", 5, "other")], []),
        ("lower rev refused", [item("a", 4, "a4")], []),
        ("higher rev accepted", [item("a", 6, "a6")], ["a"]),
        ("new key at rev 0 accepted", [item("c", 0, "c0")], ["c"]),
        ("mixed, refused left out", [item("b", 0, "x"), item("b", 1, "b1"), item("a", 1, "x")], ["b"]),
        ("same key twice, the later higher", [item("d", 1, "d1"), item("d", 2, "d2"), item("d", 2, "x")], ["d", "d"]),
        ("deletion with a higher rev", [item("c", 1, "tombstone", deleted=True)], ["c"]),
        ("empty push", [], []),
    ]
    for what, items, accepted in table:
        _, cursor = pull_all(server, key)
        answer = server.ok("push", key, items=items)
        check(answer["accepted"] == accepted, f"{what}: accepted {answer['accepted']}, not {accepted}")
        # With no other writer, each accepted item raised the counter by one.
        check(answer["seq"] - len(answer["accepted"]) == cursor, f"{what}: seq {answer['seq']} after cursor {cursor}")
        new, after = pull_all(server, key, cursor)
        check(after == answer["seq"], f"{what}: pull's seq {after} is not push's {answer['seq']}")
        seqs = [i["seq"] for i in new]
        check(seqs == sorted(set(seqs)) and all(cursor < s <= after for s in seqs) and (not accepted or seqs[-1] == after),
              f"{what}: seqs {seqs} after cursor {cursor}")

    stored = {i["k"]: i for i in pull_all(server, key)[0]}
    check(stored["a"] == {"k": "a", "rev": 6, "del": False, "blob": "a6", "seq": stored["a"]["seq"]}, f"a: {stored['a']}")
    check(stored["b"]["blob"] == "b1" and stored["d"]["blob"] == "d2", "the latest versions are not the ones kept")
    check(stored["c"]["del"] is True and stored["c"]["blob"] == "tombstone", f"deletion stored as {stored['c']}")
    # One row per key: the pull from 0 lists each key once, in seq order.
    everything = pull_all(server, key)[0]
    check(len(everything) == len({i["k"] for i in everything}) == 4, "a key is listed twice")
    check([i["seq"] for i in everything] == sorted(i["seq"] for i in everything), "items not in seq order")


def test_paging(backend, server):
    key = new_account(backend, "pages")
    server.ok("init", key, salt=SALT, verifier="v", reset=False)
    for start in range(0, 600, 150):
        server.ok("push", key, items=[item(f"k{n:04}", 1) for n in range(start, start + 150)])
    first = server.ok("pull", key, since=0)
    check(len(first["items"]) == 500 and first["more"] and first["seq"] == 500, "the first page is not 500 items with more")
    second = server.ok("pull", key, since=first["seq"])
    check(len(second["items"]) == 100 and not second["more"] and second["seq"] == 600, "the second page")
    check(server.ok("pull", key, since=600) == {"verifier": "v", "items": [], "seq": 600, "more": False}, "pull at the end")
    check(server.ok("pull", key, since=10**12)["items"] == [], "pull past the end")

    # Pages are also cut by blob bytes (about 4 MiB), but carry at least one item.
    big = server.ok("push", key, items=[item(f"big{n}", 1, str(n) * (1_500_000)) for n in range(3)])
    check(big["seq"] == 603, f"push of large blobs {big}")
    sizes = []
    since = 600
    while True:
        page = server.ok("pull", key, since=since)
        sizes.append(len(page["items"]))
        since = page["seq"]
        if not page["more"]:
            break
    check(sizes == [2, 1], f"pages of 1.5 MB blobs: {sizes}")
    whole = server.ok("push", key, items=[item("huge", 1, "h" * (2 << 20))])
    page = server.ok("pull", key, since=603)
    check(len(page["items"]) == 1 and page["items"][0]["blob"] == "h" * (2 << 20) and whole["seq"] == 604,
          "a blob at the item cap is not handed back whole")


def test_spaces_apart(backend, server):
    one, two = new_account(backend, "apart-1"), new_account(backend, "apart-2")
    spaces = [(one, APP), (two, APP), (one, "otherapp")]
    for n, (key, app) in enumerate(spaces):
        salt = base64.b64encode(bytes([n]) * 16).decode()
        server.ok("init", key, app=app, salt=salt, verifier=f"v{n}", reset=False)
        server.ok("push", key, app=app, items=[item("shared-key", 1, f"blob-{n}"), item(f"own-{n}", 1)])
    for n, (key, app) in enumerate(spaces):
        items, seq = pull_all(server, key, app=app)
        check(sorted(i["blob"] for i in items) == sorted([f"blob-{n}", f"sealed:own-{n}:1"]),
              f"space {n} sees {[i['blob'] for i in items]}")
        check(seq == 2, f"space {n}'s counter is {seq}")
        check(server.ok("state", key, app=app)["verifier"] == f"v{n}", f"space {n}'s verifier")
    server.ok("init", one, salt=SALT, verifier="again", reset=True)
    check(len(pull_all(server, one, app="otherapp")[0]) == 2, "a reset of one app's space emptied another's")
    check(len(pull_all(server, two)[0]) == 2, "a reset of one account's space emptied another's")


def refusal_table(big_items):
    long_k = "k" * 129
    return [
        # (what, path, body or None for the standard one, fields to merge, content type, method, status, sentence part)
        ("wrong method", "/api/sync/pull", None, {}, "application/json", "GET", 405, "must use POST"),
        ("unknown request", "/api/sync/delete", None, {}, "application/json", "POST", 404, "nothing at this address"),
        ("other address", "/api/other", None, {}, "application/json", "POST", 404, "nothing at this address"),
        ("text body", "/api/sync/pull", None, {}, "text/plain", "POST", 415, "application/json"),
        ("no content type", "/api/sync/pull", None, {}, None, "POST", 415, "application/json"),
        ("not JSON", "/api/sync/pull", b"{\"account\": ", {}, "application/json", "POST", 400, "not valid JSON"),
        ("not UTF-8", "/api/sync/pull", b"{\"account\": \"\xff\"}", {}, "application/json", "POST", 400, "not valid JSON"),
        ("an array", "/api/sync/pull", b"[]", {}, "application/json", "POST", 400, "must be a JSON object"),
        ("deep nesting", "/api/sync/push", b"{\"items\": [[[[[[]]]]]]}", {}, "application/json", "POST", 400, "nested too deeply"),
        ("unknown field", "/api/sync/pull", None, {"since": 0, "extra": 1}, "application/json", "POST", 400, '"extra"'),
        ("account not text", "/api/sync/pull", None, {"account": 7}, "application/json", "POST", 400, '"account"'),
        ("device id short", "/api/sync/pull", None, {"device_id": "a" * 21}, "application/json", "POST", 400, '"device_id"'),
        ("device id long", "/api/sync/pull", None, {"device_id": "a" * 65}, "application/json", "POST", 400, '"device_id"'),
        ("device id characters", "/api/sync/pull", None, {"device_id": "a" * 21 + "!"}, "application/json", "POST", 400, '"device_id"'),
        ("device id missing", "/api/sync/pull", None, {"device_id": None}, "application/json", "POST", 400, '"device_id"'),
        ("app empty", "/api/sync/pull", None, {"app": ""}, "application/json", "POST", 400, '"app"'),
        ("app long", "/api/sync/pull", None, {"app": "a" * 65}, "application/json", "POST", 400, '"app"'),
        ("since missing", "/api/sync/pull", None, {}, "application/json", "POST", 400, '"since"'),
        ("since negative", "/api/sync/pull", None, {"since": -1}, "application/json", "POST", 400, '"since"'),
        ("since text", "/api/sync/pull", None, {"since": "1"}, "application/json", "POST", 400, '"since"'),
        ("since real", "/api/sync/pull", None, {"since": 1.5}, "application/json", "POST", 400, '"since"'),
        ("state with a field", "/api/sync/state", None, {"since": 0}, "application/json", "POST", 400, '"since"'),
        ("salt not Base64", "/api/sync/init", None, {"salt": "!" * 24, "verifier": "x", "reset": True}, "application/json", "POST", 400, '"salt"'),
        ("salt 15 bytes", "/api/sync/init", None, {"salt": base64.b64encode(b"x" * 15).decode(), "verifier": "x", "reset": True}, "application/json", "POST", 400, '"salt"'),
        ("salt 17 bytes", "/api/sync/init", None, {"salt": base64.b64encode(b"x" * 17).decode(), "verifier": "x", "reset": True}, "application/json", "POST", 400, '"salt"'),
        ("salt not canonical", "/api/sync/init", None, {"salt": SALT[:21] + "B==", "verifier": "x", "reset": True}, "application/json", "POST", 400, '"salt"'),
        ("salt base64url", "/api/sync/init", None, {"salt": base64.urlsafe_b64encode(b"\xfb" * 16).decode(), "verifier": "x", "reset": True}, "application/json", "POST", 400, '"salt"'),
        ("verifier long", "/api/sync/init", None, {"salt": SALT, "verifier": "v" * 1025, "reset": True}, "application/json", "POST", 400, '"verifier"'),
        ("reset text", "/api/sync/init", None, {"salt": SALT, "verifier": "x", "reset": "yes"}, "application/json", "POST", 400, '"reset"'),
        ("reset missing", "/api/sync/init", None, {"salt": SALT, "verifier": "x"}, "application/json", "POST", 400, '"reset"'),
        ("items not a list", "/api/sync/push", None, {"items": {}}, "application/json", "POST", 400, '"items"'),
        ("too many items", "/api/sync/push", None, {"items": big_items}, "application/json", "POST", 400, "at most 150 items"),
        ("item not an object", "/api/sync/push", None, {"items": [item("ok", 9), 3]}, "application/json", "POST", 400, '"items[1]"'),
        ("item field missing", "/api/sync/push", None, {"items": [{"k": "a", "rev": 9, "del": False}]}, "application/json", "POST", 400, '"items[0].blob"'),
        ("item field unknown", "/api/sync/push", None, {"items": [dict(item("a", 9), seq=1)]}, "application/json", "POST", 400, '"items[0].seq"'),
        ("k empty", "/api/sync/push", None, {"items": [item("", 9)]}, "application/json", "POST", 400, '"items[0].k"'),
        ("k long", "/api/sync/push", None, {"items": [item(long_k, 9)]}, "application/json", "POST", 400, '"items[0].k"'),
        ("k with NUL", "/api/sync/push", None, {"items": [item("a\u0000b", 9)]}, "application/json", "POST", 400, '"items[0].k"'),
        ("rev negative", "/api/sync/push", None, {"items": [item("a", -1)]}, "application/json", "POST", 400, '"items[0].rev"'),
        ("rev real", "/api/sync/push", None, {"items": [item("a", 9.0)]}, "application/json", "POST", 400, '"items[0].rev"'),
        ("del text", "/api/sync/push", None, {"items": [dict(item("a", 9), **{"del": "no"})]}, "application/json", "POST", 400, '"items[0].del"'),
        ("blob not text", "/api/sync/push", None, {"items": [dict(item("a", 9), blob=None)]}, "application/json", "POST", 400, '"items[0].blob"'),
        ("blob over the cap", "/api/sync/push", None, {"items": [item("a", 9, "b" * ((2 << 20) + 1))]}, "application/json", "POST", 400, '"items[0].blob"'),
        ("one bad item refuses all", "/api/sync/push", None, {"items": [item("fine", 9), item("a", -1)]}, "application/json", "POST", 400, '"items[1].rev"'),
        ("no account", "/api/sync/pull", None, {"account": None, "since": 0}, "application/json", "POST", 401, UNKNOWN_ACCOUNT),
        ("unknown account", "/api/sync/pull", None, {"account": "not-a-key", "since": 0}, "application/json", "POST", 401, UNKNOWN_ACCOUNT),
        ("unknown account pushing", "/api/sync/push", None, {"account": "x" * 43, "items": [item("a", 99)]}, "application/json", "POST", 401, UNKNOWN_ACCOUNT),
    ]


def test_refusals(backend, server):
    key = new_account(backend, "refusals")
    server.ok("init", key, salt=SALT, verifier="v", reset=False)
    server.ok("push", key, items=[item("a", 1)])
    before = (server.ok("state", key), pull_all(server, key))
    for what, path, body, fields, ctype, method, status, sentence in refusal_table([item(f"x{n}", 1) for n in range(151)]):
        if body is None:
            doc = {"account": key, "device_id": DEVICE, "app": APP, **fields}
            body = json.dumps({k: v for k, v in doc.items() if v is not None}).encode()
        got, answer = server.raw(path, body if method == "POST" else None, ctype, method, bearer=key)
        check(got == status and sentence in answer.get("error", ""), f"{what}: {got} {answer}, not {status} with {sentence!r}")
    check((server.ok("state", key), pull_all(server, key)) == before, "a refused request changed the space")
    check(b"sealed:fine:9" not in backend.dump(), "an item of a refused push was stored")


def send_raw(port, head, body=b""):
    """Sends a request by hand (what urllib would not send) and returns the status and the answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(head.encode() + body)
        data = b""
        while b"\r\n\r\n" not in data or len(data) < data.index(b"\r\n\r\n") + 4 + int(
                re.search(rb"Content-Length: (\d+)", data).group(1)):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    status = int(data.split(b" ")[1])
    return status, json.loads(data.split(b"\r\n\r\n", 1)[1])


def test_body_caps(backend, server):
    key = new_account(backend, "caps")
    server.ok("init", key, salt=SALT, verifier="v", reset=False)
    head = "POST /api/sync/push HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
    # Refused by the declared length alone, before any of the body is sent.
    status, answer = send_raw(server.port, head + f"Content-Length: {(64 << 20) + 1}\r\n\r\n")
    check(status == 413 and "larger than the sync service accepts" in answer["error"], f"64 MiB + 1: {status} {answer}")
    status, answer = send_raw(server.port, head + "Transfer-Encoding: chunked\r\n\r\n", b"2\r\n{}\r\n0\r\n\r\n")
    check(status == 411 and "state their length" in answer["error"], f"chunked body: {status} {answer}")
    # Without a key the service knows, a large body is refused from its headers, before a byte of
    # it is read: four at once leave the service's memory as it was.
    peak = server.peak_memory_kib()
    large = f"Content-Length: {60 << 20}\r\n"
    for auth in ["", "Authorization: Bearer not-a-key\r\n", "Authorization: Bearer \r\n", "Authorization: Basic abc\r\n"]:
        status, answer = send_raw(server.port, head + auth + large + "\r\n")
        check(status == 401 and answer["error"] == UNKNOWN_ACCOUNT, f"60 MiB without a known key ({auth!r}): {status} {answer}")
    grown = server.peak_memory_kib() - peak
    check(grown < 16 * 1024, f"unauthenticated large bodies grew the service's peak memory by {grown} KiB")
    # A body just under the cap is read, for a known key, and judged on what it holds.
    filler = {"account": key, "device_id": DEVICE, "app": APP, "items": [item("a", 1, "z" * (60 << 20))]}
    status, answer = server.raw("/api/sync/push", json.dumps(filler).encode(), bearer=key)
    check(status == 400 and '"items[0].blob"' in answer["error"], f"60 MiB blob: {status} {answer}")
    check(server.ok("pull", key, since=0)["items"] == [], "a refused body stored something")
    # A body of tiny values is refused before it is parsed into many more bytes of memory.
    tiny = {"account": key, "device_id": DEVICE, "app": APP, "items": [[0] * 100000]}
    status, answer = server.raw("/api/sync/push", json.dumps(tiny).encode(), bearer=key)
    check(status == 400 and "more values" in answer["error"], f"a body of tiny values: {status} {answer}")
    # The header and the body must name the same key.
    other = new_account(backend, "caps-other")
    check(server.call("state", key, bearer=other)[0] == 401, "a body naming another key than the header was served")
    # An older client, with the key in the body only, still gets small requests served.
    check(server.call("state", key, bearer=False)[0] == 200, "a small request without the header was refused")


def read_answer(s):
    """The status and answer on an open socket, or None when it closed without one."""
    data = b""
    while True:
        head_end = data.find(b"\r\n\r\n")
        if head_end >= 0:
            m = re.search(rb"Content-Length: (\d+)", data[:head_end])
            if m and len(data) >= head_end + 4 + int(m.group(1)):
                return int(data.split(b" ")[1]), json.loads(data[head_end + 4:head_end + 4 + int(m.group(1))])
        try:
            chunk = s.recv(65536)
        except (ConnectionResetError, socket.timeout):
            chunk = b""
        if not chunk:
            return None
        data += chunk


def open_from(port, address, head=b""):
    s = socket.create_connection(("127.0.0.1", port), timeout=30, source_address=(address, 0))
    if head:
        s.sendall(head)
    return s


def test_slow_clients(backend, server):
    """Slow and stalled senders hold no worker: a normal client is answered at once while they
    wait, each address gets at most its share of connections, and a header that trickles in is
    cut off by its deadline for the whole header, not kept alive by each new byte."""
    key = new_account(backend, "patient")
    server.ok("init", key, salt=SALT, verifier="v", reset=False)
    head = b"POST /api/sync/state HTTP/1.1\r\nHost: x\r\n"
    slow = []
    try:
        # 300 trickling headers, each from one of 30 addresses (10 each), and 300 more from one address.
        for n in range(300):
            slow.append(open_from(server.port, f"127.0.1.{n % 30 + 1}", head))
        crowd = [open_from(server.port, "127.0.2.1", head) for _ in range(300)]
        # Stalled bodies: the length declared, a little of it sent, the rest never.
        for n in range(16):
            slow.append(open_from(server.port, "127.0.3.1", head + b"Content-Type: application/json\r\n"
                                  b"Content-Length: 1000\r\n\r\n{\"acc"))
        started = time.time()
        statuses = [server.call("state", key)[0] for _ in range(9)]
        took = time.time() - started
        check(statuses == [200] * 9, f"a normal client among slow ones: {statuses}")
        check(took < 5, f"a normal client among slow ones waited {took:.1f} s for 9 answers")
        # One address holds at most 64 connections; the rest are told the service is busy.
        refused = 0
        time.sleep(0.5)
        for s in crowd:
            s.setblocking(False)
            try:
                s.recv(1, socket.MSG_PEEK)
            except BlockingIOError:
                continue  # kept, waiting for the rest of its header
            s.settimeout(5)
            answer = read_answer(s)
            refused += 1
            check(answer is not None and answer[0] == 503 and "busy" in answer[1]["error"], f"a connection over the cap: {answer}")
        check(refused == 300 - 64, f"{300 - refused} connections from one address were kept, not 64")
        for s in crowd:
            s.close()
        # A header that gains a line every second still ends 10 s after it began.
        trickle = open_from(server.port, "127.0.4.1", head)
        began = time.time()
        ended = None
        while time.time() - began < 20:
            try:
                trickle.sendall(b"X-Slow: 1\r\n")
            except OSError:
                break
            trickle.settimeout(1)
            try:
                if trickle.recv(65536, socket.MSG_PEEK):
                    break
            except socket.timeout:
                pass
        ended = time.time() - began
        trickle.settimeout(5)
        answer = read_answer(trickle)
        trickle.close()
        check(answer is not None and answer[0] == 408, f"a trickling header was answered {answer}")
        check(9 <= ended <= 13, f"a trickling header was cut off after {ended:.1f} s, not about 10 s")
        check(server.call("state", key)[0] == 200, "the service stopped answering after the slow clients")
    finally:
        for s in slow:
            s.close()


def test_large_bodies_per_account(backend, server):
    """Four large bodies of one account arrive at once; a fifth is refused before it is read."""
    key = new_account(backend, "bulky")
    server.ok("init", key, salt=SALT, verifier="v", reset=False)
    head = (f"POST /api/sync/push HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            f"Authorization: Bearer {key}\r\nContent-Length: {10 << 20}\r\n\r\n").encode()
    waiting = [open_from(server.port, "127.0.0.1", head) for _ in range(4)]
    try:
        time.sleep(0.5)
        third = open_from(server.port, "127.0.0.1", head)
        answer = read_answer(third)
        third.close()
        check(answer is not None and answer[0] == 429, f"a fifth large body at once: {answer}")
        for s in waiting:
            s.settimeout(0.2)
            check(read_answer(s) is None, "a large body within the limit was answered before it arrived")
    finally:
        for s in waiting:
            s.close()
    time.sleep(0.2)
    # Once those went, the account sends large bodies again.
    filler = {"account": key, "device_id": DEVICE, "app": APP, "items": [item("big", 1, "z" * (1 << 20))]}
    status, answer = server.raw("/api/sync/push", json.dumps(filler).encode(), bearer=key)
    check(status == 200 and answer["accepted"] == ["big"], f"a large body after the others went: {status} {answer}")


def test_rate_limit(backend):
    key, other = new_account(backend, "busy"), new_account(backend, "quiet")
    server = Server(backend.db, "--requests-per-minute", "5")
    try:
        statuses = [server.call("state", key)[0] for _ in range(5)]
        check(statuses == [200] * 5, f"requests under the limit: {statuses}")
        check(server.call("state", key) == (429, {"error": TOO_MANY}), "the request over the limit")
        check(server.call("state", other)[0] == 200, "one account's limit held up another")
        # Made-up keys from one address are refused before the database is asked, once the
        # address has sent four accounts' worth.
        statuses = [server.call("state", f"made-up-{n}")[0] for n in range(20)]
        check(set(statuses[:13]) == {401} and set(statuses[13:]) == {429}, f"a flood of made-up keys: {statuses}")
    finally:
        check(server.stop(signal.SIGINT) == 0, "the server did not stop cleanly on SIGINT")


def test_concurrent(backend, server):
    """Pushers and a puller at once: every accepted item is pulled exactly once, seqs 1..N."""
    key = new_account(backend, "racing")
    server.ok("init", key, salt=SALT, verifier="v", reset=False)
    writers, batches, size = 4, 10, 20
    done = threading.Event()
    seen = []

    def pusher(w):
        for b in range(batches):
            server.ok("push", key, items=[item(f"w{w}-{b}-{n}", 1) for n in range(size)])

    def puller():
        since = 0
        while True:
            finished = done.is_set()
            items, since = pull_all(server, key, since)
            seen.extend(items)
            if finished:
                return

    threads = [threading.Thread(target=pusher, args=(w,)) for w in range(writers)]
    follower = threading.Thread(target=puller)
    follower.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    done.set()
    follower.join()
    total = writers * batches * size
    check(sorted(i["seq"] for i in seen) == list(range(1, total + 1)), "racing pushes and pulls lost or repeated a seq")
    check(len({i["k"] for i in seen}) == total, "racing pushes and pulls lost an item")


def test_no_plaintext(backend, server):
    key = new_account(backend, "plain")
    device = "device-that-should-not-be-kept-1"
    server.ok("init", key, device=device, salt=SALT, verifier="v", reset=False)
    server.ok("push", key, device=device, items=[item("k1", 1, "SEALED-BLOB-ONLY")])
    dump = backend.dump()
    check(b"SEALED-BLOB-ONLY" in dump, "the blob is not in the database")
    check(key.encode() not in dump, "the account key is in the database")
    check(device.encode() not in dump, "the device id is in the database")
    server.stop()
    check(key not in server.stderr and "SEALED-BLOB-ONLY" not in server.stderr, "the log holds a key or a blob")


def test_database_down(backend):
    """A database that goes away: 500 with a sentence, a log line without keys or blobs, and the
    service answers again once the database is back."""
    server = Server(backend.db)
    key = new_account(backend, "outage")
    server.ok("init", key, salt=SALT, verifier="v", reset=False)
    server.ok("pull", key, since=0)
    backend.stop()
    status, answer = server.call("push", key, items=[item("k", 1, "OUTAGE-BLOB")])
    check(status == 500 and answer["error"] == "The sync service could not reach its database. Sync will try again later.",
          f"push with the database gone: {status} {answer}")
    check(backend.start(), "postgres did not start again")
    check(server.call("pull", key, since=0) == (200, {"verifier": "v", "items": [], "seq": 0, "more": False}),
          "the service did not recover, or kept a push it refused")
    check(server.stop() == 0, "the server did not stop cleanly")
    check("Database failure" in server.stderr, f"the failure was not logged: {server.stderr!r}")
    check(key not in server.stderr and "OUTAGE-BLOB" not in server.stderr, "the log holds a key or a blob")


def test_command_line(backend, tmp):
    garbage = os.path.join(tmp, "not-a-database")
    with open(garbage, "wb") as f:
        f.write(b"these are not the bytes of an SQLite database\n" * 100)
    for args, what in [
        (["--db", "sqlite:" + garbage, "list-accounts"], "a file that is not a database"),
        (["--db", "sqlite:" + tmp, "list-accounts"], "a folder as the database file"),
        (["--db", "postgresql://torquell:SECRET-PASSWORD@127.0.0.1:1/x", "list-accounts"], "a PostgreSQL nobody listens for"),
        (["--db", "mysql://localhost/x", "list-accounts"], "an unknown database kind"),
        (["--db", "sqlite:", "list-accounts"], "sqlite: without a path"),
        (["--db", "sqlite:/nonexistent-folder/x/sync.db", "list-accounts"], "a folder that does not exist"),
        (["--db", "postgresql://torquell@127.0.0.1:1/x?nonsense=1", "list-accounts"], "a PostgreSQL address with a bad option"),
        (["--db", backend.db, "serve", "--listen", "127.0.0.1"], "--listen without a port"),
        (["--db", backend.db, "serve", "--listen", "127.0.0.1:70000"], "a port over 65535"),
        (["--db", backend.db, "serve", "--requests-per-minute", "0"], "a zero rate"),
        (["--db", backend.db, "serve", "--connections-per-address", "0"], "no connections per address"),
        (["--db", backend.db, "serve", "--connections-per-address", "many"], "connections per address not a number"),
        (["--db", backend.db, "frobnicate"], "an unknown command"),
        (["--db", backend.db], "no command"),
        (["--bogus"], "an unknown option"),
        (["--db", backend.db, "list-accounts", "extra"], "an extra argument"),
    ]:
        r = subprocess.run([SERVER, *args], capture_output=True, text=True, timeout=60)
        one_sentence(r, what)
        check("SECRET-PASSWORD" not in r.stderr, f"{what}: the password was shown: {r.stderr!r}")
    with open(garbage, "rb") as f:
        check(f.read() == b"these are not the bytes of an SQLite database\n" * 100, "a refused database file was changed")
    r = subprocess.run([SERVER, "--version"], capture_output=True, text=True)
    check(r.returncode == 0 and r.stdout.startswith("torquell-sync-server "), f"--version: {r.stdout!r}")
    r = subprocess.run([SERVER, "--help"], capture_output=True, text=True)
    check(r.returncode == 0 and all(c in r.stdout for c in ["serve", "add-account", "remove-account", "list-accounts"]),
          "--help does not list the commands")
    # A database named only in the environment, so a password in its address stays off the command line.
    r = subprocess.run([SERVER, "list-accounts"], capture_output=True, text=True, env=dict(os.environ, TORQUELL_SYNC_DB=backend.db))
    check(r.returncode == 0, f"TORQUELL_SYNC_DB: {r.stderr}")
    # A port already taken.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        s.listen()
        r = subprocess.run([SERVER, "--db", backend.db, "serve", "--listen", f"127.0.0.1:{s.getsockname()[1]}"],
                           capture_output=True, text=True, timeout=60)
        one_sentence(r, "listening on a taken port")


def main():
    tmp = tempfile.mkdtemp(prefix="sync-server-test-")
    backend = None
    try:
        try:
            backend = SqliteBackend(tmp) if BACKEND == "sqlite" else PostgresBackend(tmp)
        except Skip as e:
            print("SKIP: the PostgreSQL run cannot start:", e)
            return 77
        test_accounts(backend)
        server = Server(backend.db)
        try:
            for test in [test_remove_takes_the_data, test_init_and_reset, test_push_by_rev, test_paging,
                         test_spaces_apart, test_refusals, test_body_caps, test_concurrent, test_slow_clients,
                         test_large_bodies_per_account]:
                print("--", test.__name__, flush=True)
                test(backend, server)
        finally:
            check(server.stop() == 0, "the server did not stop cleanly on SIGTERM")
        test_rate_limit(backend)
        test_no_plaintext(backend, Server(backend.db))
        if isinstance(backend, PostgresBackend):
            test_database_down(backend)
        test_command_line(backend, tmp)
    finally:
        if backend:
            backend.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"{len(failures)} failures" if failures else "all sync server checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
