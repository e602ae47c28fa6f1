#pragma once
// What a drive's files are reached through: a host folder or the FAT file
// system inside a disk image. Paths are the names below the drive's root,
// already walked by the file services; nothing above them knows which kind a
// drive is.

#include <QByteArray>
#include <QStringList>

#include "base/err.h"

// Sort order of a listing: case-insensitive, ties broken case-sensitively so the
// order never depends on the order the entries were read in.
inline bool dosLess(const QString& a, const QString& b)
{
    const int ci = QString::compare(a, b, Qt::CaseInsensitive);
    return ci != 0 ? ci < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// The most a whole file read from any drive may hold; a logo is 129 KB, so a
// bigger file is no logo and is not read at all.
constexpr qint64 maxFileBytes = qint64(256) << 20;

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
