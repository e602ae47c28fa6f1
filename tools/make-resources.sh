#!/usr/bin/env bash
# Rebuilds the resource generator into build-res/ and redraws resources/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${MORVANTA_RES_BUILD:-$top/build-res}"

cmake -S "$top" -B "$build" -DMORVANTA_TOOLS=ON >/dev/null
cmake --build "$build" --target morvanta-resgen -j "$(nproc)"
"$build/tools/morvanta-resgen" "$top/resources"
ls -l "$top/resources"
