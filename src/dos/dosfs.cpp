#include "dos/dosfs.h"

#include "dos/chosenimages.h"
#include "images/diskimage.h"
#include "images/fatimage.h"
#include "dos/hostfolder.h"
#include "images/qemuexport.h"
#include "dos/imagesearch.h"
#include "dos/machines/records.h"
#include "dos/winsearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Where a DOS path lands: its drive and the names below the root, spelled as
// on disk as far as they exist.
struct Located {
    const DosDrive* drive = nullptr;
    QStringList names;

    QString hostPath() const { return hostpath::join(drive->root, names.join(QLatin1Char('/'))); }
};

const DosDrive* findDrive(const QList<DosDrive>& drives, QChar letter)
{
    const QChar key = letter.toLower();
    for (const DosDrive& d : drives)
        if (d.letter == key)
            return &d;
    return nullptr;
}

}  // namespace

Err unusableImage(const DosDrive& d)
{
    return Err::because(errnum::DiskNotReady, d.problem, QStringList{QFileInfo(d.root).fileName()} + d.details,
                        QStringLiteral("Drive %1: is a disk image that cannot be used: %2").arg(d.letter).arg(d.root));
}

namespace {

Result<Located> locate(const QList<DosDrive>& drives, QChar currentDrive, const QMap<QChar, QString>& currentPaths,
                       const QString& dosPath, const Err& noDriveC)
{
    if (dosPath.isEmpty())
        return {{}, Err::of(errnum::PathNotFound, QStringLiteral("No path given"))};
    if (dosPath.contains(QChar(0)))
        return {{}, Err::of(errnum::PathNotFound, QStringLiteral("Invalid character in path"))};

    QChar letter = currentDrive;
    QStringView rest(dosPath);
    if (dosPath.size() >= 2 && dosPath.at(1) == QLatin1Char(':')) {
        const QChar c = dosPath.at(0);
        if (c.unicode() > 0x7f || !c.isLetter())
            return {{}, Err::of(errnum::DeviceUnavailable, QStringLiteral("No such drive: %1").arg(dosPath.left(2)))};
        letter = c.toLower();
        rest = rest.mid(2);
    }
    const DosDrive* d = findDrive(drives, letter);
    if (!d && letter == QLatin1Char('c') && noDriveC.failed())
        return {{}, noDriveC};
    if (!d)
        return {{}, Err::of(errnum::DeviceUnavailable, QStringLiteral("No such drive: %1:").arg(letter))};
    if (!d->ready && d->kind == DosDrive::Kind::Image)
        return {{}, unusableImage(*d)};
    if (!d->ready)
        return {{},
                Err::of(errnum::DiskNotReady,
                        QStringLiteral("The folder of drive %1: is missing: %2").arg(letter).arg(d->root))};

    const auto isSep = [](QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); };
    QStringList wanted;
    if (rest.isEmpty() || !isSep(rest.front()))
        wanted = currentPaths.value(letter).split(QLatin1Char('\\'), Qt::SkipEmptyParts);

    // Walk the text first: ".." only ever trims what is already there, which keeps
    // every path inside its drive without asking the disk.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !isSep(rest.at(i)))
            continue;
        const QStringView part = rest.mid(start, i - start);
        start = i + 1;
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!wanted.isEmpty())
                wanted.removeLast();
            continue;
        }
        wanted.append(part.toString());
    }

    Located out;
    out.drive = d;
    out.names.reserve(wanted.size());
    QString here = d->root;
    // Inside an image, the FAT engine matches names the DOS way itself.
    bool onDisk = d->kind == DosDrive::Kind::Folder;
    for (const QString& name : std::as_const(wanted)) {
        QString actual = name;
        if (onDisk) {
            actual = HostFolder::entryFor(here, name);
            if (actual.isEmpty()) {
                onDisk = false;
                actual = name;
            }
        }
        out.names.append(actual);
        if (onDisk)
            here = hostpath::join(here, actual);
    }
    return {out, Err::ok()};
}

// The ready drive whose root holds a host path most closely, and the names
// below that root. The path is tried as written and with its links resolved,
// so both ".wine/dosdevices/c:/windows" and ".wine/drive_c/windows" land on c:.
struct Placement {
    const DosDrive* drive = nullptr;
    QStringList below;
};

