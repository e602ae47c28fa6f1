#pragma once
// The FAT file system inside a disk image, reached through mtools. Paths are
// the names below the volume's root; mtools matches them case-insensitively,
// as DOS does. A logo is never overwritten in place: the new bytes go to a
// fresh 8.3 name in the same folder, are read back and compared, and only then
// renamed over the old entry.

#include <QByteArray>
#include <QStringList>
#include <memory>

#include "dos/diskimage.h"
#include "dos/drivefiles.h"
#include "dos/mtools.h"

class DiskWriteLock;

class FatImage : public DriveFiles {
public:
    // imagePath: the file the user named (a VMDK's descriptor); image: what was found in it.
    FatImage(const QString& imagePath, const DiskImage& image);

    // One mdir for folders and files; the last listing is kept until the image changes.
    Result<DosListing> list(const QStringList& dir) const;
    Result<DosListing> list(const QStringList& dir, bool foldersOnly) const override;
    bool isFolder(const QStringList& names) const override { return list(names).ok(); }

    // The whole file. Errors: 53 missing, 76 a folder on the way missing, 75 a folder.
    Result<QByteArray> readFile(const QStringList& names) const override;

    // Write only while no one else has the disk (70 with who has it otherwise).
    // A read-only file is neither replaced nor removed (75); a replaced file
    // keeps its hidden and system attributes; a new one is named in upper-case 8.3.
    Err replaceFile(const QStringList& names, const QByteArray& bytes) override;
    Err remove(const QStringList& names) override;

    // Temporary names this class writes; one left by a crash is removed on the
    // next write to its folder.
    static bool isTemporaryName(const QString& name);

private:
    struct Entry {
        bool found = false;
        bool folder = false;
        QString name;  // as on disk
    };
    struct Attributed {
        QString name;
        QString flags;  // "A", "SH", "R" ...
    };
    Result<DosListing> readListing(const QStringList& dir) const;
    static Entry find(const DosListing& listing, const QString& name);
    // Every entry of a folder with its attributes, in one call; 76 if it is missing.
    Result<QList<Attributed>> attributesIn(const QStringList& dir) const;
    // What a write is about to touch: the entry, its attributes and the
    // temporary files a crash left; 75 for a folder or a read-only file.
    struct Target {
        Entry entry;
        QString flags;
        QStringList stale;
        QStringList dir;                       // the folder's names
        std::shared_ptr<DiskWriteLock> lock;  // held until the write is synced
    };
    // What a write or a deletion starts with: the disk locked and checked free,
    // and the target looked up in its folder (refused if a folder or read-only).
    Result<Target> beginWrite(const QStringList& names);
    Result<Target> writeTarget(const QStringList& names) const;
    QStringList lockPaths() const;

    QString imagePath_;
    DiskImage image_;
    Mtools tools_;

    struct Cached {
        QString key;
        QByteArray stamp;
        DosListing listing;
    };
    mutable Cached cache_;
    QByteArray stamp() const;
};
