#pragma once
// The last folder listing of an image drive, kept until the image file
// changes, so the picker's repeated listings of one folder cost one stat.
// Both image drives use it: the one over our own view and the one QEMU serves.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include "base/drivefiles.h"

// What tells one state of a file from the next: its inode, size and
// modification time; empty when it cannot be read.
inline QByteArray fileStamp(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qint64(st.st_ino)) + ':' + QByteArray::number(qint64(st.st_size)) + ':'
           + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

class ListingCache {
public:
    // The listing of `dir`, kept or read with `read` (a Result<DosListing>()
    // call); only a listing read while `file`'s stamp was known is kept.
    template <typename Read>
    Result<DosListing> list(const QString& file, const QStringList& dir, Read&& read)
    {
        const QString key = dir.join(QLatin1Char('/')).toCaseFolded();
        const QByteArray now = fileStamp(file);
        if (!now.isEmpty() && key_ == key && stamp_ == now)
            return {listing_, Err::ok()};
        Result<DosListing> fresh = read();
        if (fresh.ok()) {
            key_ = key;
            stamp_ = now;
            listing_ = fresh.value;
        }
        return fresh;
    }
    void clear() { *this = {}; }

private:
    QString key_;
    QByteArray stamp_;
    DosListing listing_;
};
