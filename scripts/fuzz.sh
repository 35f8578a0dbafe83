#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/, clang, into build-fuzz/) and runs each
# for SECONDS (default 20) on a copy of its seed corpus, one after the other.
# Exits non-zero on any crash, leak, hang or sanitizer report and names the
# input that shows it. The build prints its time.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]     e.g. scripts/fuzz.sh 600 multipart
set -euo pipefail

seconds=${1:-20}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
source "$root/scripts/timed.sh"

cmake -S "$root" -B "$build" -G Ninja -DZIRA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
timed "fuzzing build" cmake --build "$build" -j2

if [ $# -eq 0 ]; then
  set -- $(cd "$root/fuzz/corpus" && ls)
fi

failed=0
for harness in "$@"; do
  work=$build/runs/$harness
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  cp "$root/fuzz/corpus/$harness/"* "$work/corpus/"
  echo "== $harness: ${seconds}s"
  # -timeout: one input running longer is a hang. Every input here runs in
  # milliseconds, so a minute leaves room for the sanitizer runtime's own
  # pauses on a loaded machine and still catches a loop that never ends. The
  # outer timeout only guards against libFuzzer itself not ending.
  if timeout --kill-after=30 $((seconds + 120)) "$build/fuzz/fuzz_$harness" \
      -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/findings/" "$work/corpus" >"$work/log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -n 1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$work/log" || true
    echo "corpus files: $(ls "$work/corpus" | wc -l)"
  else
    failed=1
    tail -n 40 "$work/log"
    for finding in "$work/findings/"*; do
      [ -e "$finding" ] && echo "REPRODUCER: $finding (run: $build/fuzz/fuzz_$harness $finding)"
    done
    echo "FAILED: $harness (log: $work/log)"
  fi
done
exit $failed
