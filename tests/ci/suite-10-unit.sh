#!/usr/bin/env bash
# Release build with warnings as errors, then every CTest test.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
