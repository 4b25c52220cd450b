#!/usr/bin/env bash
# The library as people outside the tree use it: configured without tests (and
# without GoogleTest), installed with cmake --install, and the C99 example
# program built against the installed package with pkg-config (shared and
# static) and with find_package(hevc); each build decodes an x265 stream to
# ffmpeg's pictures with the picture hashes checked. The shared library
# exports the C interface alone; the static one defines nothing else outside
# the library's namespace.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d /tmp/vorlan-install-XXXXXX)
trap 'rm -rf "${work}"' EXIT
prefix="${work}/prefix"

cmake -S . -B build-install -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAN_WERROR=ON \
  -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
cmake --build build-install --target hevc hevc_shared
cmake --install build-install --prefix "${prefix}"

libdir=$(find "${prefix}" -name libhevc.so -printf '%h\n' | head -1)
test -f "${prefix}/include/hevc/hevc.h"
test -f "${libdir}/libhevc.a"
exported=$(nm -D --defined-only "${libdir}/libhevc.so" | awk '{print $3}')
if grep -v '^hevc_' <<<"${exported}"; then
  echo "libhevc.so exports names outside the C interface (above)"
  exit 1
fi
grep -q '^hevc_dec_decode$' <<<"${exported}"
# The static library keeps its internals in the library's namespace: every
# symbol it defines for other objects is the C interface's or vorlan::hevc's,
# so none can clash with a program's own names.
outside=$(nm --defined-only "${libdir}/libhevc.a" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' |
  grep -v -e '^hevc_' -e '6vorlan4hevc' || true)
if [[ -n "${outside}" ]]; then
  echo "libhevc.a defines names outside the C interface and the library's namespace:"
  echo "${outside}" | c++filt | head -20
  exit 1
fi

export PKG_CONFIG_PATH="${libdir}/pkgconfig"
example=tools/hevc_decode_example.c
# shellcheck disable=SC2046
cc -std=c99 -pedantic -Wall -Wextra -Werror "${example}" $(pkg-config --cflags --libs hevc) \
  -o "${work}/example-shared"
# The static library by name (-l:libhevc.a), with what it needs in turn.
static_libs=$(pkg-config --static --libs hevc)
# shellcheck disable=SC2046,SC2086
cc -std=c99 -pedantic -Wall -Wextra -Werror "${example}" $(pkg-config --cflags hevc) ${static_libs/-lhevc/-l:libhevc.a} \
  -o "${work}/example-static"
cmake -S tests/install -B "${work}/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="${prefix}"
cmake --build "${work}/cmake-consumer"

# A stream whose MD5 hashes ffmpeg's own decode matches (see tests/conformance).
ffmpeg -nostdin -v error -f lavfi -i mandelbrot=size=128x96:rate=25 -frames:v 8 -pix_fmt yuv420p -f rawvideo \
  -y "${work}/in.yuv"
x265 --input "${work}/in.yuv" --input-res 128x96 --fps 25 --frames 8 --log-level error --no-progress \
  --bframes 3 --wpp --ctu 16 --hash 1 -o "${work}/s.h265"
ffmpeg -nostdin -v error -i "${work}/s.h265" -f rawvideo -pix_fmt yuv420p -y "${work}/ref.yuv"
for program in "${work}/example-shared" "${work}/example-static" "${work}/cmake-consumer/hevc-decode-example"; do
  for threads in 0 4; do
    LD_LIBRARY_PATH="${libdir}" "${program}" "${work}/s.h265" "${work}/out.yuv" "${threads}"
    cmp "${work}/out.yuv" "${work}/ref.yuv"
  done
done
if ldd "${work}/example-static" | grep -q libhevc; then
  echo "example-static is linked to the shared library"
  exit 1
fi
echo "install: headers, libraries, pkg-config file and CMake package work from ${prefix}"
