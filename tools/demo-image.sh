#!/usr/bin/env bash
# Makes a demo disk image, so the image road can be tried without a virtual
# machine of one's own: a 32 MiB raw disk with an MBR and one FAT16 partition
# (from sector 2048) holding
#   MSDOS.SYS           (a text one naming C:\WINDOWS, as Windows 95 writes it)
#   WINDOWS\WIN.COM     (a stand-in: with MSDOS.SYS it makes the disk one that
#                       the search for Windows disks and --list take as Windows 95;
#                       answer the Windows-directory prompt with C:\WINDOWS)
#   SAMPLES\*.BMP       (three 320 x 400 bitmaps and one text named .BMP)
# Start Morvanta with it as C:  ./run build/demo-win95.img
#
# usage: tools/demo-image.sh [image] [morvanta-samples]
#   image             default build/demo-win95.img
#   morvanta-samples  the sample drawer; default build/morvanta-samples
# An image that is already there is kept as it is, with any logo installed in
# it. Needs sfdisk (fdisk), mkfs.fat (dosfstools) and mtools.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
image="${1:-$top/build/demo-win95.img}"
samples_tool="${2:-$top/build/morvanta-samples}"

if [ -e "$image" ]; then
  exit 0
fi
if [ ! -x "$samples_tool" ]; then
  echo "demo-image: $samples_tool is missing; build the project first (./run does)." >&2
  exit 1
fi
for tool in sfdisk mkfs.fat mcopy mmd; do
  if ! PATH="$PATH:/usr/sbin:/sbin" command -v "$tool" >/dev/null; then
    echo "demo-image: $tool is missing; install fdisk, dosfstools and mtools (./run does)." >&2
    exit 1
  fi
done
export PATH="$PATH:/usr/sbin:/sbin"
# mtools with no settings of the user's, names in UTF-8.
export MTOOLSRC=/dev/null LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1

mkdir -p "$(dirname "$image")"
work=$(mktemp -d "$(dirname "$image")/.demo-image.XXXXXX")
trap 'rm -rf "$work"' EXIT
disk="$work/disk.img"
start=2048
sectors=$((32 * 2048))
truncate -s $((sectors * 512)) "$disk"
printf 'label: dos\nstart=%d, type=6, bootable\n' "$start" | sfdisk -q "$disk"
mkfs.fat -F 16 -n WIN95DEMO --offset "$start" "$disk" $(((sectors - start) / 2)) >/dev/null
part="$disk@@$((start * 512))"
mmd -i "$part" ::/WINDOWS ::/SAMPLES
printf '[Paths]\r\nWinDir=C:\\WINDOWS\r\nWinBootDir=C:\\WINDOWS\r\nHostWinBootDrv=C\r\n\r\n[Options]\r\nBootGUI=1\r\nLogo=1\r\n' >"$work/msdos.sys"
printf 'A stand-in for the demo: not a program.\r\n' >"$work/win.com"
mcopy -i "$part" "$work/msdos.sys" ::/MSDOS.SYS
mcopy -i "$part" "$work/win.com" ::/WINDOWS/WIN.COM
mkdir "$work/samples"
"$samples_tool" "$work/samples"
for f in "$work"/samples/*; do
  name=$(basename "$f" | tr '[:lower:]' '[:upper:]')
  mcopy -i "$part" "$f" "::/SAMPLES/$name"
done
# Only a whole image takes the final name.
mv "$disk" "$image"
