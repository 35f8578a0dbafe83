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
# Any report fails the run. The suppressions name only what the Firebird
# libraries keep or share internally.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
supp=$root/tests/sanitizers
stage=${1:-all}

configure() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIRA_SANITIZE="$2" -DZIRA_BENCH=OFF >/dev/null
}

address() {
  configure "$root/build-asan" address,undefined
  cmake --build "$root/build-asan" -j"$(nproc)"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$supp/lsan.supp \
    ctest --test-dir "$root/build-asan" -j2 --timeout 1200 -LE browser --output-on-failure
}

thread() {
  configure "$root/build-tsan" thread
  cmake --build "$root/build-tsan" -j"$(nproc)" --target test_http test_db test_session test_host test_service test_pages
  export TSAN_OPTIONS="suppressions=$supp/tsan.supp detect_deadlocks=0 halt_on_error=1"
  local tests=$root/build-tsan/tests
  (cd "$tests" &&
    ./test_http --gtest_brief=1 &&
    ./test_db --gtest_brief=1 &&
    ./test_session --gtest_brief=1 &&
    ./test_host --gtest_brief=1 &&
    ./test_pages --gtest_brief=1 --gtest_filter='FileLinkTest.*' &&
    ./test_service --gtest_brief=1 \
      --gtest_filter='LoadTest.*:ShutdownTest.*:CrashSafetyTest.*:SharedDatabaseTest.*:HardeningTest.*')
}

case $stage in
address) address ;;
thread) thread ;;
all) address && thread ;;
*) echo "usage: $0 [address|thread|all]" >&2; exit 2 ;;
esac
