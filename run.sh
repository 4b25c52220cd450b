#!/usr/bin/env bash
# The main job: builds the codec library and runs its tests' fast subset.
set -euo pipefail
cd "$(dirname "$0")"
tests/ci/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure

# --- Desktop client: the launcher in the stand-in runtime against the
# loopback stand-in service. With $DISPLAY it opens a window (quit from its
# File menu); without, it runs headless and saves a screenshot to
# tests/artifacts/desktop-client.png.
npm ci --no-audit --no-fund
node runtime/bin/vorlan-desktop.js --stand-in-service
