# Sourced by the wine tests with the prefix as $1: the environment, a skip when wine_prefix.sh
# found wine unusable, and a virtual display for the whole test with the wine server ended after.
prefix="$1"
if [ -f "$prefix.unavailable" ]; then
  echo "SKIP: $(cat "$prefix.unavailable")"
  exit 77
fi
if [ ! -f "$prefix/system.reg" ]; then
  echo "SKIP: no wine prefix at $prefix (the windows_wine_prefix test makes it)"
  exit 77
fi
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Arguments reach wine as UTF-8 only in a UTF-8 locale.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
if [ -z "${TORQUELL_WINE_DISPLAY:-}" ]; then
  export TORQUELL_WINE_DISPLAY=1
  # Large enough for a 1920 by 1080 window at 144 DPI, which wine would otherwise shrink.
  exec xvfb-run -a -s "-screen 0 2560x1600x24" "$0" "$@"
fi
# The wine desktop belongs to this display, which ends with the test.
trap 'wineserver -k >/dev/null 2>&1' EXIT

# A Unix path as wine's Z: drive names it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
