#!/usr/bin/env bash
# Prepares a demo drive map so Morvanta can be tried without a real Windows disk:
#   <prefix>/dosdevices/c: -> ../drive_c
#   <prefix>/drive_c/WINDOWS            (answer the Windows-directory prompt with C:\WINDOWS)
#   <prefix>/drive_c/SAMPLES/*.bmp      (four 320 x 400 bitmaps and one text named .bmp)
# No z: entry, so z: is the host root, as in Wine.
#
# usage: tools/demo-prefix.sh [prefix] [morvanta-samples]
#   prefix            default build/demo-prefix
#   morvanta-samples  the sample drawer; default build/morvanta-samples
# Idempotent: a rerun redraws the samples and keeps everything else, such as
# logos installed on the demo drive. It writes only inside the prefix and
# deletes nothing.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix="${1:-$top/build/demo-prefix}"
samples_tool="${2:-$top/build/morvanta-samples}"

if [ ! -x "$samples_tool" ]; then
  echo "demo-prefix: $samples_tool is missing; build the project first (./run does)." >&2
  exit 1
fi

if [ -e "$prefix/dosdevices/c:" ] && [ ! -L "$prefix/dosdevices/c:" ]; then
  echo "demo-prefix: $prefix/dosdevices/c: is not a link; left as it is." >&2
  exit 1
fi
mkdir -p "$prefix/dosdevices" "$prefix/drive_c/WINDOWS" "$prefix/drive_c/SAMPLES"
# A relative link, as Wine writes it, so the prefix may be moved.
ln -sfn ../drive_c "$prefix/dosdevices/c:"
"$samples_tool" "$prefix/drive_c/SAMPLES"
