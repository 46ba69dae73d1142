#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize: builds in build-asan with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit tests there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  "$top/scripts/build.sh" "$top/build-asan" -DORVE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  if [ -z "${ASAN_OPTIONS:-}" ]; then
    # Leaks are checked wherever LeakSanitizer can run (it cannot under some
    # ptrace restrictions): a short test under it tells.
    leaks=1
    if ! ASAN_OPTIONS=detect_leaks=1 "$top/build-asan/tests/host_tests" --gtest_filter='FormErrInfoTest.*' >/dev/null 2>&1; then
      leaks=0
      echo "test.sh: LeakSanitizer cannot run on this machine; leaks are not checked" >&2
    fi
    export ASAN_OPTIONS=detect_leaks=$leaks:abort_on_error=0
  fi
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  ctest --test-dir "$top/build-asan" -j"$(nproc)" --output-on-failure -R '^(host|platform|module)_tests\.'
else
  "$top/scripts/build.sh" "$top/build"
  ctest --test-dir "$top/build" -j"$(nproc)" --output-on-failure
fi
