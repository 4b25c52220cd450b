#!/usr/bin/env bash
# The in-loop filters' libFuzzer target (block metadata of any content) with
# clang, ASan and UBSan, for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/ci/fuzzing.sh
FUZZ_SECONDS="${FUZZ_SECONDS:-45}"
fuzz_prepare fuzz_loop_filters
# Seeds: a few pictures' worth of random metadata and samples.
for n in 1 2 3 4; do head -c $((n * 12000)) /dev/urandom >"${work}/corpus/seed-${n}"; done
fuzz_run "${build}/bin/fuzz_loop_filters" "${FUZZ_SECONDS}" -max_len=60000 "${work}/corpus"