Placement place(const QList<DosDrive>& drives, const QString& absolutePath)
{
    const QString cleaned = QDir::cleanPath(absolutePath);
    QStringList spellings{cleaned};
    const QString canonical = QFileInfo(cleaned).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != cleaned)
        spellings.append(canonical);

    Placement best;
    for (const QString& path : std::as_const(spellings)) {
        for (const DosDrive& d : drives) {
            if (!d.ready || d.kind != DosDrive::Kind::Folder
                || (best.drive && d.root.size() <= best.drive->root.size()))
                continue;
            QString rest;
            if (d.root == QLatin1String("/"))
                rest = path.mid(1);
            else if (path.startsWith(d.root + QLatin1Char('/')))
                rest = path.mid(d.root.size() + 1);
            else if (path != d.root)
                continue;
            best.drive = &d;
            best.below = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        }
    }
    return best;
}

}  // namespace

QString DosDrive::description() const
{
    // An image by its file name; a block device by its whole name, "loop0" alone says little.
    const bool device = root.startsWith(QStringLiteral("/dev/"));
    QString shown = kind == Kind::Image && !device ? QFileInfo(root).fileName() : root;
    if (kind == Kind::Image && !owner.machine.isEmpty())
        shown = owner.machine + QStringLiteral(" (") + owner.emulator + QStringLiteral("): ") + shown;
    return QString(letter) + QLatin1Char(':') + QStringLiteral(" [") + shown + QLatin1Char(']');
}

QString DosFileServices::defaultPrefix()
{
    const QString fromEnv = qEnvironmentVariable("WINEPREFIX");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir::homePath() + QStringLiteral("/.wine");
}

namespace {

// The drive a dosdevices entry (or a path given for it) stands for.
DosDrive driveAt(QChar letter, const QString& linkPath)
{
    DosDrive drive;
    drive.letter = letter;
    char real[PATH_MAX];
    if (::realpath(hostpath::bytes(linkPath).constData(), real)) {
        drive.root = QFile::decodeName(real);
    } else {
        // Dangling link: show where it points, so the user can see what is missing.
        const QString target = QFile::symLinkTarget(linkPath);
        drive.root = target.isEmpty() ? linkPath : QDir::cleanPath(target);
    }
    struct stat st;
    if (hostpath::statOf(drive.root, st) && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        // A link to a file: the disk image it holds; a block device is a raw disk.
        drive.kind = DosDrive::Kind::Image;
        const DiskImage image = probeDiskImage(drive.root);
        drive.ready = image.usable();
        drive.problem = image.usable() ? Why::None : image.problem;
        drive.details = image.details;
        return drive;
    }
    drive.ready = hostpath::isFolder(drive.root);
    return drive;
}

}  // namespace

