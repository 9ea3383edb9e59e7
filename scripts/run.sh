#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it the way a customer would.
# Run as root on a fresh Debian machine (packages are installed with apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target corvane corvane-lng

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting a virtual one (Xvfb :99)."
  Xvfb :99 -screen 0 1280x800x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=:99
  sleep 1
fi

echo "Starting build/bin/corvane -CVNUM"
echo "So far the program checks its start switch (-CVNUM, or -DEBUG for the debug"
echo "configuration), sets its icon and title and ends: the dealing simulator, the login"
echo "window and the main window are not built yet."
build/bin/corvane -CVNUM
echo "corvane ended with status $?"
