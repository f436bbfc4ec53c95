#!/usr/bin/env bash
# Builds the fuzz targets of what arrives from outside (JSON, MCP requests, telnet negotiation, the pipe's
# lines, INI settings) with clang (libFuzzer, ASan, UBSan; fuzz/find-clang.sh picks the compiler,
# NIVARA_FUZZ_CXX names one) in their own build folder and runs each on its seed corpus for the given number
# of seconds (default 10). New inputs go to a scratch folder, never into the corpus kept in the repository.
# Exit status: 0 when no input broke any target, non-zero otherwise (the input is saved in the build folder
# as <target>-crash-*, -leak-* or -timeout-*).
set -euo pipefail

SECONDI="${1:-10}"
QUI="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RADICE="$(cd "$QUI/../.." && pwd)"
BUILD="${NIVARA_FUZZ_BUILD:-$RADICE/build-fuzz-ingressi}"
BERSAGLI=(json mcp telnet righe_pipe ini)

CXX="$(bash "$QUI/../find-clang.sh")" || { echo "fuzz: no clang++ with libFuzzer is installed" >&2; exit 1; }
cmake -S "$QUI" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIVARA_WERROR="${NIVARA_WERROR:-OFF}" >/dev/null
cmake --build "$BUILD" --target "${BERSAGLI[@]/#/fuzz_}"

NUOVI="$(mktemp -d)"
trap 'rm -rf "$NUOVI"' EXIT

for bersaglio in "${BERSAGLI[@]}"; do
  mkdir -p "$NUOVI/$bersaglio"
  echo "fuzz: $bersaglio for $SECONDI s"
  # One worker is enough for a bounded smoke run; -timeout catches any input that hangs a reader.
  "$BUILD/fuzz_$bersaglio" "$NUOVI/$bersaglio" "$QUI/corpus/$bersaglio" \
    -max_total_time="$SECONDI" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -artifact_prefix="$BUILD/$bersaglio-" -print_final_stats=1
done
