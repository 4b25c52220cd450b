#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for a
# bounded time on a seed corpus of x265 streams made here.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/ci/fuzzing.sh
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
build=build-fuzz
fuzz_configure "${build}"
targets=(fuzz_parameter_sets fuzz_decoder)
cmake --build "${build}" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
corpus="${work}/corpus"
mkdir -p "${corpus}"
fuzz_source_yuv testsrc2 4 "${work}/in.yuv"
n=0
while read -r options; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  fuzz_x265_seed "${work}/in.yuv" "${corpus}/seed-${n}.h265" ${options}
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

# Only this suite's targets: the build directory also holds the other fuzz suites'.
for target in "${targets[@]}"; do
  echo "--- ${target} for ${FUZZ_SECONDS} s"
  mkdir -p "${work}/${target}"
  fuzz_run "${build}/bin/${target}" "${FUZZ_SECONDS}" "${work}/${target}" "${corpus}"
done
