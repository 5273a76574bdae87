#!/usr/bin/env bash
# The page's own checks: the type check, the Vitest suites of the stores, the bridge and the
# platform layer, then the built page in Debian's Chromium (the web build the program embeds,
# served with the program's own content security policy).
set -euo pipefail
cd "$(dirname "$0")/../.."
LUMAVELL_BUILD_DIR=$(realpath "${LUMAVELL_BUILD_DIR:-build}")
export LUMAVELL_BUILD_DIR
cd ui
npx --no-install tsc --noEmit
npx --no-install vitest run
npx --no-install vitest run --config vitest.page.config.ts
