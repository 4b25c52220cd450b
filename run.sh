#!/usr/bin/env bash
# The main job: builds the codec library and runs its tests' fast subset.
set -euo pipefail
cd "$(dirname "$0")"
tests/ci/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure
