#!/usr/bin/env bash
# Installs what is missing, builds from nothing and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=build-test
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DFERROWICK_WERROR=ON
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)"