DosFileServices::DosFileServices(const QString& winePrefix, const QString& driveC, const QString& mountTable,
                                 HostIo& io)
    : io_(io)
{
    lendRecordsToImages();
    const QString prefix = winePrefix.isEmpty() ? defaultPrefix() : winePrefix;
    const QString devices = QDir::cleanPath(QDir(prefix).absoluteFilePath(QStringLiteral("dosdevices")));

    QMap<QChar, DosDrive> found;
    QMap<QChar, bool> foundLower;  // "c:" beats "C:" when a prefix has both
    if (DIR* dir = ::opendir(hostpath::bytes(devices).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const char* n = entry->d_name;
            const bool letter = (n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z');
            if (!letter || n[1] != ':' || n[2] != '\0')
                continue;
            const QChar key = QChar::fromLatin1(n[0]).toLower();
            const bool lower = n[0] >= 'a';
            if (found.contains(key) && (foundLower.value(key) || !lower))
                continue;
            found.insert(key, driveAt(key, devices + QLatin1Char('/') + QString::fromLatin1(n)));
            foundLower.insert(key, lower);
        }
        ::closedir(dir);
    }
    const QChar c = QLatin1Char('c');
    const QString cLink = devices + QStringLiteral("/c:");
    if (!driveC.isEmpty()) {
        found.insert(c, driveAt(c, QDir::current().absoluteFilePath(driveC)));
        found[c].origin = DosDrive::Origin::Argument;
    }
    if (!found.contains(QLatin1Char('z')))
        found.insert(QLatin1Char('z'),
                     DosDrive{QLatin1Char('z'), QStringLiteral("/"), hostpath::isFolder(QStringLiteral("/"))});
    for (const DosDrive& d : std::as_const(found))
        attach(d, false);

    searching_ = driveC.isEmpty() && !mountTable.isEmpty();
    if (searching_) {
        QStringList disks = findWindowsDisks(mountTable);
        disks.sort();
        for (const QString& disk : std::as_const(disks))
            (void)addDrive(disk, DosDrive::Origin::Found);
        if (!drive(c))
            noDriveC_ = Err::because(errnum::DeviceUnavailable, Why::NoWindowsDisk, {cLink});
    }

    // Start where the process stands, on the drive whose root holds it most closely.
    const Placement here = place(drives_, QDir::currentPath());
    currentDrive_ = here.drive ? here.drive->letter : QLatin1Char('z');
    if (here.drive)
        currentPaths_.insert(currentDrive_, here.below.join(QLatin1Char('\\')));
}

void DosFileServices::attach(DosDrive d, bool probed)
{
    std::shared_ptr<DriveFiles> files;
    if (d.kind == DosDrive::Kind::Image && d.ready) {
        files = std::make_shared<FatImage>(d.root, probeDiskImage(d.root));
    } else if (d.kind == DosDrive::Kind::Image && probed && QemuEngine::current().missing().isEmpty()) {
        // Just looked into through QEMU: its view starts again when it is read.
        const DiskImage image = probeDiskImage(d.root);
        if (!image.qemuDriver.isEmpty()) {
            files = std::make_shared<QemuImage>(d.root, image);
            d.ready = true;
            d.problem = Why::None;
            d.details.clear();
        }
    } else if (d.kind == DosDrive::Kind::Image) {
        // The formats QEMU serves; the rest stay not ready, as probed.
        const QemuDrive served = openQemuDrive(d.root);
        if (served.served) {
            files = served.files;
            d.ready = files != nullptr;
            d.problem = served.problem;
            d.details = served.details;
        }
    }
    files_.insert(d.letter, files ? files : std::make_shared<HostFolder>(d.root, io_));
    const auto at = std::lower_bound(drives_.begin(), drives_.end(), d.letter,
                                     [](const DosDrive& x, QChar letter) { return x.letter < letter; });
    drives_.insert(at, d);
}

Result<QChar> DosFileServices::addDrive(const QString& hostPath, DosDrive::Origin origin, bool probed)
{
    const QString absolute = QDir::current().absoluteFilePath(hostPath);
    char real[PATH_MAX];
    const QString root = ::realpath(hostpath::bytes(absolute).constData(), real) ? QFile::decodeName(real)
                                                                                 : QDir::cleanPath(absolute);
    for (const DosDrive& d : std::as_const(drives_))
        if (d.root == root && d.letter != QLatin1Char('z'))
            return {d.letter, Err::ok()};
    for (char l = 'c'; l < 'z'; ++l) {
        const QChar letter = QLatin1Char(l);
        if (drive(letter))
            continue;
        DosDrive d = driveAt(letter, absolute);
        d.origin = origin;
        attach(d, probed);
        return {letter, Err::ok()};
    }
    return {QChar(), Err::of(errnum::DiskNotReady, QStringLiteral("Every drive letter is taken"))};
}

void DosFileServices::addFoundDisks()
{
    if (!searchesForImages())
        return;
    const ImageScan scan = searchImages(ImagePlaces::ofUser(), mappedImages());
    addFoundImages(scan.windows, scan.owners);
    addChosenImages();
}

QStringList DosFileServices::mappedImages() const
{
    QStringList images;
    for (const DosDrive& d : drives_)
        if (d.kind == DosDrive::Kind::Image)
            images.append(d.root);
    return images;
}

Result<QChar> DosFileServices::addChosenImage(const QString& path)
{
    // Gone since the box showed it, or a folder: no drive for it.
    if (!QFileInfo(path).isFile())
        return {QChar(), Err::because(errnum::FileNotFound, Why::None)};
    const qsizetype before = drives_.size();
    const Result<QChar> added = addDrive(path, DosDrive::Origin::Chosen);
    if (!added.ok())
        return added;
    const DosDrive* d = drive(added.value);
    if (drives_.size() == before) {
        // A drive already: it keeps its letter, and is remembered once usable.
        if (d->ready && d->kind == DosDrive::Kind::Image)
            chosenimages::remember(d->root);
        return added;
    }
    if (d->kind != DosDrive::Kind::Image || !d->ready) {
        // No drive for an image that holds nothing to use, now or in a later run.
        const Err err = Err::because(errnum::DiskNotReady, d->kind == DosDrive::Kind::Image ? d->problem : Why::None,
                                     d->details);
        files_.remove(added.value);
        drives_.removeIf([&](const DosDrive& x) { return x.letter == added.value; });
        return {QChar(), err};
    }
    chosenimages::remember(d->root);
    return added;
}

void DosFileServices::addChosenImages()
{
    for (const QString& image : chosenimages::stillThere())
        (void)addDrive(image, DosDrive::Origin::Chosen, true);
}

void DosFileServices::addFoundImages(const QStringList& images, const QHash<QString, DiskOwner>& owners)
{
    imagesAdded_ = true;
    for (const QString& image : images) {
        const Result<QChar> letter = addDrive(image, DosDrive::Origin::Found, true);
        const auto owner = owners.constFind(image);
        if (!letter.ok() || owner == owners.cend())
            continue;
        for (DosDrive& d : drives_)
            if (d.letter == letter.value && d.origin == DosDrive::Origin::Found && d.owner.machine.isEmpty())
                d.owner = *owner;
    }
}

void DosFileServices::makeDriveC(QChar letter)
{
    const QChar c = QLatin1Char('c');
    letter = letter.toLower();
    if (letter == c || !drive(letter))
        return;
    const auto other = [&](QChar l) { return l == c ? letter : l == letter ? c : l; };
    for (DosDrive& d : drives_)
        d.letter = other(d.letter);
    std::sort(drives_.begin(), drives_.end(), [](const DosDrive& a, const DosDrive& b) { return a.letter < b.letter; });
    const std::shared_ptr<DriveFiles> was = files_.take(c);
    files_.insert(c, files_.take(letter));
    if (was)
        files_.insert(letter, was);
    const std::optional<QString> wasPath = currentPaths_.contains(c) ? std::optional<QString>(currentPaths_.take(c))
                                                                     : std::nullopt;
    if (currentPaths_.contains(letter))
        currentPaths_.insert(c, currentPaths_.take(letter));
    if (wasPath)
        currentPaths_.insert(letter, *wasPath);
    currentDrive_ = other(currentDrive_);
}

QString DosFileServices::afterDriveC(const QString& dosPath, QChar was)
{
    if (dosPath.size() < 2 || dosPath.at(1) != QLatin1Char(':'))
        return dosPath;  // on the current drive, which moved with its disk
    const QChar letter = dosPath.at(0).toLower();
    const QChar c = QLatin1Char('c');
    was = was.toLower();
    if (letter == c)
        return QString(was) + dosPath.mid(1);
    if (letter == was)
        return QString(c) + dosPath.mid(1);
    return dosPath;
}

const QList<DosDrive>& DosFileServices::drives() const { return drives_; }

const DosDrive* DosFileServices::drive(QChar letter) const { return findDrive(drives_, letter); }

DriveFiles* DosFileServices::filesOf(QChar letter) const { return files_.value(letter).get(); }

Result<QString> DosFileServices::resolve(const QString& dosPath) const
{
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok())
        return {QString(), where.err};
    if (where.value.drive->kind != DosDrive::Kind::Folder)
        return {QString(), Err::of(errnum::PathFileAccess,
                                   QStringLiteral("Drive %1: is inside a disk image").arg(where.value.drive->letter))};
    return {where.value.hostPath(), Err::ok()};
}

