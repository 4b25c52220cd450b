#!/usr/bin/env bash
# The policy layer's parsers of outside input under libFuzzer with ASan+UBSan:
# URLs and host names, Set-Cookie lines and Web Storage files, ten seconds each.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/ci/fuzzing.sh
fuzz_configure build-fuzz-policy -DVORLAN_WERROR=ON
fuzzers=(policy_url_fuzzer policy_cookie_line_fuzzer policy_storage_file_fuzzer)
cmake --build build-fuzz-policy --target "${fuzzers[@]}"

seeds=build-fuzz-policy/policy-seeds
mkdir -p "${seeds}/url" "${seeds}/cookie" "${seeds}/storage"
domain="$(head -n 1 config/service-domains.txt)"
printf 'https://www.%s:8443/a?b#c' "${domain}" >"${seeds}/url/1"
printf 'filesystem:http://evil%s/temporary/x' "${domain}" >"${seeds}/url/2"
printf 'www.%s.\n%s' "${domain}" "${domain}" >"${seeds}/url/3"
printf 'http://user@[::1]:80/../x' >"${seeds}/url/4"
printf 'a=1; Domain=.%s; Path=/a; Expires=Wed, 31-Dec-2025 23:59:59 GMT; Secure; HttpOnly' "${domain}" \
  >"${seeds}/cookie/1"
printf 'b=2; Max-Age=60' >"${seeds}/cookie/2"
printf 'VORLANDS\001\000\000\000\001\000\000\000\001\000\000\000k\001\000\000\000v' >"${seeds}/storage/1"

run() {
  local fuzzer=$1 corpus=$2
  local work="build-fuzz-policy/corpus-${corpus}"
  mkdir -p "${work}"
  fuzz_run "build-fuzz-policy/bin/${fuzzer}" 10 -max_len=4096 -artifact_prefix="build-fuzz-policy/${fuzzer}-" \
    "${work}" "${seeds}/${corpus}"
}
run policy_url_fuzzer url
run policy_cookie_line_fuzzer cookie
run policy_storage_file_fuzzer storage
