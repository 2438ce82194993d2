#!/usr/bin/env bash
# Builds the Debian packages from an already built tree and checks what they install: torquell as
# a desktop, a software centre and lintian will read it, torquell-sync-server as systemd and
# lintian will.
# Usage: package_test.sh BUILD_DIR VERSION RELEASE APP_ID
set -uo pipefail

build="$1" version="$2" release="$3" id="$4"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --build "$build" --target package >"$build/package_test.log" 2>&1 || {
  cat "$build/package_test.log"
  echo "FAIL: cmake --build --target package"
  exit 1
}
arch="$(dpkg --print-architecture)"
deb="$build/torquell_${version}-${release}_${arch}.deb"
[ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in \
  ./usr/bin/ostrevan ./usr/bin/torquell \
  ./usr/share/bash-completion/completions/torquell \
  "./usr/share/applications/$id.desktop" \
  "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
  "./usr/share/metainfo/$id.metainfo.xml" \
  ./usr/share/man/man1/torquell.1.gz ./usr/share/man/man1/ostrevan.1.gz \
  ./usr/share/doc/torquell/copyright ./usr/share/doc/torquell/changelog.Debian.gz; do
  grep -qxF "$f" <<<"$contents" || fail "$f is not in the package"
done
for size in 16 32 48 64 128 256; do
  grep -qxF "./usr/share/icons/hicolor/${size}x${size}/apps/$id.png" <<<"$contents" ||
    fail "the ${size}x${size} icon is not in the package"
done
# Only what belongs to the program: no build-time tool, no test, no header.
grep -E '^\./usr/(bin/(render_icon|.*_test)|include/|lib/)' <<<"$contents" && fail "build or test files in the package"

info="$(dpkg-deb -I "$deb")"
for field in "Package: torquell" "Version: $version-$release" "Section: " "Maintainer: " "Description: "; do
  grep -q "^ $field" <<<"$info" || fail "control field '$field' missing"
done
# dpkg-shlibdeps ran: the Qt libraries the programs link are dependencies.
grep -q '^ Depends:.*libqt6widgets6' <<<"$info" || fail "Depends lacks libqt6widgets6: $(grep '^ Depends' <<<"$info")"
# The code pages of imported text are found by uchardet, a shared library like Qt's.
grep -q '^ Depends:.*libuchardet0' <<<"$info" || fail "Depends lacks libuchardet0: $(grep '^ Depends' <<<"$info")"
# Every language's script and Qt's own texts in it.
for dep in fonts-noto-core fonts-noto-cjk qt6-translations-l10n; do
  grep -q "^ Recommends:.*$dep" <<<"$info" || fail "Recommends lacks $dep: $(grep '^ Recommends' <<<"$info")"
done

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

desktop="$root/usr/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Icon)" = "$id" ] || fail "Icon= is '$(entry Icon)', not $id"
exec_program="$(entry Exec | cut -d' ' -f1)"
[ -x "$root/usr/bin/$exec_program" ] || fail "Exec= names '$exec_program', not a program in the package"
[ "$(entry Terminal)" = "false" ] || fail "Terminal= is not false"
# On Wayland the window is matched to its entry by the id the program gives itself.
python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' \
  "$root/usr/bin/ostrevan" "$id" || fail "ostrevan does not carry the desktop id $id"

metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -qF "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launchable is not $id.desktop"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"

# Each PNG is square at the size its folder names (the width and height of the PNG header).
for size in 16 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -f "$png" ] || continue
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w $h" = "$size $size" ] || fail "$png is ${w}x${h}, not ${size}x${size}"
done

# The manual page names every command the program's usage lists.
page="$(gzip -dc "$root/usr/share/man/man1/torquell.1.gz")" || fail "torquell.1.gz is not gzip"
commands="$("$root/usr/bin/torquell" --help | sed -n '/^Commands:/,/^[^ ]/s/^  \([a-z]\+\).*/\1/p')"
[ -n "$commands" ] || fail "no commands read from torquell --help"
for c in $commands; do
  grep -qE "^(\.BI? |\\\\fB)$c( |\\\\|\$)" <<<"$page" || fail "torquell(1) does not describe the command $c"
done
grep -q "backups/" <<<"$page" || fail "torquell(1) does not name the backups folder"

# Errors fail, and so does a warning other than those kept on purpose (listed in the README).
lintian_out="$(lintian --tag-display-limit 0 "$deb" 2>&1)"
echo "$lintian_out"
grep -q '^E: ' <<<"$lintian_out" && fail "lintian reports errors"
kept_warnings='initial-upload-closes-no-bugs'
grep '^W: ' <<<"$lintian_out" | grep -vE "^W: torquell: ($kept_warnings) " &&
  fail "lintian warnings not listed in the README"

