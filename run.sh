#!/usr/bin/env bash
# The main job: builds everything, decodes a short x265 stream with
# hevc-decode, then starts the desktop client.
set -euo pipefail
cd "$(dirname "$0")"
tests/ci/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

# --- Codec: 30 pictures of 352x288 with B-frames, decoded to cropped I420 in
# output order (build/hevc-decode-out.yuv); the summary line goes to stderr.
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 30 -pix_fmt yuv420p \
  -f rawvideo "${work}/in.yuv"
x265 --input "${work}/in.yuv" --input-res 352x288 --fps 25 --bframes 3 --log-level error --no-progress \
  -o "${work}/stream.h265"
build/bin/hevc-decode "${work}/stream.h265" -o build/hevc-decode-out.yuv

# --- Desktop client: the launcher in the stand-in runtime against the
# loopback stand-in service. With $DISPLAY it opens a window (quit from its
# File menu); without, it runs headless and saves a screenshot to
# tests/artifacts/desktop-client.png.
npm ci --no-audit --no-fund
node runtime/bin/vorlan-desktop.js --stand-in-service
