# shellcheck shell=bash
# Functions of the fuzzing suites; sourced from the top of the checkout.

# fuzz_configure DIR [CMAKE_OPTION...]: a clang build of the libFuzzer targets
# with ASan and UBSan.
fuzz_configure() {
  local build=$1
  shift
  CC=clang CXX=clang++ cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORLAN_FUZZ=ON -DVORLAN_SANITIZE=address,undefined "$@"
}

# fuzz_prepare TARGET...: builds the targets in ${build} (build-fuzz) and makes
# a scratch directory ${work}, removed on exit, with an empty ${work}/corpus.
fuzz_prepare() {
  build=build-fuzz
  fuzz_configure "${build}"
  cmake --build "${build}" --target "$@"
  work="$(mktemp -d)"
  trap 'rm -rf "${work}"' EXIT
  mkdir -p "${work}/corpus"
}

# fuzz_run FUZZER SECONDS [LIBFUZZER_FLAG...] CORPUS...: new inputs go to the
# first corpus directory.
fuzz_run() {
  local fuzzer=$1 seconds=$2
  shift 2
  "${fuzzer}" -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$@"
}

# fuzz_source_yuv SOURCE FRAMES YUV: 64x64 4:2:0 pictures of an ffmpeg lavfi source.
fuzz_source_yuv() {
  ffmpeg -nostdin -v error -f lavfi -i "$1=size=64x64:rate=25" -frames:v "$2" -pix_fmt yuv420p \
    -f rawvideo "$3"
}

# fuzz_x265_seed YUV OUT [X265_OPTION...]: encodes a fuzz_source_yuv file.
fuzz_x265_seed() {
  local yuv=$1 out=$2
  shift 2
  x265 --input "${yuv}" --input-res 64x64 --fps 25 --log-level error --no-progress \
    --frame-threads 1 --preset ultrafast "$@" -o "${out}"
}
