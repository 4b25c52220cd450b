#!/usr/bin/env bash
# The SEI reader's libFuzzer target with clang, ASan and UBSan, for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/ci/fuzzing.sh
FUZZ_SECONDS="${FUZZ_SECONDS:-30}"
build=build-fuzz
fuzz_configure "${build}"
cmake --build "${build}" --target fuzz_sei

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
mkdir -p "${work}/corpus"
# Seeds: a CRC and an MD5 picture hash message with 4:2:0 planes.
printf '\x02\x84\x07\x01\x12\x34\x56\x78\x9a\xbc' > "${work}/corpus/crc"
{ printf '\x02\x84\x31\x00'; head -c 48 /dev/zero; } > "${work}/corpus/md5"
fuzz_run "${build}/bin/fuzz_sei" "${FUZZ_SECONDS}" "${work}/corpus"
