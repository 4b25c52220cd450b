#!/usr/bin/env bash
# The whole conformance matrix (both tiers) decodes identically with the SSE4.1
# and with the portable kernel table, and both equal ffmpeg's output.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON
cmake --build build --target hevc-decode
if ! grep -qw sse4_1 /proc/cpuinfo; then
  echo "this processor has no SSE4.1: both tables are the portable one, nothing to compare"
  exit 0
fi
VORLAN_DECODER=build/bin/hevc-decode VORLAN_CONFORMANCE=full \
  tests/conformance/run.sh tests/conformance/both_kernel_tables.sh
