#pragma once
// Disk images as drives: a drive whose dosdevices entry (or the program's
// argument) is a regular file is the FAT file system inside that file.

#include <QString>
#include <QStringList>

#include "base/err.h"

// Whether a file holds a disk image by its content (a boot sector or partition
// table, or the header of a virtual disk format), usable or not; never by name.
bool looksLikeDiskImage(const QString& hostPath);

// The container around the sectors, as told by the file's content.
enum class ImageFormat { None, Raw, Vhd, Vdi, Vmdk, Qcow2, Qcow, Qed, Vhdx, Parallels, Bochs };

// Where the FAT volume of an image lies, or why there is none to use.
struct DiskImage {
    ImageFormat format = ImageFormat::None;
    QString dataPath;   // the file that holds the sectors (a flat VMDK's extent, else the image)
    qint64 offset = 0;  // byte of dataPath where the FAT boot sector is
    // Byte of dataPath the volume must not reach past: the end of its partition,
    // of the container's data area and of the file, whichever comes first.
    qint64 volumeLimit = 0;
    Why problem = Why::None;  // ImageQcow2, ImageDynamicVhd, ... when it cannot be a drive
    QString reason;           // the system's words when the file could not be read at all
    QStringList details;      // what the problem names besides the image: a file, a line, the system's words
    // Set when QEMU's block layer serves what is not plain sectors (qemuexport.h).
    QString qemuDriver;         // "qcow2", "vdi", "vpc", ...
    bool qemuReadOnly = false;  // a kind QEMU only reads
    bool qemuView = false;      // the raw file QEMU's daemon shows for an image, not a file of the user's

    bool usable() const { return problem == Why::None && format != ImageFormat::None; }
};

// Looks into a regular file: raw disk (MBR: the active FAT primary partition,
// else the first FAT one; or a superfloppy with its boot sector at byte 0),
// the same behind an HDI header, fixed VHD, fixed VDI, a VMDK descriptor with
// one flat extent in its own folder. Anything else comes back with the kind of
// problem found.
DiskImage probeDiskImage(const QString& hostPath);
