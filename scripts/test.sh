#!/usr/bin/env bash
# Checks the sources' style (scripts/check-format.sh), then builds the test build in build/ and runs
# every test: the C++ suites under AddressSanitizer and UndefinedBehaviorSanitizer, then each stage
# in scripts/test-stages/ (fuzzers, page, window).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/check-format.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAVELL_TEST_HOOKS=ON -DLUMAVELL_SANITIZE=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

for stage in scripts/test-stages/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage")"
  bash "$stage"
done
echo "All tests passed."
