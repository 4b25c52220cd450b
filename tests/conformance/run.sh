#!/usr/bin/env bash
# Decodes every stream of the conformance matrix and compares it bit for bit.
#
#   run.sh DECODER [MATRIX]
#
# For each matrix line: ffmpeg renders the lavfi source, x265 encodes it with
# the line's options and a decoded picture hash SEI, DECODER --check-hash must
# succeed, and DECODER's output must equal ffmpeg's decode of the same stream
# byte for byte, unless ffmpeg reports that its own decode fails the stream's
# MD5 hashes. VORLAN_CONFORMANCE=full adds the "full" tier, =large the "full"
# and "large" tiers; a regular expression in VORLAN_CONFORMANCE_FILTER selects
# lines by name.
set -uo pipefail

decoder=${1:?usage: run.sh DECODER [MATRIX]}
matrix=${2:-$(dirname "$0")/matrix.txt}
tier=${VORLAN_CONFORMANCE:-ci}
filter=${VORLAN_CONFORMANCE_FILTER:-.}
work=$(mktemp -d /tmp/vorlan-conformance-XXXXXX)
trap 'rm -rf "${work}"' EXIT

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }

# x265 3.5 now and then dies on multi-slice pictures; a stream gets three tries.
encode() {
  local dir=$1 size=$2 frames=$3 hash=$4 options=$5 try
  for try in 1 2 3; do
    # shellcheck disable=SC2086
    timeout 60 x265 --input "${dir}/in.yuv" --input-res "${size}" --fps 25 --frames "${frames}" \
      --log-level error --no-progress --frame-threads 1 --no-wpp \
      --hash "${hash}" ${options} -o "${dir}/s.h265" >>"${dir}/log" 2>&1 && return 0
  done
  return 1
}

total=0
failed=()
hash=0
start=$(date +%s)
while IFS='|' read -r line_tier name source size frames options; do
  line_tier=$(trim "${line_tier}")
  [[ -z "${line_tier}" || "${line_tier}" == \#* ]] && continue
  name=$(trim "${name}"); source=$(trim "${source}"); size=$(trim "${size}")
  frames=$(trim "${frames}"); options=$(trim "${options}")
  case "${line_tier}" in
    ci) ;;
    full) [[ "${tier}" == full || "${tier}" == large ]] || continue ;;
    *) [[ "${tier}" == large ]] || continue ;;
  esac
  [[ "${name}" =~ ${filter} ]] || continue

  # MD5 and checksum in turn; a line may pin its own kind (0: none).
  hash=$(( hash == 1 ? 3 : 1 ))
  [[ "${options}" =~ --hash\ ([0-9]) ]] && hash=${BASH_REMATCH[1]}
  check_hash=--check-hash
  (( hash == 0 )) && check_hash=""
  total=$(( total + 1 ))
  dir="${work}/${name}"
  mkdir -p "${dir}"
  problem=""
  note=""
  # A source may carry filters after a comma (e.g. testsrc2,fade=in:0:8).
  lavfi="${source%%,*}=size=${size}:rate=25"
  [[ "${source}" == *,* ]] && lavfi+=",${source#*,}"
  if ! ffmpeg -nostdin -v error -f lavfi -i "${lavfi}" -frames:v "${frames}" \
         -pix_fmt yuv420p -f rawvideo -y "${dir}/in.yuv" >"${dir}/log" 2>&1; then
    problem="ffmpeg could not render the source"
  elif ! encode "${dir}" "${size}" "${frames}" "${hash}" "${options}"; then
    problem="x265 failed"
  elif ! ffmpeg -nostdin -v error -err_detect crccheck -i "${dir}/s.h265" -f rawvideo -pix_fmt yuv420p \
           -y "${dir}/ref.yuv" >"${dir}/ffmpeg.log" 2>&1; then
    cat "${dir}/ffmpeg.log" >>"${dir}/log"
    problem="ffmpeg could not decode the stream"
  elif ! timeout 120 "${decoder}" ${check_hash} -o "${dir}/out.yuv" "${dir}/s.h265" \
           >>"${dir}/log" 2>&1; then
    problem="decoder failed or a picture hash did not match"
  elif grep -q "mismatching checksum" "${dir}/ffmpeg.log"; then
    # ffmpeg checks MD5 hashes of its own pictures: where it fails them its output
    # is no reference, and the stream's hashes alone decide.
    note=" (ffmpeg's decode fails the stream's MD5: hash check only)"
  elif ! cmp -s "${dir}/out.yuv" "${dir}/ref.yuv"; then
    problem="output differs from ffmpeg's: $(cmp "${dir}/out.yuv" "${dir}/ref.yuv" 2>&1 | head -1)"
  fi

  if [[ -n "${problem}" ]]; then
    failed+=("${name}")
    echo "FAIL ${name} (${options}, hash ${hash}): ${problem}"
    sed 's/^/    /' "${dir}/log" | head -20
  else
    echo "ok   ${name}${note}"
  fi
done <"${matrix}"

echo "${total} streams, ${#failed[@]} failed, $(( $(date +%s) - start )) s"
(( ${#failed[@]} == 0 && total > 0 ))
