#!/usr/bin/env bash
# What a distribution gets from this build, checked with the distribution's own tools.
#   InstallTest.sh installa <build folder> <app id>   cmake --install into a DESTDIR: the layout, both validators
#   InstallTest.sh pacchetto <build folder> <app id>  the .deb: contents, fields, lintian, the program it installs
# Exits 77 (skipped, with the reason) when a tool of the check is missing.
set -euo pipefail
MODO="$1" BUILD="$2" ID="$3"
CMAKE="${CMAKE_COMMAND:-cmake}"
CPACK="${CPACK_COMMAND:-cpack}"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

salta() { echo "SKIPPED: $* missing (scripts/deps test installs it)"; exit 77; }
fallisce() { echo "FAIL: $*" >&2; exit 1; }
servono() {
  local manca=()
  for t in "$@"; do command -v "$t" >/dev/null 2>&1 || manca+=("$t"); done
  [ ${#manca[@]} -eq 0 ] || salta "${manca[*]}"
}

VERSIONE="$(sed -n 's/.*FVersioneProgramma\[\] = "\(.*\)";.*/\1/p' "$BUILD/src/fonda/version/include/fonda/version/FVersioneProgramma.h")"
[ -n "$VERSIONE" ] || fallisce "no version in the build's fonda/version header"

# The files every installation holds, under the prefix.
ATTESI=(bin/nivara "share/applications/$ID.desktop" "share/metainfo/$ID.metainfo.xml" share/man/man1/nivara.1.gz
        "share/icons/hicolor/scalable/apps/$ID.svg" share/doc/nivara/copyright share/doc/nivara/changelog.gz)
LATI=(16 22 24 32 48 64 128 256 512)
for n in "${LATI[@]}"; do ATTESI+=("share/icons/hicolor/${n}x${n}/apps/$ID.png"); done

# The layout under <root>/usr, the icons' pixel sizes, and the two validators on the installed files.
verifica_radice() {
  local usr="$1/usr"
  for f in "${ATTESI[@]}"; do [ -f "$usr/$f" ] || fallisce "$f not installed"; done
  for n in "${LATI[@]}"; do
    # PNG header: width and height, big-endian, at bytes 16..23.
    local misure
    misure="$(od -An -tu1 -j16 -N8 "$usr/share/icons/hicolor/${n}x${n}/apps/$ID.png" | tr -s ' ' | sed 's/^ //')"
    [ "$misure" = "0 0 $((n / 256)) $((n % 256)) 0 0 $((n / 256)) $((n % 256))" ] || fallisce "icon ${n}x${n} is $misure"
  done
  grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/$ID.svg" || fallisce "the scalable icon is no SVG"
  desktop-file-validate "$usr/share/applications/$ID.desktop" || fallisce "desktop-file-validate"
  grep -qx 'Categories=System;TerminalEmulator;' "$usr/share/applications/$ID.desktop" || fallisce "Categories"
  grep -qx 'Exec=nivara' "$usr/share/applications/$ID.desktop" || fallisce "Exec"
  grep -qx "Icon=$ID" "$usr/share/applications/$ID.desktop" || fallisce "Icon"
  appstreamcli validate --no-net "$usr/share/metainfo/$ID.metainfo.xml" || fallisce "appstreamcli validate"
  grep -q "<release version=\"$VERSIONE\"" "$usr/share/metainfo/$ID.metainfo.xml" || fallisce "no release $VERSIONE"
  if command -v man >/dev/null 2>&1; then
    local avvisi
    avvisi="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$usr/share/man/man1/nivara.1.gz" 2>&1 >/dev/null)"
    [ -z "$avvisi" ] || fallisce "the manual page: $avvisi"
  fi
  # Started from the installed tree alone, with no display: it answers and leaves.
  local uscita
  uscita="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/nivara" --version)" \
    || fallisce "the installed nivara --version failed"
  [ "$(head -n1 <<<"$uscita")" = "NIVARA $VERSIONE" ] || fallisce "--version said: $uscita"
}

case "$MODO" in
installa)
  servono desktop-file-validate appstreamcli
  DESTDIR="$TMP/radice" "$CMAKE" --install "$BUILD" --prefix /usr >/dev/null
  verifica_radice "$TMP/radice"
  ;;
pacchetto)
  servono dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli
  "$CPACK" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$TMP/pacchetto" >"$TMP/cpack.log" 2>&1 \
    || { cat "$TMP/cpack.log"; fallisce "cpack"; }
  DEB="$(ls "$TMP"/pacchetto/*.deb)"
  [ "$(basename "$DEB")" = "nivara_${VERSIONE}_$(dpkg --print-architecture).deb" ] || fallisce "package named $DEB"

  # The package holds exactly what the install rules put.
  DESTDIR="$TMP/installata" "$CMAKE" --install "$BUILD" --prefix /usr >/dev/null
  (cd "$TMP/installata" && find . -type f | sed 's|^\./||' | sort) >"$TMP/installati"
  dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$TMP/nel-pacchetto"
  diff -u "$TMP/installati" "$TMP/nel-pacchetto" || fallisce "the package's files differ from the install rules'"

  campo() { dpkg-deb -f "$DEB" "$1"; }
  [ "$(campo Package)" = nivara ] || fallisce "Package: $(campo Package)"
  [ "$(campo Version)" = "$VERSIONE" ] || fallisce "Version: $(campo Version), the build says $VERSIONE"
  [ -n "$(campo Maintainer)" ] || fallisce "no Maintainer"
  [ -n "$(campo Description)" ] || fallisce "no Description"
  # Computed from the libraries linked, not written by hand.
  grep -q 'libqt6core6 (>=' <<<"$(campo Depends)" || fallisce "Depends without shlibdeps: $(campo Depends)"
  grep -q 'libc6 (>=' <<<"$(campo Depends)" || fallisce "Depends without libc6: $(campo Depends)"
  grep -q 'qt6-translations-l10n' <<<"$(campo Depends)" || fallisce "Depends without Qt's translations"
  for r in lrzsz openssh-client; do
    grep -qw "$r" <<<"$(campo Recommends)" || fallisce "Recommends without $r: $(campo Recommends)"
  done

  # lintian: no error. Its warnings are shown, not failed on.
  lintian --tag-display-limit 0 "$DEB" >"$TMP/lintian" 2>&1 || true
  grep -v 'root privileges' "$TMP/lintian" || true
  ! grep -q '^E: ' "$TMP/lintian" || fallisce "lintian reports errors"

  # A clean root made of the package's files alone.
  dpkg-deb -x "$DEB" "$TMP/radice"
  verifica_radice "$TMP/radice"
  ;;
*)
  fallisce "unknown mode $MODO"
  ;;
esac
echo "OK: $MODO"
