#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with Clang 14 (ASan and UBSan) and runs each for
# SECONDS (default 60), one after the other, each on its own corpus under build-fuzz/corpus/ that
# starts from the committed fixtures and grows from run to run. A crash, a leak, an undefined
# behaviour or an input slower than TIMEOUT seconds (default 5) stops with the input written to
# build-fuzz/findings/. Usage: scripts/fuzz.sh [SECONDS] [harness...]
#
# scripts/fuzz.sh ci: the short, repeatable run of the test command: each harness from the
# committed inputs only, with a fixed seed and a fixed number of runs (about 10 s each here).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
ci=false
if [ "$seconds" = ci ]; then
  ci=true
  seconds=0
fi
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(picture page rating config text encoding)
timeout_s=${TIMEOUT:-5}
build=${FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DFERROWICK_FUZZ=ON -DFERROWICK_GUI=OFF \
  -DFERROWICK_BENCHMARKS=OFF -DFERROWICK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target fuzzers

seed() {  # the committed inputs each harness starts from
  case "$1" in
    picture) ls tests/fixtures/pictures/*.* tests/fixtures/pictures/hostile/*.* | grep -v '\.sh$\|\.py$' ;;
    page | text | rating) echo tests/fixtures/web/gbk_orders.html ;;
    config | encoding) echo tests/standin/demo.json; echo tests/fixtures/web/gbk_orders.html ;;
  esac
}

mkdir -p "$build/findings"
status=0
ci_runs() {  # runs of about 10 s each for the ci mode
  case "$1" in
    picture) echo 3000 ;;
    page) echo 10000 ;;
    encoding) echo 50000 ;;
    *) echo 100000 ;;
  esac
}

for name in "${harnesses[@]}"; do
  corpus="$build/corpus/$name"
  if $ci; then
    corpus="$build/ci-corpus/$name"
    rm -rf "$corpus"
    limit=(-runs="$(ci_runs "$name")" -seed=1)
  else
    limit=(-max_total_time="$seconds")
  fi
  mkdir -p "$corpus"
  seed "$name" | while read -r file; do cp -n "$file" "$corpus/" 2>/dev/null || true; done
  echo "== fuzz_$name ${limit[*]}"
  # -max_len: large enough for the fixtures; pictures may reach a few hundred KB.
  max_len=65536
  [ "$name" = picture ] && max_len=262144
  if ! "$build/tests/fuzz/fuzz_$name" "$corpus" "${limit[@]}" -timeout="$timeout_s" \
      -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$build/findings/$name-" 2>"$build/fuzz_$name.log"; then
    status=1
    echo "fuzz_$name found something: see $build/fuzz_$name.log and $build/findings/"
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/fuzz_$name.log" || true
done
exit $status
