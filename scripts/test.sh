#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize: builds in build-asan with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit tests there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  "$top/scripts/build.sh" "$top/build-asan" -DORVE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  ctest --test-dir "$top/build-asan" -j"$(nproc)" --output-on-failure -R '^(host|platform|module)_tests\.'
else
  "$top/scripts/build.sh" "$top/build"
  ctest --test-dir "$top/build" -j"$(nproc)" --output-on-failure
fi
