#pragma once
// Disk images in formats with an allocation of their own (qcow2, dynamic VDI
// and VHD, sparse VMDK, VHDX ...) as drives: QEMU's qemu-storage-daemon shows
// the virtual disk as a raw file over FUSE at a private mount point, and the
// raw-image road (FatImage) works on that file. The daemon is our child and
// never outlives us: it gets SIGTERM when we end, however we end.
//
// A read-only, shared export serves browsing; a writable one lives for the
// span of one write only, so QEMU's own lock rules decide whether a write may
// happen, and the browsing one is started afresh afterwards (its caches would
// show the old file).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "images/diskimage.h"
#include "images/listingcache.h"
#include "base/drivefiles.h"
#include "base/err.h"

class FatImage;
class QProcess;

// Where the engine's pieces are. Tests take one away to see what a user
// without it is told.
struct QemuEngine {
    QString fuseDevice = QStringLiteral("/dev/fuse");
    QString daemon = QStringLiteral("qemu-storage-daemon");
    QString fusermount = QStringLiteral("fusermount3");
    enum class User { AsRun, Root, NotRoot } user = User::AsRun;
    int idleMs = 20000;  // how long a browsing view stays up unused

    static const QemuEngine& current();
    static void set(const QemuEngine& engine);  // tests; QemuEngine{} restores the real one

    bool root() const;
    // The daemon's and fusermount3's full paths; empty when not installed.
    QString daemonProgram() const;
    QString fusermountProgram() const;

    // What is missing for a user to mount an export, or nothing: {part, shown
    // name, system reason}, part being one of the names below.
    QStringList missing() const;
    static constexpr const char* FusePart = "fuse";
    static constexpr const char* FusermountPart = "fusermount3";
    static constexpr const char* DaemonPart = "qemu-storage-daemon";
};

// One running daemon and the raw file it shows.
class QemuExport {
public:
    // Starts the daemon on the image with QEMU's driver for its format and waits
    // until the raw view is mounted. Errors: 70 (DiskInUse) when QEMU finds the
    // image locked by another program; 71 (ImageEngineFailed, with QEMU's words).
    // Nothing starts for an image that names a file outside its folder tree
    // (and `allowedFolders`, with those the records register), or anything
    // that is no regular file: 71 (Why::ImageNamesOutside). QEMU gets the
    // chain node by node, so it opens no name of the image's by itself.
    // The main thread, or a thread within a ShortLived's scope.
    static Result<std::unique_ptr<QemuExport>> start(const QString& imagePath, const QString& driver, bool writable,
                                                     const QStringList& allowedFolders = {});

    // While one lives, this thread may start daemons too: it promises that
    // every one it starts is stopped before the scope ends (a look into an
    // image on a worker). The death signal goes with the thread that started
    // the child, so a daemon outliving its thread would be stopped with it.
    class ShortLived {
    public:
        ShortLived();
        ~ShortLived();
        ShortLived(const ShortLived&) = delete;
        ShortLived& operator=(const ShortLived&) = delete;
    };

    ~QemuExport();
    QemuExport(const QemuExport&) = delete;
    QemuExport& operator=(const QemuExport&) = delete;

    QString path() const { return mount_; }
    qint64 pid() const;
    bool running() const;  // false once the daemon died or its mount is dead

    // SIGTERM, then waits for it to end; a mount left by a daemon that died is
    // cleared. An error when it did not end by itself with status 0, since
    // writes it still held may be missing from the image then.
    Err stop();

    // Where the mount points are: $XDG_RUNTIME_DIR/morvanta, else a folder of
    // this user's with mode 0700 in the temporary folder; empty if none can be made.
    static QString privateFolder();
    // Mount points under the private folder left by a run that ended without
    // its daemon cleaning up (a killed daemon leaves a dead mount): unmounted
    // and removed, with the daemon if it somehow still runs. Done once, before
    // this process starts its first view.
    static void clearLeftovers();

private:
    struct Drain;
    QemuExport();
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<Drain> stderr_;  // the daemon's words, read as they come
    QString mount_;
    QString pidFile_;
    bool stopped_ = false;
};

// A drive inside an image that QEMU serves.
class QemuImage : public DriveFiles {
public:
    // imagePath: the file the user named; image: what probeDiskImage found (qemuDriver set).
    QemuImage(const QString& imagePath, const DiskImage& image);
    ~QemuImage() override;

    // Mounts the browsing view and looks for the FAT volume in it, as in a raw
    // image: the error says why there is no drive (ImageNoFat, ImageEngineFailed).
    Err open();

    bool isFolder(const QStringList& names) const override { return list(names, false).ok(); }
    Result<DosListing> list(const QStringList& dir, bool foldersOnly) const override;
    Result<QByteArray> readFile(const QStringList& names) const override;
    // Refused with 70 for a kind QEMU only reads, or while another program
    // (a virtual machine) has the image; done only once it is in the image file.
    Err replaceFile(const QStringList& names, const QByteArray& bytes) override;
    Err remove(const QStringList& names) override;

private:
    Err browse() const;
    void stopBrowsing() const;
    Err write(const std::function<Err(FatImage&)>& step);

    QString imagePath_;
    DiskImage image_;
    mutable qint64 offset_ = -1;  // of the FAT volume in the raw view, once found

    mutable std::unique_ptr<QemuExport> browsing_;
    mutable std::unique_ptr<FatImage> fat_;
    mutable QByteArray browsingStamp_;  // the image file as the view was started on it
    mutable QTimer idle_;
    mutable ListingCache cache_;
};

// For the file services: an image that QEMU serves gets its files here, or
// says why not (the engine missing, no FAT inside). Not `served` when the
// image is none of QEMU's formats.
struct QemuDrive {
    bool served = false;
    std::shared_ptr<DriveFiles> files;  // null unless it can be used
    Why problem = Why::None;
    QStringList details;  // names for the problem's words
};
QemuDrive openQemuDrive(const QString& image);
