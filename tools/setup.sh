# Sourced by ./run and ./test: installs the Debian packages the build needs, and
# those named as arguments, and configures and builds into build/.
#   source tools/setup.sh [package...]
# With the array build_targets set, only those targets are built.
# Callers name what they need beyond the build: ./run the tools that make the
# demo image (mtools dosfstools fdisk) and QEMU's engine for
# the other image formats (qemu-system-common fuse3), ./test also qemu-utils
# and qemu-system-x86. Name at least one, or a sourcing script's own arguments
# would be taken for packages.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake g++ make qt6-base-dev libimagequant-dev qt6-translations-l10n fonts-liberation
          desktop-file-utils appstream)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# A caller that sets build_targets builds only those (./run: the program and the
# sample drawer the demo needs); otherwise everything, the tests included.
if [ -n "${build_targets+x}" ] && [ ${#build_targets[@]} -gt 0 ]; then
  cmake --build "$top/build" -j "$(nproc)" --target "${build_targets[@]}"
else
  cmake --build "$top/build" -j "$(nproc)"
fi