# The sync service's package.
sdeb="$build/torquell-sync-server_${version}-${release}_${arch}.deb"
[ -f "$sdeb" ] || { echo "FAIL: no $sdeb"; exit 1; }
unit=./lib/systemd/system/torquell-sync-server.service
scontents="$(dpkg-deb -c "$sdeb" | awk '{print $6}')"
for f in ./usr/bin/torquell-sync-server ./usr/share/man/man1/torquell-sync-server.1.gz "$unit" \
  ./usr/share/doc/torquell-sync-server/copyright ./usr/share/doc/torquell-sync-server/changelog.Debian.gz \
  ./usr/share/doc/torquell-sync-server/nginx.conf; do
  grep -qxF "$f" <<<"$scontents" || fail "$f is not in the sync service's package"
done
# Each program in its own package.
grep -E '^\./usr/(bin/(ostrevan|torquell)$|share/(applications|icons|metainfo)/)' <<<"$scontents" &&
  fail "the sync service's package holds files of the desktop program"
grep -F 'torquell-sync-server' <<<"$contents" && fail "the torquell package holds files of the sync service"

sinfo="$(dpkg-deb -I "$sdeb")"
for field in "Package: torquell-sync-server" "Version: $version-$release" "Section: net" "Maintainer: " "Description: "; do
  grep -q "^ $field" <<<"$sinfo" || fail "sync service control field '$field' missing"
done
# dpkg-shlibdeps ran, and the service links no Qt: it shares no code with the client.
sdepends="$(grep '^ Depends:' <<<"$sinfo")"
for dep in libsqlite3-0 libpq5 adduser; do
  grep -q "$dep" <<<"$sdepends" || fail "the sync service's Depends lacks $dep: $sdepends"
done
grep -q libqt6 <<<"$sdepends" && fail "the sync service depends on Qt: $sdepends"

sroot="$(mktemp -d)"
trap 'rm -rf "$root" "$sroot"' EXIT
dpkg-deb -x "$sdeb" "$sroot"
dpkg-deb -e "$sdeb" "$sroot/DEBIAN"
grep -q 'adduser --system' "$sroot/DEBIAN/postinst" || fail "postinst does not create the service's system user"
for line in User=torquell-sync-server StateDirectory=torquell-sync-server NoNewPrivileges=yes ProtectSystem=strict \
  ProtectHome=yes PrivateTmp=yes TORQUELL_SYNC_LISTEN=127.0.0.1:8787 \
  TORQUELL_SYNC_DB=sqlite:/var/lib/torquell-sync-server/sync.db; do
  grep -qE "^(Environment=)?$line\$" "$sroot/$unit" || fail "the unit lacks $line"
done
# systemd reads the unit without a complaint (any line it prints is one), with ExecStart
# pointing at the extracted program.
if command -v systemd-analyze >/dev/null; then
  mkdir "$sroot/verify"
  sed "s|/usr/bin/torquell-sync-server|$sroot/usr/bin/torquell-sync-server|" "$sroot/$unit" >"$sroot/verify/torquell-sync-server.service"
  verify="$(systemd-analyze verify --man=no "$sroot/verify/torquell-sync-server.service" 2>&1)" ||
    fail "systemd-analyze verify failed: $verify"
  [ -z "$verify" ] || fail "systemd-analyze verify: $verify"
else
  echo "systemd-analyze is not installed; the unit is not verified"
fi

spage="$(gzip -dc "$sroot/usr/share/man/man1/torquell-sync-server.1.gz")" || fail "torquell-sync-server.1.gz is not gzip"
scommands="$("$sroot/usr/bin/torquell-sync-server" --help | sed -n '/^Commands:/,/^[^ ]/s/^  \([a-z-]\+\).*/\1/p')"
[ -n "$scommands" ] || fail "no commands read from torquell-sync-server --help"
for c in $scommands; do
  grep -qE "^\.(B|BI) $(sed 's/-/\\\\-/g' <<<"$c")( |\$)" <<<"$spage" || fail "torquell-sync-server(1) does not describe the command $c"
done
grep -q 'sudo \\-u torquell\\-sync\\-server' <<<"$spage" || fail "torquell-sync-server(1) does not say how to add an account as the service's user"

slintian="$(lintian --tag-display-limit 0 "$sdeb" 2>&1)"
echo "$slintian"
grep -q '^E: ' <<<"$slintian" && fail "lintian reports errors for the sync service"
server_kept_warnings='initial-upload-closes-no-bugs'
grep '^W: ' <<<"$slintian" | grep -vE "^W: torquell-sync-server: ($server_kept_warnings) " &&
  fail "lintian warnings for the sync service not listed in the README"

[ "$failures" -eq 0 ] && echo "package checks passed" || exit 1
