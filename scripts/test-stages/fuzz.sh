#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${LUMAVELL_FUZZ_SECONDS:-30}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DLUMAVELL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
shopt -s nullglob
for fuzzer in build-fuzz/fuzzers/*; do
  name=$(basename "$fuzzer")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  echo "fuzzing $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=1024 -max_len=65536 -print_final_stats=0 \
    "$corpus" $seeds 2>"build-fuzz/$name.log" || { tail -40 "build-fuzz/$name.log"; exit 1; }
done
