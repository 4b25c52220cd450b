#!/usr/bin/env bash
# The whole conformance matrix (both tiers) decodes identically with the full
# kernel table and with the table capped at SSE4.1 and at portable, and equals
# ffmpeg's output.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON
cmake --build build --target hevc-decode
if ! grep -qw sse4_1 /proc/cpuinfo; then
  echo "this processor has no SSE4.1: every table is the portable one, nothing to compare"
  exit 0
fi
VORLAN_DECODER=build/bin/hevc-decode VORLAN_CONFORMANCE=full \
  tests/conformance/run.sh tests/conformance/every_kernel_table.sh
