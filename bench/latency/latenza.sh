#!/usr/bin/env bash
# Keypress to screen for NIVARA and xterm, alternately, on one X display (Xvfb + openbox already running).
#   DISPLAY=:N bench/latency/latenza.sh BUILD_DIR [ROUNDS] [SAMPLES]
# Each round starts each terminal against the bench's echo peer on loopback, measures SAMPLES keys and
# closes it; NIVARA connects through a saved TCP connection (F5), xterm through socat.
set -euo pipefail
build=${1:?build dir}
rounds=${2:-3}
samples=${3:-100}
bench="$build/bench/latency/nivara_bench_latency"
temp=$(mktemp -d)
pid=""
bpid=""
trap 'kill $pid $bpid 2>/dev/null; rm -rf "$temp"' EXIT
port=$((40000 + RANDOM % 20000))

. "$(dirname "$0")/finestra.sh"

for round in $(seq "$rounds"); do
  for who in nivara xterm; do
    port=$((port + 1))
    out="$temp/out.$round.$who"
    "$bench" "$port" "$samples" "$who" >"$out" &
    bpid=$!
    until grep -q pronto "$out" 2>/dev/null; do sleep 0.05; done # the peer listens
    if [ "$who" = nivara ]; then
      mkdir -p "$temp/cfg.$round" "$temp/rt.$round"
      chmod 700 "$temp/rt.$round"
      printf '[connessione.eco]\ntipo=TCP\nhost=127.0.0.1\nnumero=%s\ninvio=CR\n' "$port" >"$temp/cfg.$round/nivara.ini"
      NIVARA_CARTELLA="$temp/cfg.$round" XDG_RUNTIME_DIR="$temp/rt.$round" \
        NIVARA_AGGIORNAMENTI=http://127.0.0.1:9/x.json "$build/bin/nivara" >/dev/null 2>&1 &
    else
      xterm -geometry 120x40 -fa 'DejaVu Sans Mono' -fs 10 -e socat STDIO,raw,echo=0 "TCP:127.0.0.1:$port" >/dev/null 2>&1 &
    fi
    pid=$!
    win=$(wait_window "$pid")
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    if [ "$who" = nivara ]; then
      sleep 0.5
      xdotool key F5 # connects the saved connection
    fi
    wait "$bpid" || true
    grep -v pronto "$out" || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
done
