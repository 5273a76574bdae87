#!/usr/bin/env bash
# The real program in a real window under Xvfb and openbox: size, place and colours with a kept
# screenshot, the bridge driven through WebKitWebDriver, the content security policy, the single
# instance, start-up failure and closing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${LUMAVELL_BUILD_DIR:-build}
exec xvfb-run -a -s "-screen 0 1600x1000x24" node tests/host/window/window_test.mjs "$build/lumavell" "$build/window-test"
