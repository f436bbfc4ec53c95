#!/bin/sh
# Prints the path of a busybox that has the telnetd applet, fetching Debian's
# busybox-static into the cache folder ($1) the first time. Exits 1 with the
# reason on standard error when none can be had.
set -u
cache=${1:?cache folder}
binario="$cache/busybox-static/bin/busybox"

ha_telnetd() { [ -x "$1" ] && "$1" telnetd --help >/dev/null 2>&1; }

if ha_telnetd "$binario"; then echo "$binario"; exit 0; fi
for b in /bin/busybox /usr/bin/busybox; do
    if ha_telnetd "$b"; then echo "$b"; exit 0; fi
done

command -v apt-get >/dev/null 2>&1 || { echo "apt-get not found" >&2; exit 1; }
mkdir -p "$cache" || exit 1
lavoro=$(mktemp -d "$cache/.scarico.XXXXXX") || exit 1
trap 'rm -rf "$lavoro"' EXIT
# apt checks the package against the signed archive index before keeping it.
if ! (cd "$lavoro" && apt-get download -q busybox-static >/dev/null 2>"$lavoro/errori"); then
    echo "apt-get download busybox-static failed: $(cat "$lavoro/errori")" >&2
    exit 1
fi
pacchetto=$(ls "$lavoro"/busybox-static_*.deb 2>/dev/null | head -n 1)
[ -n "$pacchetto" ] && dpkg-deb -x "$pacchetto" "$lavoro/estratto" || { echo "dpkg-deb could not unpack busybox-static" >&2; exit 1; }
ha_telnetd "$lavoro/estratto/bin/busybox" || { echo "the unpacked busybox has no telnetd" >&2; exit 1; }
# Several test processes may arrive here at once: the first rename wins.
mv -T "$lavoro/estratto" "$cache/busybox-static" 2>/dev/null || true
if ha_telnetd "$binario"; then echo "$binario"; exit 0; fi
echo "busybox-static could not be placed in $cache" >&2
exit 1
