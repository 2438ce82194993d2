#!/usr/bin/env bash
# Builds the benchmarks, generates a workshop data folder in a temporary folder and runs every
# benchmark over it. Each benchmark prints a Markdown table of medians and ratios.
#
#   bench/run.sh                      build in build-bench, 25,000 job cards (and the sample data for
#                                     the start-up)
#   BENCH_BUILD_DIR=dir BENCH_JOBS=n BENCH_REPEAT=n bench/run.sh
#
# The data folder lives under $TMPDIR (default /tmp); the save benchmark fsyncs there, so that
# file system is the one measured.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$here/build-bench}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(bench_generate bench_core bench_backup bench_documents bench_screens bench_import bench_import_jobs bench_sync
  bench_sync_service torquell-sync-server ostrevan torquell)
if grep -q '^SQLite3_INCLUDE_DIR:PATH=/' "$build/CMakeCache.txt" 2>/dev/null; then
  targets+=(bench_workshop)
else
  echo "SQLite 3 development files not found (Debian libsqlite3-dev): the workshop figures benchmark is skipped." >&2
fi
cmake --build "$build" --target "${targets[@]}"

data="$(mktemp -d "${TMPDIR:-/tmp}/torquell-bench.XXXXXX")"
trap 'rm -rf "$data"' EXIT
folder="$data/quellmark"

echo "== Machine"
echo "$(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "data folder on: $(df -PT "$data" | awk 'NR == 2 { print $2 }')"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"

echo
echo "== Data"
"$build/bench/bench_generate" "$folder" "${BENCH_JOBS:-25000}"

echo
echo "== Start-up of the desktop program"
sample="$data/sample"
"$build/cli/torquell" --data-dir "$sample" sample >/dev/null
python3 "$here/bench/bench_startup.py" "$build" "$sample" "$folder"

echo
echo "== Records core"
"$build/bench/bench_core" "$folder"

echo
echo "== Backup and restore"
"$build/bench/bench_backup" "$folder"

if [ -x "$build/bench/bench_workshop" ] && [[ " ${targets[*]} " == *" bench_workshop "* ]]; then
  echo
  echo "== Workshop figures"
  "$build/bench/bench_workshop" "$folder"
fi

echo
echo "== Documents"
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/bench_documents" "$folder"

echo
echo "== Import"
"$build/bench/bench_import"
"$build/bench/bench_import_jobs"

echo
echo "== Sync cryptography"
"$build/bench/bench_sync"

echo
echo "== Sync through a service on this computer"
server="$build/server/torquell-sync-server"
"$server" --db "sqlite:$data/sync.db" serve --listen 127.0.0.1:0 >"$data/serve.out" 2>"$data/serve.err" &
server_pid=$!
for _ in $(seq 1 50); do grep -q '^Listening on ' "$data/serve.out" 2>/dev/null && break; sleep 0.1; done
port="$(sed -n 's/^Listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$data/serve.out")"
key="$("$server" --db "sqlite:$data/sync.db" add-account bench 2>/dev/null)"
"$build/bench/bench_sync_service" "$folder" "http://127.0.0.1:$port" "$key" || true
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true

echo
echo "== Screens"
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/bench_screens" "$folder"

echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
