#!/usr/bin/env bash
# Builds the module, the stand-ins, the command-line host and the tests.
# Usage: scripts/build.sh [BUILD_DIR [extra cmake arguments...]]
# ORVE_WERROR=ON in the environment makes every compiler warning an error (CI sets it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift || true
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DORVE_WERROR="${ORVE_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
