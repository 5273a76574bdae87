#!/usr/bin/env bash
# The page's own checks: the type check and the Vitest suites of the bridge and the platform layer.
set -euo pipefail
cd "$(dirname "$0")/../../ui"
npx --no-install tsc --noEmit
npx --no-install vitest run
