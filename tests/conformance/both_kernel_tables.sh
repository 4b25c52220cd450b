#!/usr/bin/env bash
# A decoder for run.sh that decodes every stream twice, with the SSE4.1 kernel
# table and with the portable one, and fails unless both outputs are identical:
#
#   VORLAN_DECODER=build/bin/hevc-decode run.sh both_kernel_tables.sh
#
# The SSE4.1 output is the one left at -o, so run.sh goes on to compare it with
# ffmpeg's as usual.
set -uo pipefail

decoder=${VORLAN_DECODER:?VORLAN_DECODER names the decoder to run}
args=("$@")
output=""
for (( i = 0; i + 1 < ${#args[@]}; i++ )); do
  [[ "${args[i]}" == -o ]] && { output=${args[i + 1]}; portable_at=$(( i + 1 )); }
done
[[ -n "${output}" ]] || { echo "both_kernel_tables.sh: needs -o OUTPUT" >&2; exit 2; }

env -u VORLAN_HEVC_PORTABLE_KERNELS "${decoder}" "${args[@]}" || exit
args[portable_at]="${output}.portable"
VORLAN_HEVC_PORTABLE_KERNELS=1 "${decoder}" "${args[@]}" || { echo "portable kernel table: decoding failed" >&2; exit 1; }
if ! cmp -s "${output}" "${output}.portable"; then
  echo "the SSE4.1 and the portable kernel table decode differently: $(cmp "${output}" "${output}.portable" 2>&1 | head -1)" >&2
  exit 1
fi
rm -f "${output}.portable"
