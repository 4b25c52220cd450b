# shellcheck shell=bash
# Functions of the decoding benchmarks: where the streams live, the 1080p
# source, the x265 streams and the timing of one run; sourced by the scripts.

# bench_work_dir: sets work to VORLAN_BENCH_DIR (made if missing), else to a
# temporary directory that is removed at exit; work holds the source and the
# streams. Sets records to a temporary directory of this run's own, removed at
# exit, for what the runs record: VORLAN_BENCH_DIR may be shared by several
# benchmarks running at once, whose records must not mix.
bench_work_dir() {
  records=$(mktemp -d /tmp/vorlan-bench-records-XXXXXX)
  if [[ -n "${VORLAN_BENCH_DIR:-}" ]]; then
    work=${VORLAN_BENCH_DIR}
    mkdir -p "${work}"
    trap 'rm -rf "${records}"' EXIT
  else
    work=$(mktemp -d /tmp/vorlan-bench-XXXXXX)
    trap 'rm -rf "${work}" "${records}"' EXIT
  fi
}

# bench_source_yuv YUV FRAMES SIZE: renders a source with detail and motion (a
# Mandelbrot zoom blended with testsrc2, plus light temporal noise) unless YUV
# already holds one.
bench_source_yuv() {
  local yuv=$1 frames=$2 size=$3
  [[ ! -s "${yuv}" ]] || return 0
  echo "rendering ${frames} frames of ${size}"
  ffmpeg -nostdin -v error \
    -f lavfi -i "mandelbrot=size=${size}:rate=30" \
    -f lavfi -i "testsrc2=size=${size}:rate=30" \
    -filter_complex "[0][1]blend=all_mode=average,noise=alls=6:allf=t" \
    -frames:v "${frames}" -pix_fmt yuv420p -f rawvideo -y "${yuv}"
}

# bench_x265_stream YUV SIZE FRAMES PRESET OUT [WPP]: a stream of the source,
# one slice per picture, with wavefront rows unless WPP is --no-wpp.
bench_x265_stream() {
  x265 --input "$1" --input-res "$2" --fps 30 --frames "$3" \
    --preset "$4" "${6:---wpp}" --log-level error --no-progress -o "$5"
}

# nanoseconds_of COMMAND...: wall-clock nanoseconds of one run, process start
# included.
nanoseconds_of() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  echo "$(( end - start ))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
