#!/usr/bin/env bash
# The encoder's libFuzzer target with clang, ASan and UBSan, for a bounded
# time: fuzzed options, sizes and samples, each stream decoded back by our
# decoder to the encoder's reconstruction.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/ci/fuzzing.sh
FUZZ_SECONDS="${FUZZ_SECONDS:-45}"
fuzz_prepare fuzz_encoder
# Seeds: the default options at 16x16, and the real-time options at 40x24.
printf '\x0f\x0f\x01\x00\x1b\x00\x1a\x05' > "${work}/corpus/defaults"
printf '\x27\x17\x02\x11\xb3\x00\x1a\x00abcdefgh' > "${work}/corpus/real-time"
fuzz_run "${build}/bin/fuzz_encoder" "${FUZZ_SECONDS}" "${work}/corpus"
