#!/usr/bin/env bash
# The H.265 RTP payload parser, the RTCP key-frame request parser and the
# receive path under libFuzzer with ASan+UBSan, twenty seconds, seeded with
# payloads of every packet kind and a picture loss indication.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/ci/fuzzing.sh
fuzz_configure build-fuzz-rtc -DVORLAN_WERROR=ON
cmake --build build-fuzz-rtc --target rtc_payload_fuzzer

seeds=build-fuzz-rtc/seeds
corpus=build-fuzz-rtc/corpus
mkdir -p "${seeds}" "${corpus}"
printf '\x40\x01\x0c\x01' >"${seeds}/single"
printf '\x60\x01\x00\x02\xaa\xbb\x00\x01\xcc' >"${seeds}/aggregation"
printf '\x62\x01\x80\x40\x01\x33' >"${seeds}/first-fragment"
printf '\x62\x01\x40\x66' >"${seeds}/last-fragment"
printf '\x81\xce\x00\x02\x00\x00\x00\x0b\x00\x00\x00\x0a' >"${seeds}/picture-loss-indication"
# Two packets of one frame behind their lengths: first fragment, then last (marker).
printf '\x00\x10\x80\x7d\x00\x01\x00\x00\x0b\xb8\x00\x00\x00\x01\x62\x01\x80\x02\x01\x00\x12\xfd\x00\x02\x00\x00\x0b\xb8\x00\x00\x00\x01\x62\x01\x40\x07\x07\x07' \
  >"${seeds}/two-packets"

fuzz_run build-fuzz-rtc/bin/rtc_payload_fuzzer 20 -max_len=4096 -artifact_prefix=build-fuzz-rtc/rtc_payload_fuzzer- \
  "${corpus}" "${seeds}"
