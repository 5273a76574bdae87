#!/usr/bin/env bash
# Builds the program in build-release/ and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j"$(nproc)" --target lumavell
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the window under a virtual X server." >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./build-release/lumavell "$@"
fi
exec ./build-release/lumavell "$@"
