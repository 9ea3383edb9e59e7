#!/usr/bin/env bash
# Builds every libFuzzer target with clang (-DCORVANE_FUZZ=ON, AddressSanitizer and UBSan) in
# build-fuzz/ and runs each one for SECONDS (default 60) from its seed corpus in fuzz/, or
# until it has run RUNS inputs when that comes first (SECONDS 0: no time limit). New inputs go
# to build-fuzz/fuzz-work/<target>/, crashes to build-fuzz/fuzz-crashes/. Prints the
# executions of each target and fails when any target crashed.
#   scripts/fuzz.sh [SECONDS [RUNS]]       e.g. scripts/fuzz.sh 0 1000000
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
max_runs="${2:--1}"
for n in "$seconds" "${max_runs#-}"; do
  case "$n" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS [RUNS]]" >&2; exit 2 ;; esac
done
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
mkdir -p "$dir/fuzz-crashes"
failed=0
printf '%-28s %12s %10s %10s %s\n' target executions seconds per-second result
while IFS='|' read -r target corpus options; do
  [ -n "$target" ] || continue
  # The target's own libFuzzer flags (fuzz/*/CMakeLists.txt), such as -max_len.
  extra=()
  [ -n "$options" ] && read -ra extra <<<"$options"
  work="$dir/fuzz-work/$target"
  mkdir -p "$work"
  seeds=()
  [ -n "$corpus" ] && [ -d "$corpus" ] && seeds=("$corpus")
  log="$dir/fuzz-work/$target.log"
  status=0
  start=$(date +%s%N)
  "$dir/fuzz/$target" -max_total_time="$seconds" -runs="$max_runs" -print_final_stats=1 -timeout=25 \
    -rss_limit_mb=2048 -artifact_prefix="$dir/fuzz-crashes/$target-" "${extra[@]}" "$work" "${seeds[@]}" \
    >"$log" 2>&1 || status=$?
  ms=$((($(date +%s%N) - start) / 1000000 + 1))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  runs=${runs:-0}
  result=ok
  if [ "$status" -ne 0 ]; then
    result="CRASH (see $log)"
    failed=1
  fi
  printf '%-28s %12s %10s %10s %s\n' "$target" "$runs" "$((ms / 1000))" "$((runs * 1000 / ms))" \
    "$result"
done <"$dir/fuzz/targets.txt"
exit "$failed"
