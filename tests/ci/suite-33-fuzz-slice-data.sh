#!/usr/bin/env bash
# Fuzzes slice data decoding (CTU syntax, QP derivation, PCM, intra
# reconstruction) for a bounded time under parameter sets chosen by the input.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/ci/fuzzing.sh
FUZZ_SECONDS="${FUZZ_SECONDS:-45}"
fuzz_prepare fuzz_slice_data
corpus="${work}/corpus"
# Seeds: configuration bytes for a few layouts, each followed by random slice data.
n=0
for config in '\x00\x00\x00\x00\x00\x00' '\x1a\x3f\x27\xff\x7f\x3e' '\x25\x11\x47\x4a\x40\xc5' \
              '\xf0\xff\x0f\xff\xf0\xff' '\x0c\x2f\x1c\x3f\x5f\x6d'; do
  n=$((n + 1))
  { printf "${config}"; head -c 300 /dev/urandom; } > "${corpus}/seed-${n}"
done
fuzz_run "${build}/bin/fuzz_slice_data" "${FUZZ_SECONDS}" -max_len=4096 "${corpus}"
