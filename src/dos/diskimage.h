#pragma once
// Disk images as drives: a drive whose dosdevices entry (or the program's
// argument) is a regular file is the FAT file system inside that file.

#include <QString>

// Whether a file holds a disk image by its content (a boot sector or partition
// table, or the header of a virtual disk format), usable or not; never by name.
bool looksLikeDiskImage(const QString& hostPath);
