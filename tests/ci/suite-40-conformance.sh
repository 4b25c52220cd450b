#!/usr/bin/env bash
# The conformance matrix: x265 streams made now, decoded bit-exactly (picture
# hash SEI and ffmpeg's output), with the release build and again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON
cmake --build build --target hevc-decode
VORLAN_CONFORMANCE=full tests/conformance/run.sh build/bin/hevc-decode
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLAN_WERROR=ON \
  -DVORLAN_SANITIZE=address,undefined
cmake --build build-asan --target hevc-decode
VORLAN_CONFORMANCE=full ASAN_OPTIONS=detect_leaks=1 tests/conformance/run.sh \
  build-asan/bin/hevc-decode
