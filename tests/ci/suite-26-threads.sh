#!/usr/bin/env bash
# The conformance matrix decoded on the worker pool: bit-exact at several
# thread counts with the release build, and under ThreadSanitizer (any report
# fails the run) at a count that leaves tasks queued behind busy workers.
set -euo pipefail
cd "$(dirname "$0")/../.."
wrappers=$(mktemp -d /tmp/vorlan-threads-XXXXXX)
trap 'rm -rf "${wrappers}"' EXIT

# run.sh calls DECODER with its own arguments; a wrapper adds -t.
with_threads() {
  local decoder=$1 threads=$2 wrapper="${wrappers}/hevc-decode-t$2-$(basename "$(dirname "$(dirname "$1")")")"
  printf '#!/bin/sh\nexec %q -t %s "$@"\n' "$(realpath "${decoder}")" "${threads}" >"${wrapper}"
  chmod +x "${wrapper}"
  echo "${wrapper}"
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON
cmake --build build --target hevc-decode
for threads in 1 4 32; do
  echo "== -t ${threads}"
  tests/conformance/run.sh "$(with_threads build/bin/hevc-decode "${threads}")"
done

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORLAN_WERROR=ON -DVORLAN_SANITIZE=thread
cmake --build build-tsan --target hevc-decode
echo "== ThreadSanitizer, -t 3"
TSAN_OPTIONS=halt_on_error=1 tests/conformance/run.sh "$(with_threads build-tsan/bin/hevc-decode 3)"
