#!/usr/bin/env bash
# ostrevan.exe's resources read back under wine as Windows reads them: the version block, the
# icon group 101 with its seven sizes, and the manifest.
# Usage: resources_test.sh PREFIX BIN
set -uo pipefail
source "$(dirname "$0")/wine_env.sh"
bin="$2"
out="$(wine "$bin/resource_probe.exe" "$(winpath "$bin/ostrevan.exe")" | tr -d '\r')"
failures=0
expect() {
  grep -Fxq -- "$1" <<< "$out" || { echo "FAIL: no line: $1"; failures=$((failures + 1)); }
}
expect_in_manifest() {
  grep '^manifest ' <<< "$out" | grep -Eq -- "$1" || { echo "FAIL: manifest lacks $1"; failures=$((failures + 1)); }
}
expect "fixed file=1.0.1.2 product=1.0.1.2"
expect "translation 040904e4"
expect "string ProductName=Vantorin"
expect "string InternalName=ostrevan"
expect "string OriginalFilename=ostrevan.exe"
expect "string FileVersion=1.0.1+2"
expect "string ProductVersion=1.0.1+2"
expect "string CompanyName=Kelvaro"
expect "icon-group 101 count=7"
for size in 16 24 32 48 64 128 256; do expect "icon $size bits=32 present=yes png"; done
expect_in_manifest 'requestedExecutionLevel level="asInvoker" uiAccess="false"'
expect_in_manifest '<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>'
expect_in_manifest 'supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"'
[ "$failures" -eq 0 ] || { echo "$out"; echo "FAILED: $failures"; exit 1; }
echo PASSED
