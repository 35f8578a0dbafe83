#!/usr/bin/env bash
# The tests under the sanitizers, in trees of their own beside build/:
#   address  build-asan: every test program under AddressSanitizer and
#            UndefinedBehaviorSanitizer (the program the service tests start
#            included); the browser suites stay with the ordinary build
#   thread   build-tsan: the programs of the threaded parts (HTTP server,
#            session table, attachment pool, log, files.dat and telegrams in
#            the page and action tests, the real program under load) under
#            ThreadSanitizer
#
#   scripts/sanitizers.sh [address|thread|all]     (default: all)
#
# Any report fails the run. The suppressions name only what system libraries
# (Firebird's, the loader's, GLib's) keep or share internally. Building and
# testing each print their time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/timed.sh"
supp=$root/tests/sanitizers
stage=${1:-all}

# $3: build type. The address tree is built without optimisation and with
# line tables only: it compiles about four times faster, which is what lets
# the whole suite run under it within CI's time, and the reports still name
# file and line.
configure() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE="$3" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
    -DZIRA_SANITIZE="$2" -DZIRA_BENCH=OFF >/dev/null
}

# Reports go to files in a fresh folder: the programs the service tests
# start write their output into a pipe that only a failing test shows, so a
# report they print at exit would pass unseen. Any file there fails the run.
reports_folder() {
  rm -rf "$1" && mkdir -p "$1" && echo "$1"
}

no_reports() {
  local found=0 report
  for report in "$1"/*; do
    [ -e "$report" ] || continue
    found=1
    echo "=== $report" >&2
    cat "$report" >&2
  done
  return $found
}

address() {
  configure "$root/build-asan" address,undefined Debug
  timed "ASan/UBSan build" cmake --build "$root/build-asan" -j"$(nproc)"
  local reports
  reports=$(reports_folder "$root/build-asan/reports")
  local status=0
  # use_tls=0: on some builds the leak check at exit meets a dynamic TLS entry
  # with a bogus range, its tracer crashes ("Tracer caught signal 11") and no
  # check is made at all. Without TLS as a root it can report more, never
  # less; what system libraries keep only there is in the suppressions.
  timed "ASan/UBSan tests" env ASAN_OPTIONS=detect_leaks=1:log_path=$reports/asan \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan \
    LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0:use_tls=0 \
    ctest --test-dir "$root/build-asan" -j2 --timeout 1200 -LE browser --output-on-failure || status=$?
  no_reports "$reports" && return $status
}

# The runtime itself now and then fails to map its shadow memory in a
# started program ("ThreadSanitizer failed to allocate"). That is no finding
# about the program, so a test program whose only reports say so runs once
# more; any other report, or a failure without reports, stands.
tsan_run() {
  local reports=$1 status=0 file found=0
  shift
  "$@" && return 0 || status=$?
  for file in "$reports"/tsan.*; do
    [[ -e $file ]] || continue
    grep -qv -e 'ThreadSanitizer failed to allocate' -e '^$' "$file" && return $status
    found=1
  done
  ((found)) || return $status
  echo "ThreadSanitizer could not map its memory; running once more: $*" >&2
  rm -f "$reports"/tsan.*
  "$@"
}

# The threaded parts' test programs, from the folder TESTS, each report to
# REPORTS; stops at the first that fails.
thread_tests() {
  local reports=$2
  (cd "$1" &&
    tsan_run "$reports" ./test_http --gtest_brief=1 &&
    tsan_run "$reports" ./test_db --gtest_brief=1 &&
    tsan_run "$reports" ./test_session --gtest_brief=1 &&
    tsan_run "$reports" ./test_host --gtest_brief=1 &&
    tsan_run "$reports" ./test_pages --gtest_brief=1 --gtest_filter='FileLinkTest.*' &&
    tsan_run "$reports" ./test_service --gtest_brief=1 \
      --gtest_filter='LoadTest.*:ShutdownTest.*:CrashSafetyTest.*:SharedDatabaseTest.*:HardeningTest.*')
}

thread() {
  configure "$root/build-tsan" thread RelWithDebInfo
  timed "TSan build" cmake --build "$root/build-tsan" -j"$(nproc)" \
    --target test_http test_db test_session test_host test_service test_pages
  local reports
  reports=$(reports_folder "$root/build-tsan/reports")
  export TSAN_OPTIONS="suppressions=$supp/tsan.supp detect_deadlocks=0 halt_on_error=1 print_suppressions=0 log_path=$reports/tsan"
  local status=0
  timed "TSan tests" thread_tests "$root/build-tsan/tests" "$reports" || status=$?
  no_reports "$reports" && return $status
}

case $stage in
address) address ;;
thread) thread ;;
all) address && thread ;;
*) echo "usage: $0 [address|thread|all]" >&2; exit 2 ;;
esac
