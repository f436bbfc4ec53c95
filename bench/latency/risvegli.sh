#!/usr/bin/env bash
# Wake-ups of the UI thread of an idle window: NIVARA with ten tabs connected to an echo peer on loopback,
# then xterm with one, each left alone for SECONDS; prints the voluntary context switches per second of the
# UI (main) thread, read from /proc, and its CPU time.
#   DISPLAY=:N bench/latency/risvegli.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?build dir}
seconds=${2:-10}
temp=$(mktemp -d)
pid=""
peer=""
trap 'kill $pid $peer 2>/dev/null; rm -rf "$temp"' EXIT
port=$((40000 + RANDOM % 20000))
socat "TCP-LISTEN:$port,reuseaddr,fork" EXEC:cat >/dev/null 2>&1 &
peer=$!

. "$(dirname "$0")/finestra.sh"

switches() { awk '/^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2} END {print v + n}' "/proc/$1/task/$1/status"; }
cputicks() { awk '{print $14 + $15}' "/proc/$1/task/$1/stat"; }

measure() { # name pid
  sleep 2 # let the start settle
  local s0 c0 s1 c1
  s0=$(switches "$2"); c0=$(cputicks "$2")
  sleep "$seconds"
  s1=$(switches "$2"); c1=$(cputicks "$2")
  awk -v n="$1" -v s=$((s1 - s0)) -v c=$((c1 - c0)) -v t="$seconds" -v hz="$(getconf CLK_TCK)" \
    'BEGIN {printf "%s risvegli_al_secondo %.1f cpu_percento %.2f\n", n, s / t, 100 * c / hz / t}'
}

mkdir -p "$temp/cfg" "$temp/rt"
chmod 700 "$temp/rt"
printf '[connessione.eco]\ntipo=TCP\nhost=127.0.0.1\nnumero=%s\ninvio=CR\n' "$port" >"$temp/cfg/nivara.ini"
NIVARA_CARTELLA="$temp/cfg" XDG_RUNTIME_DIR="$temp/rt" NIVARA_AGGIORNAMENTI=http://127.0.0.1:9/x.json \
  "$build/bin/nivara" >/dev/null 2>&1 &
pid=$!
win=$(wait_window "$pid")
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
sleep 1
for i in $(seq 10); do
  [ "$i" -gt 1 ] && { xdotool key ctrl+shift+t; sleep 0.5; }
  xdotool key F5
  sleep 0.7
done
connected=$(ss -tn state established "( dport = :$port )" | tail -n +2 | wc -l)
echo "nivara: $connected connessioni"
measure "nivara_10_schede" "$pid"
kill "$pid"; wait "$pid" 2>/dev/null || true

xterm -e socat STDIO,raw,echo=0 "TCP:127.0.0.1:$port" >/dev/null 2>&1 &
pid=$!
win=$(wait_window "$pid")
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
measure "xterm_1" "$pid"
