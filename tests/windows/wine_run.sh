#!/usr/bin/env bash
# Runs one Windows test program under wine. With --folder it gets a fresh empty folder to work in.
# Usage: wine_run.sh PREFIX EXE [--folder]
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
exe="$2"
args=()
if [ "${3:-}" = --folder ]; then
  work="$(mktemp -d)"
  trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
  args+=("$(winpath "$work")")
fi
wine "$exe" "${args[@]}"
