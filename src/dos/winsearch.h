#pragma once
// Finding a mounted Windows 9x disk, for a run where nothing maps c:. Only the
// roots of local mounts and the Windows folder named in their MSDOS.SYS are
// read; pseudo, network and FUSE file systems are passed over by their type
// alone, since even a stat there can hang. Nothing is written.

#include <QString>
#include <QStringList>

#include "host/mountinfo.h"

// WinDir= of the [Paths] section of a text MSDOS.SYS, as written
// ("C:\WINDOWS"); empty if none.
QByteArray winDirOf(const QByteArray& msdosSys);

// Whether a folder's root holds IO.SYS or MSDOS.SYS (any case): a DOS boot disk.
bool hasDosSystemFiles(const QString& folder);

// The mount points of the Windows 9x disks in a mount table, in its order, each
// disk once however often it is mounted. A disk is one when its root holds an
// MSDOS.SYS of the text kind ([Paths] with WinDir=) whose WinDir folder holds
// WIN.COM, names compared without case.
QStringList findWindowsDisks(const QString& tablePath = QString::fromLatin1(systemMountTable));
