#pragma once
// One letter of the drive map: what it maps to, and whether it can be used.

#include <QChar>
#include <QString>
#include <QStringList>

#include "base/err.h"

// The virtual machine a disk belongs to, by its emulator's record.
struct DiskOwner {
    QString machine;   // "Win95", as the emulator names it
    QString emulator;  // "VirtualBox"
};

struct DosDrive {
    enum class Kind { Folder, Image };

    QChar letter;        // lower case, 'a'..'z'
    QString root;        // host folder the drive maps to, or the disk image file
                         // (absolute, links resolved when possible)
    bool ready = false;  // a folder, or an image with a FAT file system to use
    Kind kind = Kind::Folder;
    Why problem = Why::None;   // why an image is not ready (ImageQcow2, ...)
    QStringList details = {};  // names for the problem's words (see err.h)
    // Where the mapping comes from: a dosdevices entry, the program's argument
    // (c: only), the search for Windows disks (mounted or disk images), or a
    // disk image the user chose in the window.
    enum class Origin { Dosdevices, Argument, Found, Chosen };
    Origin origin = Origin::Dosdevices;

    // For an image the search found: the machine it belongs to, when a record names it.
    DiskOwner owner = {};

    // What the drive list shows: "c: [/home/me/.wine/drive_c]", "c: [win95.img]",
    // "c: [Win95 (VirtualBox): Win95.vdi]".
    QString description() const;
};
