#!/usr/bin/env bash
# Builds the benchmarks in an optimised build without sanitizers and runs them all, or those named.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMAVELL_TEST_HOOKS=ON -DLUMAVELL_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
export LUMAVELL_BUILD_DIR=$PWD/build-bench LUMAVELL_SOURCE_DIR=$PWD
shopt -s nullglob
status=0
for bench in build-bench/bench/*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  name=$(basename "$bench")
  if [ "$#" -gt 0 ] && [[ ! " $* " =~ " $name " ]]; then continue; fi
  echo "== $name"
  "$bench" || status=1
done

# The page benchmarks (the built page in Chromium) and the window benchmarks (the real program
# under Xvfb), named by their file names without ".bench.ts".
ui_benches=()
for file in bench/page/*.bench.ts bench/window/*.bench.ts; do
  name=$(basename "$file" .bench.ts)
  if [ "$#" -gt 0 ] && [[ ! " $* " =~ " $name " ]]; then continue; fi
  ui_benches+=("$name.bench")
done
if [ "${#ui_benches[@]}" -gt 0 ]; then
  echo "== page and window: ${ui_benches[*]}"
  (cd ui && xvfb-run -a -s "-screen 0 1600x1000x24" npx --no-install vitest run --config vitest.bench.config.ts \
    "${ui_benches[@]}") || status=1
fi
exit $status
