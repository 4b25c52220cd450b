#!/usr/bin/env bash
# hevc-encode (the real-time configuration of the encoder wrapper, and the
# defaults) against x265 --preset ultrafast on one core, at 352x288, 640x480 and
# 1280x720. Every run is pinned to one core with taskset; the runs of all
# encoders are interleaved, REPEATS rounds, and the table gives the median
# frames per second, its ratio to x265's, bytes per frame and luma PSNR (ffmpeg's
# psnr filter on the decoded stream, the same measure for every encoder).
#
#   bench/encoder_vs_x265.sh [BUILD_DIR]
#   CORE=3 REPEATS=5 FRAMES=30 DEFAULT_FRAMES=4 SIZES="640x480 1280x720" bench/encoder_vs_x265.sh
#   BASELINE=/path/to/older/hevc-encode bench/encoder_vs_x265.sh   # also times an older build, interleaved
#
# Needs x265, ffmpeg and taskset (Debian's x265, ffmpeg and util-linux).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
encoder="${build}/bin/hevc-encode"
core="${CORE:-2}"
repeats="${REPEATS:-3}"
frames="${FRAMES:-30}"
default_frames="${DEFAULT_FRAMES:-4}"
sizes="${SIZES:-352x288 640x480 1280x720}"
baseline="${BASELINE:-}"
for tool in x265 ffmpeg taskset; do
  command -v "$tool" >/dev/null || { echo "encoder_vs_x265: $tool is needed" >&2; exit 1; }
done
[ -x "$encoder" ] || { echo "encoder_vs_x265: build $encoder first" >&2; exit 1; }

work="$(mktemp -d /tmp/encoder-vs-x265.XXXXXX)"
trap 'rm -rf "$work"' EXIT

real_time=(--min-cb-size 8 --max-cb-size 16 --min-tb-size 8 --max-tb-size 16
  --TB-IntraPredMode min-residual --TB-IntraPredMode-subset DC
  --IntraPredMode-MinResidual-estimator ssd --CB-IntraPartMode fixed
  --CB-IntraPartMode-Fixed-partMode 2Nx2N --TB-Split-BruteForce-ZeroBlockPrune all)

# Columns of a run: encoder name, frame count.
configurations=("x265-ultrafast" "ours-real-time" "ours-defaults")
[ -n "$baseline" ] && configurations+=("baseline-real-time" "baseline-defaults")

frames_of() { case "$1" in *defaults) echo "$default_frames" ;; *) echo "$frames" ;; esac; }

now() { date +%s.%N; }

# run CONFIG SIZE INPUT OUTPUT: encodes on the pinned core; prints the seconds.
run() {
  local config="$1" size="$2" input="$3" output="$4" n
  n="$(frames_of "$config")"
  local binary="$encoder"
  case "$config" in baseline-*) binary="$baseline" ;; esac
  local start end
  start="$(now)"
  case "$config" in
    x265-ultrafast)
      taskset -c "$core" x265 --preset ultrafast --bframes 0 --no-wpp --frame-threads 1 --pools 1 \
        --input "$input" --input-res "$size" --input-csp i420 --fps 25 --frames "$n" -o "$output" \
        >/dev/null 2>&1 ;;
    *real-time)
      taskset -c "$core" "$binary" -i "$input" -s "$size" -n "$n" -o "$output" "${real_time[@]}" \
        >/dev/null 2>&1 ;;
    *defaults)
      taskset -c "$core" "$binary" -i "$input" -s "$size" -n "$n" -o "$output" >/dev/null 2>&1 ;;
  esac
  end="$(now)"
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

psnr_y() {  # STREAM SIZE INPUT FRAMES
  ffmpeg -nostdin -v info -i "$1" -f rawvideo -pix_fmt yuv420p -s "$2" -i "$3" \
    -frames:v "$4" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

for size in $sizes; do
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${size}:rate=25" -vf noise=alls=8:allf=t \
    -frames:v "$frames" -pix_fmt yuv420p -f rawvideo -y "${work}/${size}.yuv"
done

for round in $(seq "$repeats"); do
  for size in $sizes; do
    for config in "${configurations[@]}"; do
      seconds="$(run "$config" "$size" "${work}/${size}.yuv" "${work}/${size}-${config}.h265")"
      echo "$seconds" >> "${work}/${size}-${config}.times"
      echo "round $round $size $config ${seconds}s" >&2
    done
  done
done

printf "%-9s %-19s %7s %9s %8s %12s %9s\n" size encoder frames fps "x x265" bytes/frame PSNR-Y
for size in $sizes; do
  x265_fps=""
  for config in "${configurations[@]}"; do
    n="$(frames_of "$config")"
    seconds="$(median < "${work}/${size}-${config}.times")"
    fps="$(awk -v n="$n" -v s="$seconds" 'BEGIN { printf "%.2f", n / s }')"
    [ "$config" = x265-ultrafast ] && x265_fps="$fps"
    ratio="$(awk -v a="$fps" -v b="$x265_fps" 'BEGIN { printf "%.3f", a / b }')"
    stream="${work}/${size}-${config}.h265"
    bytes="$(stat -c %s "$stream")"
    printf "%-9s %-19s %7d %9s %8s %12d %9s\n" "$size" "$config" "$n" "$fps" "$ratio" $((bytes / n)) \
      "$(psnr_y "$stream" "$size" "${work}/${size}.yuv" "$n")"
  done
done
echo "core $core, $repeats interleaved rounds, median of wall-clock seconds per run"
