#!/bin/sh
# Seeds for fuzz_fatengine: small FAT12, FAT16 and FAT32 images made by
# mkfs.fat and filled with mtools (long names, a folder, a deleted file).
#   bench/fuzz_fatengine_seeds.sh corpus/fatengine
set -eu
out=${1:?usage: $0 corpus-folder}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8
printf 'text' > "$work/a.txt"
head -c 3000 /dev/urandom > "$work/logo.bin"
fill() {
    mmd -i "$1" ::/WINDOWS ::/Long\ folder
    mcopy -i "$1" "$work/a.txt" "::/Long file name.txt"
    mcopy -i "$1" "$work/logo.bin" ::/LOGO.SYS
    mcopy -i "$1" "$work/a.txt" ::/WINDOWS/WIN.INI
    mcopy -i "$1" "$work/a.txt" ::/GONE.TXT
    mdel -i "$1" ::/GONE.TXT
    mattrib -i "$1" +h ::/WINDOWS/WIN.INI
}
mkfs.fat -C "$work/fat12.img" 64 >/dev/null
fill "$work/fat12.img"
# FAT16 needs 4,085 clusters at least: 512-byte clusters in 2.2 MB.
mkfs.fat -F 16 -s 1 -C "$work/fat16.img" 2200 >/dev/null
fill "$work/fat16.img"
# mtools refuses a FAT32 this small; the engine takes it, and the fuzzer's
# own writes fill it.
mkfs.fat -F 32 -s 1 -C "$work/fat32.img" 1024 >/dev/null 2>&1
cp "$work"/fat12.img "$work"/fat16.img "$work"/fat32.img "$out"/
