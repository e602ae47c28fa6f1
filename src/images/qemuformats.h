#pragma once
// Disk image formats with an allocation of their own, which QEMU's block layer
// serves for us (see qemuexport.h): told by their content, never by name.

#include <QByteArray>
#include <QString>

#include "images/diskimage.h"

// Whether the first bytes of a file (`head`, up to 512) are the header of a
// format only QEMU reads for us: qcow, qcow2, QED, VHDX, Parallels, Bochs,
// sparse VMDK, dynamic VHD. Fills `image` (format, problem, qemuDriver,
// qemuReadOnly) when they are.
bool qemuFormatAt(const QString& hostPath, const unsigned char* head, qint64 length, qint64 fileSize, DiskImage& image);

// A VDI whose blocks are not plain sectors: dynamic (QEMU's), or a VirtualBox
// snapshot, which QEMU refuses and which names its parent only by UUID; the
// parent is looked for beside it and one folder up.
DiskImage qemuVdi(const QString& hostPath, const unsigned char* header);

// A VMDK descriptor that is not one flat file, by its createType.
DiskImage qemuVmdk(const QString& createType);
