#!/usr/bin/env bash
# A decoder for run.sh that decodes every stream with the full kernel table and
# again with the table capped at each lower level (SSE4.1, portable), and fails
# unless all outputs are identical:
#
#   VORLAN_DECODER=build/bin/hevc-decode run.sh every_kernel_table.sh
#
# The full table's output is the one left at -o, so run.sh goes on to compare it
# with ffmpeg's as usual.
set -uo pipefail

decoder=${VORLAN_DECODER:?VORLAN_DECODER names the decoder to run}
args=("$@")
output=""
for (( i = 0; i + 1 < ${#args[@]}; i++ )); do
  [[ "${args[i]}" == -o ]] && { output=${args[i + 1]}; output_at=$(( i + 1 )); }
done
[[ -n "${output}" ]] || { echo "every_kernel_table.sh: needs -o OUTPUT" >&2; exit 2; }

env -u VORLAN_HEVC_PORTABLE_KERNELS -u VORLAN_HEVC_KERNELS "${decoder}" "${args[@]}" || exit
for level in sse4.1 portable; do
  args[output_at]="${output}.${level}"
  env -u VORLAN_HEVC_PORTABLE_KERNELS VORLAN_HEVC_KERNELS="${level}" "${decoder}" "${args[@]}" ||
    { echo "${level} kernel table: decoding failed" >&2; exit 1; }
  if ! cmp -s "${output}" "${output}.${level}"; then
    echo "the full and the ${level} kernel table decode differently: $(cmp "${output}" "${output}.${level}" 2>&1 | head -1)" >&2
    exit 1
  fi
  rm -f "${output}.${level}"
done
