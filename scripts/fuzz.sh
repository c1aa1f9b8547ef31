#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a separate build folder and runs each one for a
# bounded time. FUZZ_SECONDS sets the time per target (default 60), FUZZ_TARGETS picks
# targets (default: posting tablestruct keys), FUZZ_BUILD the build folder (build-fuzz).
# Each target starts from its seeds in fuzz/seeds/<target> and keeps its corpus in the build
# folder; a finding is written to <build>/artifacts and ends the script with failure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
read -r -a targets <<< "${FUZZ_TARGETS:-posting tablestruct keys}"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPV_FUZZ=ON -DPV_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
  echo "== fuzz_$t: ${seconds}s"
  start=$(date +%s)
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$corpus" "${seeds[@]}" 2>"$build/fuzz_$t.log" || {
    tail -40 "$build/fuzz_$t.log"
    echo "fuzz_$t found a fault; the input is in $build/artifacts" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units' "$build/fuzz_$t.log" || true
  echo "fuzz_$t ran $(( $(date +%s) - start ))s without a finding"
done
