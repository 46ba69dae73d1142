#!/usr/bin/env bash
# Builds everything and lists the shared folders of the built-in default world
# (kept in ./orve-root), with every extra key.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" "$top/build" >/dev/null
"$top/build/orve-webapi" --api ORVE.Core.Share --version 1 --method list \
  --params '{"additional": ["hidden", "encryption", "recyclebin", "support_snapshot", "snapshot_info", "share_quota", "is_share_moving"]}' "$@"
