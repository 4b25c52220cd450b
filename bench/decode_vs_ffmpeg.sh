#!/usr/bin/env bash
# Decoding speed, CPU time and memory of hevc-decode against ffmpeg on 1080p
# x265 streams.
#
#   decode_vs_ffmpeg.sh [DECODER]
#
# Makes one 1080p source with detail and motion (a Mandelbrot zoom blended with
# testsrc2, plus light temporal noise) and encodes it with x265 twice, one slice
# per picture: with wavefront rows (wpp) and without (single). Checks that
# DECODER's output at -t 0 and -t 8 equals ffmpeg's, then runs ffmpeg
# -threads 1, DECODER -t 0, DECODER -t 8 and ffmpeg -threads 8 one after the
# other, RUNS rounds. Each run records wall time, CPU time (user + system) and
# peak resident memory. The machine's speed drifts with the load of other
# processes (a single-threaded run's CPU time alone varies by half between
# rounds), so every ratio is taken within a round, between two runs made one
# right after the other (the order above puts each compared pair side by
# side), and the median of the rounds' ratios is compared with the target:
#   speed (ffmpeg wall time / ours): >= 1.15 at one thread on both streams,
#     >= 1.5 at 8 threads on wpp, >= 1.0 at 8 threads on single;
#   CPU time of DECODER -t 8 / -t 0: <= 1.3;
#   peak resident memory of DECODER -t 8 / ffmpeg -threads 8: <= 1.0.
#
# Environment: FRAMES (default 300), RUNS (default 5), PRESET (default medium),
# VORLAN_BENCH_DIR (keep the source and streams there; default a temporary
# directory that is removed at the end).
set -euo pipefail
source "$(dirname "$0")/stream_source.sh"

decoder=${1:-$(dirname "$0")/../build/bin/hevc-decode}
frames=${FRAMES:-300}
runs=${RUNS:-5}
preset=${PRESET:-medium}
size=1920x1080

[[ -x "${decoder}" ]] || { echo "no decoder at ${decoder}; build the hevc-decode target first" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
bench_work_dir

source_yuv="${work}/source-${frames}.yuv"
bench_source_yuv "${source_yuv}" "${frames}" "${size}"

# measure OUT COMMAND...: appends "wall_seconds cpu_seconds peak_kib" of one run.
measure() {
  local out=$1 start end
  shift
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "${records}/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  awk -v ns="$(( end - start ))" '{ printf "%.4f %.3f %d\n", ns / 1e9, $1 + $2, $3 }' "${records}/time.txt" >>"${out}"
}

# column FILE N: median of column N.
column() { awk -v n="$2" '{ print $n }' "$1" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# round_ratios A B N: column N of run A / that of run B, one line per round.
round_ratios() {
  paste -d' ' "${records}/run-$1.txt" "${records}/run-$2.txt" | awk -v n="$3" '{ print $n / $(n + 3) }'
}
# paired_ratio A B N: the median of those ratios.
paired_ratio() { round_ratios "$@" | median | xargs printf '%.2f'; }
# ratio_spread A B N: the lowest and the highest of them.
ratio_spread() { round_ratios "$@" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }
verdict() { awk -v r="$1" -v t="$2" -v op="$3" 'BEGIN { ok = (op == ">=") ? r >= t : r <= t; print ok ? "met" : "missed" }'; }

status=0
summary=()
for kind in wpp single; do
  stream="${work}/${preset}-${kind}-${frames}.h265"
  if [[ ! -s "${stream}" ]]; then
    echo "encoding ${preset} ${kind}"
    bench_x265_stream "${source_yuv}" "${size}" "${frames}" "${preset}" "${stream}" \
      "$([[ ${kind} == wpp ]] && echo --wpp || echo --no-wpp)"
  fi
  theirs=$(ffmpeg -nostdin -v error -i "${stream}" -f rawvideo -pix_fmt yuv420p - | md5sum | cut -d' ' -f1)
  same=1
  for threads in 0 8; do
    ours=$("${decoder}" -q -t "${threads}" -o /dev/stdout "${stream}" | md5sum | cut -d' ' -f1)
    [[ "${ours}" == "${theirs}" ]] || same=0
  done
  if (( ! same )); then
    echo "${kind}: hevc-decode's output differs from ffmpeg's; not timed" >&2
    status=1
    continue
  fi

  rm -f "${records}"/run-*.txt
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  for (( run = 0; run < runs; run++ )); do
    measure "${records}/run-ffmpeg-1.txt" ffmpeg -nostdin -v error -threads 1 -i "${stream}" -f null -
    measure "${records}/run-ours-0.txt" "${decoder}" -q -t 0 "${stream}"
    measure "${records}/run-ours-8.txt" "${decoder}" -q -t 8 "${stream}"
    measure "${records}/run-ffmpeg-8.txt" ffmpeg -nostdin -v error -threads 8 -i "${stream}" -f null -
  done

  printf '\n%s (%s, median of %d runs, %d frames of %s, load average %s before, %s after)\n' "${kind}" \
    "${preset}" "${runs}" "${frames}" "${size}" "${load_before}" "$(cut -d' ' -f1 /proc/loadavg)"
  printf '%-16s %8s %8s %8s %10s\n' decoder "wall s" fps "cpu s" "peak MiB"
  for run in ours-0 ffmpeg-1 ours-8 ffmpeg-8; do
    f="${records}/run-${run}.txt"
    wall=$(column "${f}" 1)
    printf '%-16s %8.3f %8.1f %8.2f %10.1f\n' "${run}" "${wall}" "$(ratio "${frames}" "${wall}")" \
      "$(column "${f}" 2)" "$(awk -v k="$(column "${f}" 3)" 'BEGIN { print k / 1024 }')"
  done

  one=$(paired_ratio ffmpeg-1 ours-0 1)
  eight=$(paired_ratio ffmpeg-8 ours-8 1)
  eight_target=$([[ ${kind} == wpp ]] && echo 1.50 || echo 1.00)
  cpu=$(paired_ratio ours-8 ours-0 2)
  rss=$(paired_ratio ours-8 ffmpeg-8 3)
  printf 'ratios of the rounds, lowest-highest: ffmpeg/ours 1 thread %s, 8 threads %s; cpu ours -t 8/-t 0 %s\n' \
    "$(ratio_spread ffmpeg-1 ours-0 1)" "$(ratio_spread ffmpeg-8 ours-8 1)" "$(ratio_spread ours-8 ours-0 2)"
  summary+=("$(printf '%-7s %-34s %6s %8s %s' "${kind}" "ffmpeg / ours, 1 thread" "${one}" ">= 1.15" "$(verdict "${one}" 1.15 '>=')")")
  summary+=("$(printf '%-7s %-34s %6s %8s %s' "${kind}" "ffmpeg / ours, 8 threads" "${eight}" ">= ${eight_target}" "$(verdict "${eight}" "${eight_target}" '>=')")")
  summary+=("$(printf '%-7s %-34s %6s %8s %s' "${kind}" "cpu time, ours -t 8 / -t 0" "${cpu}" "<= 1.3" "$(verdict "${cpu}" 1.3 '<=')")")
  summary+=("$(printf '%-7s %-34s %6s %8s %s' "${kind}" "peak memory, ours -t 8 / ffmpeg 8" "${rss}" "<= 1.0" "$(verdict "${rss}" 1.0 '<=')")")
done

printf '\n%-7s %-34s %6s %8s %s\n' stream measure ratio target verdict
printf '%s\n' "${summary[@]}"
exit "${status}"
