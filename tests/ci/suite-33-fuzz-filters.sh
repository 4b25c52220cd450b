#!/usr/bin/env bash
# The in-loop filters' libFuzzer target (block metadata of any content) with
# clang, ASan and UBSan, for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ_SECONDS="${FUZZ_SECONDS:-45}"
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLAN_FUZZ=ON -DVORLAN_SANITIZE=address,undefined
cmake --build "${build}" --target fuzz_loop_filters

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
mkdir -p "${work}/corpus"
# Seeds: a few pictures' worth of random metadata and samples.
for n in 1 2 3 4; do head -c $((n * 12000)) /dev/urandom >"${work}/corpus/seed-${n}"; done
"${build}/bin/fuzz_loop_filters" -max_len=60000 -max_total_time="${FUZZ_SECONDS}" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "${work}/corpus"
