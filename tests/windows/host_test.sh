#!/usr/bin/env bash
# ostrevan.exe under wine with the stand-in data\app.dll, which records what the host does.
# Usage: host_test.sh PREFIX BIN   (BIN holds ostrevan.exe and data\app.dll)
set -uo pipefail
source "$(dirname "$0")/wine_env.sh"
bin="$2"
work="$(mktemp -d)"
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL [$case]: $1"
  failures=$((failures + 1))
}
# The log holds this exact line, or a line matching this pattern with -E.
expect_line() {
  if [ "$1" = -E ]; then grep -Eq -- "$2" "$log" || fail "no line matching: $2"
  else grep -Fxq -- "$1" "$log" || fail "no line: $1"; fi
}
# The first line starting with $1 comes before the first starting with $2.
expect_order() {
  local a b
  a=$(grep -n -m1 -F -- "$1" "$log" | cut -d: -f1)
  b=$(grep -n -m1 -F -- "$2" "$log" | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] || fail "'$1' does not come before '$2'"
}
# Runs the host; sets $log, $status and $stderr_text.
run_host() {
  local exe="$1"
  shift
  log="$work/$case.log"
  : > "$log"
  TORQUELL_STANDIN_LOG="$(winpath "$log")" wine "$exe" "$@" > "$work/$case.out" 2> "$work/$case.err"
  status=$?
  stderr_text="$(tr -d '\r' < "$work/$case.err")"
}
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

# Each window size is the logical 1280 by 720 at (10, 10) scaled by DPI/96, fractions cut off.
for dpi_case in "96 10,10,1280,720" "144 15,15,1920,1080"; do
  read -r dpi rect <<< "$dpi_case"
  case="start and close at $dpi DPI"
  set_dpi "$dpi"
  arabic='مرحبا بالعالم'
  emoji='🚗🔧'
  run_host "$bin/ostrevan.exe" --data-dir 'D:\my data' "$arabic" "$emoji" ''
  [ "$status" -eq 0 ] || fail "exit code $status, expected 0 (stderr: $stderr_text)"
  expect_line "app-create assets=$(winpath "$bin")\\data argc=5"
  expect_line "argument $(hex --data-dir)"
  expect_line "argument $(hex 'D:\my data')"
  expect_line "argument $(hex "$arabic")"
  expect_line "argument $(hex "$emoji")"
  expect_line "argument -"
  expect_line "register-services complete=yes"
  expect_order "view-create" "register-services"
  expect_order "register-services" "set-next-frame-callback"
  expect_order "set-next-frame-callback" "force-redraw"
  expect_line "frame window-visible-before=no"
  expect_line -E "^shown class=VantorinMainWindow title=Vantorin style=.* class-style=3 class-icon=yes rect=$rect "
  # WS_OVERLAPPEDWINDOW (00cf0000) and WS_VISIBLE (10000000) once shown.
  style=$(grep -m1 '^shown' "$log" | sed -E 's/.* style=([0-9a-f]+) .*/\1/')
  (( (0x${style:-0} & 0x10cf0000) == 0x10cf0000 )) || fail "window style $style"
  # The view was made at the client size, and stays over the whole client area.
  expect_line -E "^view-create [0-9]+x[0-9]+ parent=VantorinMainWindow$"
  view=$(grep -m1 '^view-create ' "$log" | cut -d' ' -f2)
  client=$(grep -m1 '^shown' "$log" | sed -E 's/.* client=0,0,([0-9]+),([0-9]+) .*/\1x\2/')
  [ -n "$view" ] && [ "$view" = "$client" ] || fail "view made at $view, client area $client"
  expect_line -E "^shown .* child=$client focus-on-child=yes$"
  resized=$(grep -m1 '^resized ' "$log")
  [[ "$resized" =~ ^resized\ client=([0-9x]+)\ child=([0-9x]+)$ ]] && [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] &&
    [ "${BASH_REMATCH[1]}" != "$client" ] || fail "after a resize: $resized (client was $client)"
  expect_order "offered WM_DPICHANGED" "dpi-changed"
  expect_line "dpi-changed rect=100,50,1200,800"
  expect_order "offered WM_FONTCHANGE" "reload-system-fonts"
  expect_line "activated focus-on-child=yes"
  expect_line "secure write=0 read-same=yes small-buffer=ERANGE remove=0 after-remove=ENOENT"
  expect_line "open-address refused=yes"
  expect_order "closing" "view-destroy"
  expect_order "view-destroy" "app-destroy"
  grep -q 'k3y' "$log" && fail "the secret reached the log"
done
set_dpi 96

case="view cannot be created"
TORQUELL_STANDIN_FAIL=view run_host "$bin/ostrevan.exe"
[ "$status" -eq 1 ] || fail "exit code $status, expected 1"
[ "$stderr_text" = "Failed to create view controller." ] || fail "stderr: $stderr_text"
grep -q '^frame\|^shown' "$log" && fail "a window was shown"
expect_line "app-destroy"

case="program cannot start"
TORQUELL_STANDIN_FAIL=app run_host "$bin/ostrevan.exe"
[ "$status" -eq 1 ] || fail "exit code $status, expected 1"
[ "$stderr_text" = "The program could not be started." ] || fail "stderr: $stderr_text"
grep -q '^view-create' "$log" && fail "a view was asked for"

case="no data folder"
mkdir -p "$work/alone"
cp "$bin/ostrevan.exe" "$work/alone/"
run_host "$work/alone/ostrevan.exe"
[ "$status" -eq 1 ] || fail "exit code $status, expected 1"
[[ "$stderr_text" == "The program file data\\app.dll could not be loaded"* ]] || fail "stderr: $stderr_text"

[ "$failures" -eq 0 ] && echo "PASSED" || echo "FAILED: $failures"
[ "$failures" -eq 0 ]
