#pragma once
// The FAT file system inside a disk image, listed, read and written by the
// program's own engine (FatVolume) over the volume's sectors, with no child
// process. Paths are the names below the volume's root, matched
// case-insensitively, as DOS does.

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <mutex>

#include "base/drivefiles.h"
#include "base/fd.h"
#include "base/hostio.h"
#include "images/diskimage.h"
#include "images/listingcache.h"

class FatVolume;

class FatImage : public DriveFiles {
public:
    // imagePath: the file the user named (a VMDK's descriptor); image: what was found in it.
    FatImage(const QString& imagePath, const DiskImage& image, HostIo& io = HostIo::real());
    ~FatImage() override;

    // Folders and files apart, hidden and system files included, sorted with
    // dosLess; the last listing is kept until the image changes. 76 when a
    // folder on the way is missing (or a file); 71 when the volume cannot be
    // opened (ImageUnreadable, or FatDamaged for an unsound boot sector or FAT);
    // 75 FatDamaged for a damaged folder chain.
    Result<DosListing> list(const QStringList& dir) const;
    Result<DosListing> list(const QStringList& dir, bool foldersOnly) const override;
    bool isFolder(const QStringList& names) const override { return list(names).ok(); }

    // The whole file. Errors: 53 missing, 76 a folder on the way missing, 75 a
    // folder, a file past maxFileBytes, or a chain that does not hold its size.
    Result<QByteArray> readFile(const QStringList& names) const override;

    // Write only while no one else has the disk (70 with who has it otherwise)
    // and only into a FAT that passes FatVolume's checks (75: Why::FatDamaged,
    // FatUnwritable or SectorSize), with room for the whole new file before
    // the old one is freed (61, Why::NoRoom).
    // A folder or a read-only file is neither replaced nor removed (75); a
    // replaced file keeps its names and attributes; a new one is named in
    // upper-case 8.3. The image is synced before either returns.
    Err replaceFile(const QStringList& names, const QByteArray& bytes) override;
    Err remove(const QStringList& names) override;

    // Temporary names an older version wrote; one left by a crash is removed on
    // the next write to its folder.
    static bool isTemporaryName(const QString& name);

    // The DOS code page of the volume's 8.3 names (see codepage.h).
    int codePage() const { return codePage_; }

private:
    // The engine over the image as it is now: the one loaded before while the
    // image's stamp holds, else the image opened and loaded afresh. Called
    // with lock_ held.
    Err engine() const;
    // Runs one write of FatVolume with the disk locked and checked free.
    template <typename Write>
    Err write(Write&& step);
    QStringList lockPaths() const;

    QString imagePath_;
    DiskImage image_;
    QByteArray nativePath_;  // image_.dataPath, as the system takes it
    HostIo& io_;
    int codePage_;

    // A worker thread may read a file while the windows list a folder.
    mutable std::mutex lock_;
    mutable UniqueFd fd_;
    mutable std::unique_ptr<FatVolume> engine_;
    // What told the image's state when the engine was loaded: inode, size and
    // modification time, as fileStamp has them, without making text of them.
    struct Stamp {
        bool known = false;
        qint64 inode = 0, size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    mutable Stamp engineStamp_;
    mutable ListingCache cache_;
    // The last file read, once its reader has let go of it: the next read
    // fills it again instead of new memory, which costs a page fault a page.
    mutable QByteArray spare_;
};
