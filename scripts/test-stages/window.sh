#!/usr/bin/env bash
# The real program in a real window under Xvfb and openbox, driven through WebKitWebDriver:
# the window and host, then the shell and every view against the real backend. Screenshots are
# kept in build/window-test.
set -euo pipefail
cd "$(dirname "$0")/../.."
LUMAVELL_BUILD_DIR=$(realpath "${LUMAVELL_BUILD_DIR:-build}")
export LUMAVELL_BUILD_DIR
cd ui
exec xvfb-run -a -s "-screen 0 1600x1000x24" npx --no-install vitest run --config vitest.window.config.ts
