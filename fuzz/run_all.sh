#!/usr/bin/env bash
# Builds the libFuzzer configuration and fuzzes every target of fuzz/ at the
# same time, each on its own corpus, for SECONDS (default 30) each.
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz)
#   JOBS            parallel build jobs (default: number of cores)
# Any crash, leak or input that runs longer than FUZZ_TIMEOUT seconds
# (default 10) fails the run; its log tail is printed and the input that
# showed it is kept in FUZZ_BUILD_DIR/fuzz-artifacts/NAME/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-30}
timeout=${FUZZ_TIMEOUT:-10}
jobs=${JOBS:-$(nproc)}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DTALVOR_FUZZ=ON -DTALVOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# New inputs go to a scratch folder listed first, so the checked-in corpus
# is only read.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts=$build/fuzz-artifacts
rm -rf "$artifacts"

names=()
pids=()
for src in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" _fuzz.cpp)
  corpus=()
  if [ -d "$root/fuzz/corpus/$name" ]; then
    corpus=("$root/fuzz/corpus/$name")
  fi
  mkdir -p "$scratch/$name" "$artifacts/$name"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="$timeout" \
    -artifact_prefix="$artifacts/$name/" -print_final_stats=1 \
    "$scratch/$name" "${corpus[@]}" >"$scratch/$name.log" 2>&1 &
  names+=("$name")
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")
    echo "fuzz_$name: ${runs:-?} inputs in ${seconds} s, nothing found"
  else
    failed=1
    echo "fuzz_$name FAILED; last lines of its log:"
    tail -n 60 "$scratch/$name.log"
    echo "input kept in $artifacts/$name/:"
    ls -l "$artifacts/$name"
  fi
done
exit $failed
