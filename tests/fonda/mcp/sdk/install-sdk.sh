#!/usr/bin/env bash
# Installs the pinned MCP SDK client (package.json and package-lock.json, copied there by CMake) into the
# folder given, once: a stamp with the lock file's hash skips later runs. npm checks every package against
# the integrity hash of the lock file and runs no install scripts.
# Exit 0 when installed, 77 (skipped) when npm or the registry cannot be reached, 1 on any other failure.
set -uo pipefail

dir=${1:?usage: install-sdk.sh <folder>}
cd "$dir" || exit 1

if ! command -v npm >/dev/null 2>&1; then
  echo "SKIP: npm is not installed, the MCP SDK client test cannot run"
  exit 77
fi

hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f node_modules/@modelcontextprotocol/sdk/package.json ] && [ "$(cat .installed 2>/dev/null)" = "$hash" ]; then
  echo "MCP SDK already installed in $dir"
  exit 0
fi

rm -f .installed
if npm ci --prefer-offline --ignore-scripts --no-audit --no-fund --loglevel=error; then
  echo "$hash" > .installed
  echo "MCP SDK installed in $dir"
  exit 0
fi

if ! npm ping --loglevel=error >/dev/null 2>&1; then
  echo "SKIP: npm cannot reach the registry ($(npm config get registry)); the MCP SDK client test is skipped"
  exit 77
fi
echo "npm ci failed although the registry answers" >&2
exit 1
