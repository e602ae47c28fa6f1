#pragma once
// The FAT file system inside a disk image: listed and read through mtools,
// written by FatWriter over the volume's sectors. Paths are the names below the
// volume's root, matched case-insensitively, as DOS does.

#include <QByteArray>
#include <QStringList>
#include "images/diskimage.h"
#include "images/listingcache.h"
#include "base/drivefiles.h"
#include "images/mtools.h"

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

    // Write only while no one else has the disk (70 with who has it otherwise)
    // and only into a FAT that passes FatWriter's checks (75, Why::FatDamaged).
    // A folder or a read-only file is neither replaced nor removed (75); a
    // replaced file keeps its names and attributes; a new one is named in
    // upper-case 8.3. The image is synced before either returns.
    Err replaceFile(const QStringList& names, const QByteArray& bytes) override;
    Err remove(const QStringList& names) override;

    // Temporary names an older version wrote; one left by a crash is removed on
    // the next write to its folder.
    static bool isTemporaryName(const QString& name);

private:
    struct Entry {
        bool found = false;
        bool folder = false;
        QString name;  // as on disk
    };
    Result<DosListing> readListing(const QStringList& dir) const;
    static Entry find(const DosListing& listing, const QString& name);
    // Runs one write of FatWriter with the disk locked and checked free.
    template <typename Write>
    Err write(Write&& step);
    QStringList lockPaths() const;

    QString imagePath_;
    DiskImage image_;
    Mtools tools_;

    mutable ListingCache cache_;
};
