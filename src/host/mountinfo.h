#pragma once
// The kernel's table of mounts, read in one place: the search for mounted
// Windows disks, where a device is mounted, whether a daemon's view is still
// up, and which device /proc/locks names for a file.

#include <QByteArray>
#include <QList>
#include <QString>

// The kernel's table of this process's mounts.
inline constexpr char systemMountTable[] = "/proc/self/mountinfo";

struct MountEntry {
    int id = 0;          // the mount's id, as statx's stx_mnt_id gives it
    quint64 device = 0;  // major:minor of its file system (a btrfs file's st_dev is its subvolume's instead)
    QString fsRoot;      // the folder of that file system seen here ("/" for the whole disk)
    QString mountPoint;  // where it is seen, escapes decoded
    QString fsType;
};

// The entries of a mountinfo table in its order; a table that cannot be read
// gives none, and a malformed line is skipped.
QList<MountEntry> readMountTable(const QString& tablePath = QString::fromLatin1(systemMountTable));

// A field of the table as it was before the kernel escaped space, tab,
// newline and backslash as \ooo.
QByteArray unescapeMountField(const QByteArray& field);