Result<QString> DosFileServices::dosForm(const QString& dosPath) const
{
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok())
        return {QString(), where.err};
    return {QString(where.value.drive->letter) + QStringLiteral(":\\") + where.value.names.join(QLatin1Char('\\')),
            Err::ok()};
}

QString DosFileServices::dosPathOf(const QString& hostPath) const
{
    if (hostPath.isEmpty())
        return QString();
    const Placement at = place(drives_, QDir::current().absoluteFilePath(hostPath));
    if (!at.drive)
        return QString();
    return QString(at.drive->letter) + QStringLiteral(":\\") + at.below.join(QLatin1Char('\\'));
}

QString DosFileServices::currentDrive() const { return QString(currentDrive_) + QLatin1Char(':'); }

QString DosFileServices::currentDirectory() const { return currentDirectoryOf(currentDrive_); }

QString DosFileServices::currentDirectoryOf(QChar letter) const
{
    const DosDrive* d = drive(letter);
    if (!d)
        return QString();
    return QString(d->letter) + QStringLiteral(":\\") + currentPaths_.value(d->letter);
}

Err DosFileServices::chdir(const QString& dosPath)
{
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok())
        return where.err;
    if (where.value.drive->kind == DosDrive::Kind::Folder) {
        const QString host = where.value.hostPath();
        struct stat st;
        if (!hostpath::statOf(host, st))
            return Err::of(errnum::PathNotFound, systemReason(errno));
        if (!S_ISDIR(st.st_mode))
            return Err::of(errnum::PathNotFound, systemReason(ENOTDIR));
    } else {
        // Not only "no such folder": an image can also fail to be read at all.
        const Result<DosListing> there = filesOf(where.value.drive->letter)->list(where.value.names, true);
        if (!there.ok())
            return there.err;
    }
    currentDrive_ = where.value.drive->letter;
    currentPaths_.insert(currentDrive_, where.value.names.join(QLatin1Char('\\')));
    return Err::ok();
}

