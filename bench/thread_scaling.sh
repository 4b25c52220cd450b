#!/usr/bin/env bash
# Speed-up of hevc-decode on its worker pool over decoding on the calling
# thread, on 1080p x265 wavefront streams.
#
#   thread_scaling.sh [DECODER]
#
# Makes one 1080p source with detail and motion (a Mandelbrot zoom blended with
# testsrc2, plus light temporal noise), encodes it with x265 at the presets
# veryfast and medium (WPP on), checks that every thread count decodes to the
# same bytes as -t 0, then times -t 0, 1, 2, 4 and 8, RUNS runs each,
# interleaved so that load from other processes hits every count alike. Prints
# the median frames per second and the speed-up over -t 0; the target is 4x at
# 8 threads.
#
# Environment: FRAMES (default 90), RUNS (default 3), PRESETS (default
# "veryfast medium"), THREADS (default "0 1 2 4 8"), VORLAN_BENCH_DIR (keep the
# streams there; default a temporary directory that is removed at the end).
set -euo pipefail
source "$(dirname "$0")/stream_source.sh"

decoder=${1:-$(dirname "$0")/../build/bin/hevc-decode}
frames=${FRAMES:-90}
runs=${RUNS:-3}
presets=${PRESETS:-veryfast medium}
thread_counts=${THREADS:-0 1 2 4 8}
size=1920x1080
target=4.0

[[ -x "${decoder}" ]] || { echo "no decoder at ${decoder}; build the hevc-decode target first" >&2; exit 2; }
bench_work_dir

source_yuv="${work}/source-${frames}.yuv"
bench_source_yuv "${source_yuv}" "${frames}" "${size}"

status=0
for preset in ${presets}; do
  stream="${work}/${preset}-${frames}.h265"
  if [[ ! -s "${stream}" ]]; then
    echo "encoding ${preset}"
    bench_x265_stream "${source_yuv}" "${size}" "${frames}" "${preset}" "${stream}"
  fi

  expected=$("${decoder}" -q -t 0 -o /dev/stdout "${stream}" | md5sum | cut -d' ' -f1)
  for threads in ${thread_counts}; do
    got=$("${decoder}" -q -t "${threads}" -o /dev/stdout "${stream}" | md5sum | cut -d' ' -f1)
    if [[ "${got}" != "${expected}" ]]; then
      echo "${preset}: -t ${threads} decodes to other bytes than -t 0" >&2
      status=1
    fi
  done

  declare -A ns=()
  for (( run = 0; run < runs; run++ )); do
    for threads in ${thread_counts}; do
      ns[${threads}]+="$(nanoseconds_of "${decoder}" -q -t "${threads}" "${stream}") "
    done
  done

  printf '\n%-9s %8s %10s %9s\n' "${preset}" threads fps speed-up
  base=""
  for threads in ${thread_counts}; do
    median_ns=$(tr ' ' '\n' <<<"${ns[${threads}]}" | grep . | median)
    fps=$(awk -v f="${frames}" -v n="${median_ns}" 'BEGIN { printf "%.1f", f / (n / 1e9) }')
    [[ -n "${base}" ]] || base=${median_ns}
    speedup=$(awk -v b="${base}" -v n="${median_ns}" 'BEGIN { printf "%.2f", b / n }')
    note=""
    if [[ "${threads}" == 8 ]]; then
      note=$(awk -v s="${speedup}" -v t="${target}" 'BEGIN { print (s >= t) ? "target met" : "target missed" }')
    fi
    printf '%-9s %8s %10s %8sx %s\n' "" "${threads}" "${fps}" "${speedup}" "${note}"
  done
  unset ns
done
echo "(median of ${runs} runs, ${frames} frames of ${size}; speed-up over -t 0; target ${target}x at -t 8)"
exit "${status}"
