#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for a
# bounded time on a seed corpus of x265 streams made here.
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLAN_FUZZ=ON -DVORLAN_SANITIZE=address,undefined
cmake --build "${build}" --target fuzz_parameter_sets fuzz_decoder

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
corpus="${work}/corpus"
mkdir -p "${corpus}"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 4 -pix_fmt yuv420p \
  -f rawvideo "${work}/in.yuv"
n=0
while read -r options; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  x265 --input "${work}/in.yuv" --input-res 64x64 --fps 25 --log-level error --no-progress \
    --frame-threads 1 --preset ultrafast ${options} -o "${corpus}/seed-${n}.h265"
done <<'OPTIONS'
--ctu 16 --min-cu-size 8
--ctu 64 --scaling-list default
--slices 2 --wpp --bframes 3 --ref 4
--lossless --tskip --signhide --cbqpoffs 3 --crqpoffs -2
--open-gop --keyint 2 --hrd --vbv-bufsize 500 --vbv-maxrate 500
--sao --amp --rect --weightp --temporal-layers --log2-max-poc-lsb 5
OPTIONS

# Damaged copies: parameter sets, IRAP pictures or reference pictures dropped.
for seed in "${corpus}"/seed-*.h265; do
  for types in 32-34 19-21 1; do
    ffmpeg -nostdin -v error -i "${seed}" -c copy -bsf:v "filter_units=remove_types=${types}" \
      -f hevc "${seed%.h265}-without-${types}.h265" || true
  done
done

for target in "${build}"/bin/fuzz_*; do
  echo "--- $(basename "${target}") for ${FUZZ_SECONDS} s"
  mkdir -p "${work}/$(basename "${target}")"
  "${target}" -max_total_time="${FUZZ_SECONDS}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${work}/$(basename "${target}")" "${corpus}"
done
