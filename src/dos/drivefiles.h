#pragma once
// What a drive's files are reached through: a host folder or the FAT file
// system inside a disk image. Paths are the names below the drive's root,
// already walked by the file services; nothing above them knows which kind a
// drive is.

#include <QByteArray>
#include <QStringList>

#include "dos/err.h"

// Sort order of a listing: case-insensitive, ties broken case-sensitively so the
// order never depends on the order the entries were read in.
inline bool dosLess(const QString& a, const QString& b)
{
    const int ci = QString::compare(a, b, Qt::CaseInsensitive);
    return ci != 0 ? ci < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

struct DosListing {
    QStringList folders;  // names only, sorted case-insensitively, no hidden entries
    QStringList files;
};

class DriveFiles {
public:
    virtual ~DriveFiles() = default;

    virtual bool isFolder(const QStringList& names) const = 0;
    virtual Result<DosListing> list(const QStringList& dir, bool foldersOnly) const = 0;
    virtual Result<QByteArray> readFile(const QStringList& names) const = 0;
    virtual Err replaceFile(const QStringList& names, const QByteArray& bytes) = 0;
    virtual Err remove(const QStringList& names) = 0;
};
