#!/usr/bin/env bash
# Builds every libFuzzer target with clang (-DCORVANE_FUZZ=ON, AddressSanitizer and UBSan) in
# build-fuzz/ and runs each one for SECONDS (default 60) from its seed corpus in fuzz/, or
# until it has run RUNS inputs when that comes first (SECONDS 0: no time limit). New inputs go
# to build-fuzz/fuzz-work/<target>/, crashes to build-fuzz/fuzz-crashes/. Prints the
# executions of each target, their rate and the peak resident memory, and fails when any target
# crashed.
#   scripts/fuzz.sh [SECONDS [RUNS [TARGET...]]]     e.g. scripts/fuzz.sh 0 1000000
# TARGETs (names as in build-fuzz/fuzz/targets.txt) run only those, in the order given;
# FUZZ_JOBS=N runs N targets at a time (default 1), each on one core: start the slowest first.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
max_runs="${2:--1}"
jobs_at_once="${FUZZ_JOBS:-1}"
usage="usage: [FUZZ_JOBS=N] scripts/fuzz.sh [SECONDS [RUNS [TARGET...]]]"
for n in "$seconds" "${max_runs#-}" "$jobs_at_once"; do
  case "$n" in '' | *[!0-9]*) echo "$usage" >&2; exit 2 ;; esac
done
[ "$jobs_at_once" -gt 0 ] || { echo "$usage" >&2; exit 2; }
chosen=("${@:3}")
[ "$seconds" -gt 0 ] || [ "$max_runs" -gt 0 ] || { echo "give SECONDS or RUNS" >&2; exit 2; }

# clang with libFuzzer (Debian: clang and its runtime, scripts/packages-fuzz/fuzz.txt; the
# test command does not need them).
probe="$(mktemp -d)"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
scripts/deps.sh
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  scripts/deps.sh scripts/packages-fuzz/fuzz.txt
fi
rm -rf "$probe"

dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF >/dev/null
cmake --build "$dir" -j2 --target corvane_fuzz_all

export QT_QPA_PLATFORM=offscreen
# Memory an input leaves behind is a crash like any other; scripts/lsan.supp holds only leaks
# inside system libraries.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}"
# Undefined behaviour (a number cast out of its type's range, an overflow) is a crash as well;
# without this UBSan only prints it and the input passes.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
mkdir -p "$dir/fuzz-crashes" "$dir/fuzz-work"

# Runs one target and writes its line of figures to fuzz-work/<target>.result.
run_target() {
  local target="$1" corpus="$2" options="$3"
  # The target's own libFuzzer flags (fuzz/*/CMakeLists.txt), such as -max_len.
  local extra=()
  [ -n "$options" ] && read -ra extra <<<"$options"
  local work="$dir/fuzz-work/$target"
  mkdir -p "$work"
  local seeds=()
  [ -n "$corpus" ] && [ -d "$corpus" ] && seeds=("$corpus")
  local log="$dir/fuzz-work/$target.log"
  local status=0
  local start
  start=$(date +%s%N)
  "$dir/fuzz/$target" -max_total_time="$seconds" -runs="$max_runs" -print_final_stats=1 -timeout=25 \
    -rss_limit_mb=2048 -artifact_prefix="$dir/fuzz-crashes/$target-" "${extra[@]}" "$work" "${seeds[@]}" \
    >"$log" 2>&1 || status=$?
  local ms=$((($(date +%s%N) - start) / 1000000 + 1))
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  runs=${runs:-0}
  local peak
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
  local result=ok
  [ "$status" -eq 0 ] || result="CRASH (see $log)"
  printf '%-28s %12s %10s %10s %8s %s\n' "$target" "$runs" "$((ms / 1000))" "$((runs * 1000 / ms))" \
    "${peak:-?}" "$result" >"$dir/fuzz-work/$target.result"
}

declare -A corpus_of options_of
listed=()
while IFS='|' read -r target corpus options; do
  [ -n "$target" ] || continue
  listed+=("$target")
  corpus_of[$target]="$corpus"
  options_of[$target]="$options"
done <"$dir/fuzz/targets.txt"
if [ "${#chosen[@]}" -eq 0 ]; then
  chosen=("${listed[@]}")
fi
for target in "${chosen[@]}"; do
  [ -n "${corpus_of[$target]+set}" ] || { echo "no fuzz target $target (see $dir/fuzz/targets.txt)" >&2; exit 2; }
  rm -f "$dir/fuzz-work/$target.result"
done

for target in "${chosen[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n || true; done
  run_target "$target" "${corpus_of[$target]}" "${options_of[$target]}" &
done
wait

failed=0
printf '%-28s %12s %10s %10s %8s %s\n' target executions seconds per-second peak-MB result
for target in "${chosen[@]}"; do
  line="$(cat "$dir/fuzz-work/$target.result" 2>/dev/null || echo "$target (no result)")"
  echo "$line"
  case "$line" in *' ok') ;; *) failed=1 ;; esac
done
exit "$failed"