Result<DosListing> DosFileServices::list(const QString& dosDir, Entries entries) const
{
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosDir, noDriveC_);
    if (!where.ok())
        return {{}, where.err};
    return filesOf(where.value.drive->letter)
        ->list(where.value.names, entries == DosFileServices::Entries::FoldersOnly);
}

Result<QByteArray> DosFileServices::readHostFile(const QString& hostPath) { return HostFolder::readHostFile(hostPath); }

Result<QByteArray> DosFileServices::readFile(const QString& dosPath) const
{
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok())
        return {{}, where.err};
    return filesOf(where.value.drive->letter)->readFile(where.value.names);
}

Err DosFileServices::replaceFile(const QString& dosPath, const QByteArray& bytes)
{
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok())
        return where.err;
    return filesOf(where.value.drive->letter)->replaceFile(where.value.names, bytes);
}

Err DosFileServices::copyOver(const QString& from, const QString& to, const Accept& accept)
{
    return copyMade(from, to, [&accept](const QByteArray& bytes) -> Result<QByteArray> {
        const Err refused = accept ? accept(bytes) : Err::ok();
        return {refused.failed() ? QByteArray() : bytes, refused};
    });
}

Err DosFileServices::copyMade(const QString& from, const QString& to, const Make& make)
{
    Result<Located> source = locate(drives_, currentDrive_, currentPaths_, from, noDriveC_);
    if (!source.ok())
        return source.err;
    Result<Located> target = locate(drives_, currentDrive_, currentPaths_, to, noDriveC_);
    if (!target.ok())
        return target.err;

    // From any drive to any drive: read whole, then write.
    const Result<QByteArray> bytes = filesOf(source.value.drive->letter)->readFile(source.value.names);
    if (!bytes.ok())
        return bytes.err;
    const Result<QByteArray> made = make(bytes.value);
    if (!made.ok())
        return made.err;
    // Copying a file onto itself: it already is the copy, and rewriting it
    // would only cost the links it has.
    const bool sameKind = source.value.drive->kind == target.value.drive->kind;
    if (made.value == bytes.value && sameKind && source.value.drive->kind == DosDrive::Kind::Folder) {
        struct stat src;
        struct stat dst;
        if (hostpath::statOf(source.value.hostPath(), src) && hostpath::statOf(target.value.hostPath(), dst)
            && S_ISREG(dst.st_mode) && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
            return Err::ok();
    }
    return filesOf(target.value.drive->letter)->replaceFile(target.value.names, made.value);
}

Err DosFileServices::remove(const QString& dosPath)
{
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok())
        return where.err;
    return filesOf(where.value.drive->letter)->remove(where.value.names);
}
