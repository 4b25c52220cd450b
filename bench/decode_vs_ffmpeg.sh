#!/usr/bin/env bash
# Decoding speed of hevc-decode against ffmpeg on 1080p x265 streams.
#
#   decode_vs_ffmpeg.sh [DECODER]
#
# Makes one 1080p source with detail and motion (a Mandelbrot zoom blended with
# testsrc2, plus light temporal noise), encodes it with x265 at the presets
# veryfast and medium (WPP on), checks that DECODER's output (-t 0 and -t 8)
# equals ffmpeg's, then times DECODER -t 0 against ffmpeg -threads 1 and
# DECODER -t 8 against ffmpeg -threads 8, RUNS runs each, interleaved so that
# load from other processes hits both alike. Prints the median frames per
# second and the ratio against the targets: 0.8x ffmpeg single-threaded, 1.0x
# with 8 threads.
#
# Environment: FRAMES (default 120), RUNS (default 5), PRESETS (default
# "veryfast medium"), VORLAN_BENCH_DIR (keep the streams there; default a
# temporary directory that is removed at the end).
set -euo pipefail
source "$(dirname "$0")/stream_source.sh"

decoder=${1:-$(dirname "$0")/../build/bin/hevc-decode}
frames=${FRAMES:-120}
runs=${RUNS:-5}
presets=${PRESETS:-veryfast medium}
size=1920x1080

[[ -x "${decoder}" ]] || { echo "no decoder at ${decoder}; build the hevc-decode target first" >&2; exit 2; }
bench_work_dir

source_yuv="${work}/source-${frames}.yuv"
bench_source_yuv "${source_yuv}" "${frames}" "${size}"

fps_of() { awk -v f="${frames}" -v ns="$1" 'BEGIN { printf "%.1f", f / (ns / 1e9) }'; }

printf '\n%-9s %-8s %12s %12s %7s %7s\n' stream threads "hevc-decode" "ffmpeg" ratio target
status=0
for preset in ${presets}; do
  stream="${work}/${preset}-${frames}.h265"
  if [[ ! -s "${stream}" ]]; then
    bench_x265_stream "${source_yuv}" "${size}" "${frames}" "${preset}" "${stream}"
  fi
  theirs=$(ffmpeg -nostdin -v error -i "${stream}" -f rawvideo -pix_fmt yuv420p - | md5sum | cut -d' ' -f1)
  same=1
  for threads in 0 8; do
    ours=$("${decoder}" -q -t "${threads}" -o /dev/stdout "${stream}" | md5sum | cut -d' ' -f1)
    [[ "${ours}" == "${theirs}" ]] || same=0
  done
  if (( ! same )); then
    echo "${preset}: hevc-decode's output differs from ffmpeg's; not timed" >&2
    status=1
    continue
  fi

  for threads in 1 8; do
    ours_threads=$(( threads == 1 ? 0 : threads ))
    target=$([[ ${threads} == 1 ]] && echo 0.80 || echo 1.00)
    ours_ns=() theirs_ns=()
    for (( run = 0; run < runs; run++ )); do
      ours_ns+=("$(nanoseconds_of "${decoder}" -q -t "${ours_threads}" "${stream}")")
      theirs_ns+=("$(nanoseconds_of ffmpeg -nostdin -v error -threads "${threads}" -i "${stream}" -f null -)")
    done
    ours_fps=$(fps_of "$(printf '%s\n' "${ours_ns[@]}" | median)")
    theirs_fps=$(fps_of "$(printf '%s\n' "${theirs_ns[@]}" | median)")
    ratio=$(awk -v a="${ours_fps}" -v b="${theirs_fps}" 'BEGIN { printf "%.2f", a / b }')
    verdict=$(awk -v r="${ratio}" -v t="${target}" 'BEGIN { print (r >= t) ? "met" : "missed" }')
    printf '%-9s %-8s %12s %12s %7s %7s %s\n' "${preset}" "${ours_threads}/${threads}" "${ours_fps}" \
      "${theirs_fps}" "${ratio}" "${target}" "${verdict}"
  done
done
echo "(median of ${runs} runs, ${frames} frames of ${size}; threads: hevc-decode -t / ffmpeg -threads)"
exit "${status}"
