#!/usr/bin/env bash
# Installs every Debian and npm package the build and the tests need.
# Safe to run again: it does nothing when everything is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libsqlite3-dev sqlite3 nlohmann-json3-dev libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli
  libsodium-dev minisign libgit2-dev libre2-dev uuid-dev libssl-dev libfmt-dev
  libsecret-1-dev libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  git gh ripgrep fd-find procps psmisc
  chromium fonts-inter xvfb xauth dbus-x11 webkit2gtk-driver imagemagick xdotool openbox x11-utils wmctrl
  dbus-daemon gnome-keyring libsecret-tools
  nodejs npm
)

missing=()
for p in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # nodejs/npm may come from outside Debian's archive; accept working commands.
    if { [ "$p" = nodejs ] && command -v node >/dev/null; } || { [ "$p" = npm ] && command -v npm >/dev/null; }; then
      continue
    fi
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ -f ui/package.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    echo "setup: installing npm packages"
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
