#!/usr/bin/env bash
# Builds the terminal model's fuzz target and the model's libraries with clang (libFuzzer, ASan, UBSan;
# fuzz/find-clang.sh picks the compiler, NIVARA_FUZZ_CXX names one) in its own build folder and runs it
# on the seed corpus for the given number of seconds (default 60).
# New inputs go to a scratch folder, never into the corpus kept in the repository.
# Exit status: 0 when no input broke the model, non-zero otherwise (the input is saved
# in the build folder as crash-*, leak-* or timeout-*).
set -euo pipefail

SECONDI="${1:-60}"
QUI="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RADICE="$(cd "$QUI/../.." && pwd)"
BUILD="${NIVARA_FUZZ_BUILD:-$RADICE/build-fuzz-terminale}"

CXX="$(bash "$QUI/../find-clang.sh")" || { echo "fuzz: no clang++ with libFuzzer is installed" >&2; exit 1; }
cmake -S "$QUI" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIVARA_WERROR="${NIVARA_WERROR:-OFF}" >/dev/null
cmake --build "$BUILD" --target fuzz_terminale

NUOVI="$(mktemp -d)"
trap 'rm -rf "$NUOVI"' EXIT

# One worker is enough for a bounded smoke run; -timeout catches any input that hangs the parser.
"$BUILD/fuzz_terminale" "$NUOVI" "$QUI/corpus" \
  -max_total_time="$SECONDI" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -artifact_prefix="$BUILD/" -print_final_stats=1
