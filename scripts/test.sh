#!/usr/bin/env bash
# Installs what is missing, builds from nothing and runs every test: the whole program with its
# real backend (GCC), then the GUI-free core alone (Clang) under AddressSanitizer and
# UndefinedBehaviorSanitizer. Warnings are errors in both.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs=$(nproc)

# The C++ sources follow .clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
# The rooms include downwards only.
./scripts/check-rooms.sh

rm -rf build-test build-test-asan
cmake -S . -B build-test -G Ninja -DFERROWICK_WERROR=ON
cmake --build build-test --parallel "$jobs"
ctest --test-dir build-test --output-on-failure --timeout 600 -j "$jobs"

# The core builds without any GUI library, with the other compiler (Clang), and its tests run
# again under the sanitizers: a second compiler's warnings at no extra build.
CC=clang CXX=clang++ cmake -S . -B build-test-asan -G Ninja -DFERROWICK_GUI=OFF \
  -DFERROWICK_SANITIZE=ON -DFERROWICK_BENCHMARKS=OFF -DFERROWICK_WERROR=ON
cmake --build build-test-asan --parallel "$jobs" --target unit_tests
ctest --test-dir build-test-asan --output-on-failure --timeout 600 -j "$jobs"

# The libFuzzer harnesses (Clang, ASan and UBSan), each for a short, repeatable run from the
# committed inputs; scripts/fuzz.sh SECONDS runs them for longer.
rm -rf build-test-fuzz
FUZZ_BUILD_DIR=build-test-fuzz ./scripts/fuzz.sh ci
