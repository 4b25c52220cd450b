#!/usr/bin/env bash
# Fuzzes the CABAC engine and residual coding for a bounded time, seeded with
# slice data of real x265 streams and with random bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ_SECONDS="${FUZZ_SECONDS:-45}"
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLAN_FUZZ=ON -DVORLAN_SANITIZE=address,undefined
cmake --build "${build}" --target fuzz_cabac_residual

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
corpus="${work}/corpus"
mkdir -p "${corpus}"
ffmpeg -nostdin -v error -f lavfi -i mandelbrot=size=64x64:rate=25 -frames:v 3 -pix_fmt yuv420p \
  -f rawvideo "${work}/in.yuv"
n=0
for options in "--ctu 16 --min-cu-size 8" "--ctu 32 --signhide --tskip" "--ctu 64 --lossless"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  x265 --input "${work}/in.yuv" --input-res 64x64 --fps 25 --log-level error --no-progress \
    --frame-threads 1 --preset ultrafast ${options} -o "${work}/seed.h265"
  # Whole streams and their tails: slice data lies after the headers.
  cp "${work}/seed.h265" "${corpus}/stream-${n}"
  tail -c 400 "${work}/seed.h265" > "${corpus}/tail-${n}"
done
for i in 1 2 3 4; do
  head -c 256 /dev/urandom > "${corpus}/random-${i}"
done

"${build}/bin/fuzz_cabac_residual" -max_total_time="${FUZZ_SECONDS}" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "${corpus}"
