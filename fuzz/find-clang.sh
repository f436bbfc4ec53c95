#!/usr/bin/env bash
# Prints the clang++ that builds the fuzz targets: NIVARA_FUZZ_CXX when set, otherwise the first of
# clang++, clang++-19 ... clang++-14 that is installed and links a libFuzzer target with ASan and UBSan.
# Prints nothing and exits 1 when there is none.
set -u
PROVA="$(mktemp -d)"
trap 'rm -rf "$PROVA"' EXIT
cat >"$PROVA/prova.cpp" <<'FINE'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
FINE

if [ -n "${NIVARA_FUZZ_CXX:-}" ]; then
  CANDIDATI=("$NIVARA_FUZZ_CXX")
else
  CANDIDATI=(clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)
fi
for cxx in "${CANDIDATI[@]}"; do
  percorso="$(command -v "$cxx" 2>/dev/null)" || continue
  if "$percorso" -fsanitize=fuzzer,address,undefined "$PROVA/prova.cpp" -o "$PROVA/prova" >/dev/null 2>&1; then
    echo "$percorso"
    exit 0
  fi
done
exit 1
