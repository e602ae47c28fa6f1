#pragma once
// DOS drives and file services on a POSIX host. Drive letters come from a Wine
// prefix's dosdevices folder; DOS paths are resolved inside the folder their
// drive maps to, case-insensitively, and never outside it.

#include <QChar>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "base/drivefiles.h"
#include "base/err.h"
#include "base/hostio.h"
#include "dos/drive.h"

// Why an image drive that is not ready cannot be used: 71 with the problem's words.
Err unusableImage(const DosDrive& drive);

class DosFileServices {
public:
    // Reads <winePrefix>/dosdevices. An empty prefix means $WINEPREFIX, or ~/.wine.
    // A non-empty driveC maps c: to that host path for this run, as if the
    // dosdevices entry c: linked there. Otherwise, when a mount table is given
    // (see winsearch.h), every Windows 9x disk mounted gets the next free
    // letter from c: on, in the order of their mount points; with none and no
    // entry for c:, c: stays unknown and says why. Disk images are looked for
    // later (addFoundDisks), only in a run that searches.
    // Writes on folder drives go through `io`, which must outlive the services.
    explicit DosFileServices(const QString& winePrefix = QString(), const QString& driveC = QString(),
                             const QString& mountTable = QString(), HostIo& io = HostIo::real());

    static QString defaultPrefix();

    // Whether this run looks for Windows disks (no argument, a mount table
    // given) and has not yet added the disk images found.
    bool searchesForImages() const { return searching_ && !imagesAdded_; }
    // Looks for the disk images of virtual machines holding Windows 9x in the
    // places of this user (imagesearch.h) and adds each as a drive, then the
    // images chosen in earlier runs; once a run, and only in a run that
    // searches. Blocks; the main thread only.
    void addFoundDisks();
    // Adds the images a search found (in the order given), each once: an
    // image already a drive keeps its letter. A new drive is named by the
    // machine `owners` gives its path. Counts as the run's search.
    void addFoundImages(const QStringList& images, const QHash<QString, DiskOwner>& owners = {});
    // Adds the images the user chose in an earlier run that are still there
    // (chosenimages.h), after those found.
    void addChosenImages();
    // A disk image the user chose in the window: the drive it is now, at the
    // next free letter (or the one it has). A new drive that cannot be read
    // is taken back and says why; one that can is remembered for the next runs.
    Result<QChar> addChosenImage(const QString& path);
    // The disk images that are drives, by their roots.
    QStringList mappedImages() const;

    // Makes the drive at `letter` drive C: for the rest of the run: it and
    // the drive that was C: (if any) trade letters, current folders and all,
    // so that every other drive keeps its own.
    void makeDriveC(QChar letter);
    // A DOS path of the time before makeDriveC(was), as it is named after.
    static QString afterDriveC(const QString& dosPath, QChar was);

    // Adds a host folder or disk image as a drive at the first free letter
    // from c: on (z: aside), or gives the letter it already has. An image in
    // a format QEMU serves is opened now, unless `probed` says a look into it
    // has just been made; then its view starts when the drive is first read.
    // 71 when every letter is taken.
    Result<QChar> addDrive(const QString& hostPath, DosDrive::Origin origin, bool probed = false);

    // Every drive in letter order, ready or not; z: is "/" unless an entry names it.
    const QList<DosDrive>& drives() const;
    const DosDrive* drive(QChar letter) const;  // nullptr for an unknown letter

    // DOS path -> host path. Errors: 68 unknown drive, 71 drive not ready,
    // 76 empty text, 75 a drive inside a disk image (it has no host path).
    // Components need not exist (a new file keeps its name as written).
    Result<QString> resolve(const QString& dosPath) const;

    // The full DOS form of a path ("c:\WINDOWS"), names spelled as on disk as
    // far as they exist on a folder drive (an image drive matches names itself);
    // the same errors as resolve, but any drive.
    Result<QString> dosForm(const QString& dosPath) const;

    // The DOS form of a host path inside a mapped drive ("c:\windows", root "c:\"),
    // choosing the drive whose root contains it most closely; empty if none does.
    QString dosPathOf(const QString& hostPath) const;

    // Current drive ("c:") and directory ("c:\windows", "c:\" at a root).
    QString currentDrive() const;
    QString currentDirectory() const;
    QString currentDirectoryOf(QChar letter) const;

    // Makes a directory current (drive and path). Fails for the empty text, a file,
    // a missing folder or a drive that is not ready; the current directory stays then.
    Err chdir(const QString& dosPath);

    // A folder list has no use for the files, which are most of a big folder.
    enum class Entries { All, FoldersOnly };
    Result<DosListing> list(const QString& dosDir, Entries entries = Entries::All) const;

    // The whole of a regular file. It is opened without blocking and checked on
    // the open descriptor, so a pipe or device put in a file's place can
    // neither hang the program nor feed it endless bytes (75).
    Result<QByteArray> readFile(const QString& dosPath) const;
    static Result<QByteArray> readHostFile(const QString& hostPath);

    // Replaces a file (or makes it) with `bytes`: a temporary file in the same
    // folder, synced, renamed over the target, and the folder synced, so the
    // old file survives any failure and success means it is on the disk.
    Err replaceFile(const QString& dosPath, const QByteArray& bytes);

    // Copies `from` over `to`: reads it whole, lets `accept` refuse those very
    // bytes, then replaces the target with them.
    using Accept = std::function<Err(const QByteArray&)>;
    Err copyOver(const QString& from, const QString& to, const Accept& accept = {});
    // The same, with the bytes `make` turns them into (or its refusal). A file
    // copied onto itself unchanged is left as it is.
    using Make = std::function<Result<QByteArray>(const QByteArray&)>;
    Err copyMade(const QString& from, const QString& to, const Make& make);
    // Deletes a file and syncs its folder.
    Err remove(const QString& dosPath);

private:
    DriveFiles* filesOf(QChar letter) const;
    // Gives the drive its files and puts it in letter order.
    void attach(DosDrive drive, bool probed);

    QList<DosDrive> drives_;
    QMap<QChar, std::shared_ptr<DriveFiles>> files_;
    QChar currentDrive_;
    QMap<QChar, QString> currentPaths_;  // per drive: path below the root, "" or "windows\system"
    Err noDriveC_;                       // why c: is unknown, when the search found no disk for it
    HostIo& io_;
    bool searching_ = false;
    bool imagesAdded_ = false;
};
