#!/usr/bin/env bash
# Builds the fuzz harnesses with clang into build-fuzz and runs each for the given seconds
# (default 60): tests/fuzz/run.sh 20 for a short run after the tests, tests/fuzz/run.sh 3600 for a
# long one.
# A crash, a sanitizer report or a hang (over 10 s for one input) stops it with a non-zero status
# and leaves the input in build-fuzz/artifacts/. New inputs found are kept in build-fuzz/corpus/,
# so the next run starts from them; tests/fuzz/seeds/<harness>/ are the starting inputs kept in git.
# Each harness runs under a memory limit that its readers keep even for valid inputs of the full
# 15 MB (under the sanitizers the delimited-text reader peaks near 840 MB on 4 million cells,
# bench/hostile_csv.py makes the shapes), so growing past it is a fault, not a large file.
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

mkdir -p "$build/artifacts"
for source in "$here"/*_fuzz.cpp; do
  name="$(basename "$source" .cpp)"
  corpus="$build/corpus/$name"
  seeds="$here/seeds/$name"
  mkdir -p "$corpus" "$seeds"
  log="$build/$name.log"
  case "$name" in
    csv_reader_fuzz) rss=1024 ;;
    *) rss=2048 ;;
  esac
  echo "== $name, ${seconds} s"
  if ! "$build/$name" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss" \
      -max_len=65536 -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$name failed; the input is in $build/artifacts/, the whole log in $log" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
done
