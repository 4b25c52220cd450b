#!/usr/bin/env bash
# Fuzzes the CABAC engine and residual coding for a bounded time, seeded with
# slice data of real x265 streams and with random bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/ci/fuzzing.sh
FUZZ_SECONDS="${FUZZ_SECONDS:-45}"
fuzz_prepare fuzz_cabac_residual
corpus="${work}/corpus"
fuzz_source_yuv mandelbrot 3 "${work}/in.yuv"
n=0
for options in "--ctu 16 --min-cu-size 8" "--ctu 32 --signhide --tskip" "--ctu 64 --lossless"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  fuzz_x265_seed "${work}/in.yuv" "${work}/seed.h265" ${options}
  # Whole streams and their tails: slice data lies after the headers.
  cp "${work}/seed.h265" "${corpus}/stream-${n}"
  tail -c 400 "${work}/seed.h265" > "${corpus}/tail-${n}"
done
for i in 1 2 3 4; do
  head -c 256 /dev/urandom > "${corpus}/random-${i}"
done

fuzz_run "${build}/bin/fuzz_cabac_residual" "${FUZZ_SECONDS}" "${corpus}"
