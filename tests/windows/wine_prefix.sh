#!/usr/bin/env bash
# Makes a fresh wine prefix for one test run, or with --stop ends its wine server. Fresh, because
# wine refuses a prefix that another user owns and a leftover one may hold an earlier run's state.
# When wine cannot start, PREFIX.unavailable says why and the wine tests skip with that reason.
# Usage: wine_prefix.sh PREFIX | wine_prefix.sh --stop PREFIX
set -u

if [ "${1:-}" = --stop ]; then
  [ -d "${2:-}" ] && WINEPREFIX="$2" wineserver -k >/dev/null 2>&1
  exit 0
fi
prefix="$1"
unavailable() {
  echo "$1" > "$prefix.unavailable"
  echo "wine tests will be skipped: $1"
  exit 0
}

[ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
rm -rf "$prefix" "$prefix.unavailable"
command -v wine >/dev/null || unavailable "wine is not installed (scripts/install-deps installs wine64)"
command -v xvfb-run >/dev/null || unavailable "xvfb-run is not installed"
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The first start builds the prefix, which takes tens of seconds; wineserver -w waits until the
# registry is written.
if ! timeout 300 xvfb-run -a sh -c 'wine wineboot --init && wineserver -w' > "$prefix.log" 2>&1; then
  unavailable "wine could not make its prefix: $(tail -n 3 "$prefix.log" | tr '\n' ' ')"
fi
[ -f "$prefix/system.reg" ] || unavailable "wine made no registry in $prefix"
echo "wine prefix ready: $prefix ($(wine --version 2>/dev/null))"
