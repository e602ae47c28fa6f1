#include "dos/imagesearch.h"
#include "images/imagechain.h"

#include "base/drivefiles.h"
#include "base/fd.h"
#include "base/regularfile.h"
#include "dos/winsearch.h"
#include "images/diskimage.h"
#include "images/fatimage.h"
#include "images/qemuexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A search on a worker whose run is ending stops where it is: no one wants
// its answer any more.
bool stopAsked() { return QThread::currentThread()->isInterruptionRequested(); }

bool imageName(const QString& name)
{
    const QStringList& suffixes = imageSuffixes();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    const QString suffix = name.mid(dot + 1).toLower();
    if (!suffixes.contains(suffix))
        return false;
    // The extents of a split or flat VMDK are read through its descriptor:
    // NAME-flat.vmdk, NAME-delta.vmdk, NAME-s001.vmdk, NAME-f001.vmdk.
    if (suffix != u"vmdk"_qs)
        return true;
    const QString stem = name.left(dot).toLower();
    if (stem.endsWith(u"-flat"_qs) || stem.endsWith(u"-delta"_qs))
        return false;
    const qsizetype n = stem.size();
    const bool numbered = n >= 5 && stem.at(n - 5) == QLatin1Char('-')
                          && (stem.at(n - 4) == QLatin1Char('s') || stem.at(n - 4) == QLatin1Char('f'))
                          && stem.at(n - 3).isDigit() && stem.at(n - 2).isDigit() && stem.at(n - 1).isDigit();
    return !numbered;
}

// An empty file is no disk; a VMDK descriptor may be a few hundred bytes.
constexpr qint64 smallestImage = 1;

using FileId = QPair<quint64, quint64>;  // device and inode

bool idOf(const QString& path, FileId& id)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

struct Walk {
    QSet<FileId> folders;  // each folder entered
    QSet<FileId> files;
    QStringList found;
    QHash<QString, FileId> ids;  // of each found path
    // Links to images, taken after the walk: an image is found by its own
    // name when the walk reaches it at all.
    QList<QPair<QString, struct stat>> links;

    void file(const QString& path, const struct stat& st)
    {
        if (!S_ISREG(st.st_mode) || st.st_size < smallestImage)
            return;
        const QPair<quint64, quint64> id{quint64(st.st_dev), quint64(st.st_ino)};
        if (files.contains(id))
            return;
        files.insert(id);
        found.append(path);
        ids.insert(path, id);
    }

    // `fd` is the open folder at `path`; links to folders are never entered,
    // so no loop of links can keep the walk going.
    void folder(UniqueFd fd, const QString& path, int depthLeft)
    {
        struct stat self;
        if (::fstat(fd.get(), &self) != 0)
            return;
        const QPair<quint64, quint64> id{quint64(self.st_dev), quint64(self.st_ino)};
        if (folders.contains(id))
            return;  // a bind mount or a place named twice
        folders.insert(id);
        DIR* dir = ::fdopendir(fd.get());
        if (!dir)
            return;
        const int at = fd.release();
        QList<QPair<QString, bool>> entries;  // name, is a folder
        while (const dirent* entry = ::readdir(dir)) {
            if (stopAsked())
                break;
            const char* n = entry->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
                continue;
            // The folder's own record of each entry's type spares a stat of
            // every file (a ROM folder holds thousands); a file system that
            // keeps none says DT_UNKNOWN, and then the stat tells.
            const unsigned char type = entry->d_type;
            if (type == DT_DIR) {
                if (depthLeft > 0)
                    entries.append({QFile::decodeName(n), true});
                continue;
            }
            if (type != DT_UNKNOWN && type != DT_REG && type != DT_LNK)
                continue;  // a FIFO, device or socket is never an image
            const QString name = QFile::decodeName(n);
            if (type != DT_UNKNOWN && !imageName(name))
                continue;
            struct stat st;
            if (::fstatat(at, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (depthLeft > 0)
                    entries.append({name, true});
                continue;
            }
            if (!imageName(name))
                continue;
            // A link to an image counts as the image; a FIFO, device or socket never does.
            if (S_ISLNK(st.st_mode)) {
                if (::fstatat(at, n, &st, 0) == 0)
                    links.append({path + QLatin1Char('/') + name, st});
                continue;
            }
            file(path + QLatin1Char('/') + name, st);
        }
        for (const auto& [name, isFolder] : std::as_const(entries)) {
            UniqueFd sub(::openat(at, QFile::encodeName(name).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            if (sub)
                folder(std::move(sub), path + QLatin1Char('/') + name, depthLeft - 1);
        }
        ::closedir(dir);
    }
};

// A look into a volume through the engine, reading only.
bool nameIn(const QStringList& names, const QString& want)
{
    return std::any_of(names.cbegin(), names.cend(),
                       [&](const QString& n) { return n.compare(want, Qt::CaseInsensitive) == 0; });
}

}  // namespace

ImagePlaces ImagePlaces::of(const UserFolders& user)
{
    // Each emulator's places and records: machines/, a file each.
    EmulatorFinds finds = readEmulatorRecords(user);
    ImagePlaces places;
    places.folders = std::move(finds.folders);
    places.files = std::move(finds.files);
    places.machines = std::move(finds.machines);
    return places;
}

ImagePlaces ImagePlaces::ofUser()
{
    ImagePlaces places = of(UserFolders::ofUser());
    // A running QEMU names its disks on its command line; reading the command
    // lines of one's own processes costs one small read each and can neither
    // block nor touch the machine.
    places.files += qemuCommandLineImages();
    places.folders.removeDuplicates();
    places.files.removeDuplicates();
    return places;
}

QStringList qemuCommandLineImages(const QString& procRoot)
{
    QStringList images;
    const uid_t me = ::getuid();
    const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& pid : pids) {
        if (stopAsked())
            break;
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number || id == ::getpid())
            continue;
        const QString folder = procRoot + QLatin1Char('/') + pid;
        struct stat st;
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || st.st_uid != me)
            continue;
        const FileBytes line = readRegularFile(QFile::encodeName(folder + u"/cmdline"_qs).constData(), 1 << 20);
        if (!line.ok() || line.bytes.isEmpty())
            continue;
        QList<QByteArray> args = line.bytes.split('\0');
        if (args.last().isEmpty())
            args.removeLast();
        const QString program = QFileInfo(QFile::decodeName(args.value(0))).fileName();
        if (!program.startsWith(u"qemu-system-"_qs) && program != u"qemu-kvm"_qs && program != u"kvm"_qs)
            continue;
        // The process's own folder gives a relative name its meaning.
        const QString cwd = QFile::symLinkTarget(folder + u"/cwd"_qs);
        const auto add = [&](const QString& path) {
            if (!path.isEmpty())
                images.append(QDir::cleanPath(QDir(cwd).absoluteFilePath(path)));
        };
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString arg = QFile::decodeName(args.at(i));
            static const QStringList diskOptions{u"-hda"_qs, u"-hdb"_qs, u"-hdc"_qs, u"-hdd"_qs};
            if (diskOptions.contains(arg) && i + 1 < args.size()) {
                add(QFile::decodeName(args.at(++i)));
            } else if ((arg == u"-drive"_qs || arg == u"-blockdev"_qs) && i + 1 < args.size()) {
                // file=PATH or filename=PATH among comma-separated options; ",," is a comma.
                const QString options = QFile::decodeName(args.at(++i));
                QString current;
                QStringList parts;
                for (qsizetype k = 0; k < options.size(); ++k) {
                    if (options.at(k) == QLatin1Char(',') && k + 1 < options.size()
                        && options.at(k + 1) == QLatin1Char(',')) {
                        current += QLatin1Char(',');
                        ++k;
                    } else if (options.at(k) == QLatin1Char(',')) {
                        parts.append(current);
                        current.clear();
                    } else {
                        current += options.at(k);
                    }
                }
                parts.append(current);
                for (const QString& p : std::as_const(parts))
                    if (p.startsWith(u"file="_qs) || p.startsWith(u"file.filename="_qs)
                        || p.startsWith(u"filename="_qs))
                        add(p.mid(p.indexOf(QLatin1Char('=')) + 1));
            } else if (!arg.startsWith(QLatin1Char('-')) && imageName(QFileInfo(arg).fileName())) {
                add(arg);  // "qemu-system-i386 win95.img"
            }
        }
    }
    return images;
}

const QStringList& imageSuffixes()
{
    // What an image file is called by the tools that make them. Content
    // decides later; the name only keeps the search from opening every file
    // of a folder.
    static const QStringList suffixes{u"img"_qs,  u"ima"_qs, u"dsk"_qs, u"raw"_qs,  u"hdi"_qs, u"qcow2"_qs,
                                      u"qcow"_qs, u"vdi"_qs, u"vhd"_qs, u"vhdx"_qs, u"vmdk"_qs};
    return suffixes;
}

QString imagePatterns()
{
    QStringList patterns;
    for (const QString& suffix : imageSuffixes())
        patterns << u"*."_qs + suffix;
    return patterns.join(QLatin1Char(' '));
}

void leaveOutMapped(QStringList& images, const QStringList& mapped)
{
    if (mapped.isEmpty())
        return;
    images.removeIf([&](const QString& path) {
        return mapped.contains(path) || mapped.contains(QFileInfo(path).canonicalFilePath());
    });
}

namespace {

Walk walkPlaces(const ImagePlaces& places, int depth)
{
    Walk walk;
    for (const QString& folder : places.folders) {
        // The place itself may be a link the user made (a machine folder on
        // another disk); below it, no link to a folder is followed.
        UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
        if (fd)
            walk.folder(std::move(fd), QDir::cleanPath(folder), depth - 1);
    }
    const auto take = [&](const QString& file) {
        struct stat st;
        if (::stat(QFile::encodeName(file).constData(), &st) == 0)
            walk.file(QDir::cleanPath(file), st);
    };
    for (const QString& file : places.files)
        take(file);
    // A record's leaf is the machine's disk whatever its name ("win98.snap1").
    for (const MachineRecord& machine : places.machines)
        for (const MachineDisk& disk : machine.disks)
            take(disk.leaf);
    for (const auto& [path, st] : std::as_const(walk.links))
        walk.file(path, st);
    // The files under a leaf are that disk, not disks of their own.
    QSet<FileId> under;
    for (const MachineRecord& machine : places.machines)
        for (const MachineDisk& disk : machine.disks)
            for (const QString& parent : disk.parents)
                if (FileId id; idOf(parent, id))
                    under.insert(id);
    if (!under.isEmpty())
        walk.found.removeIf([&](const QString& path) { return under.contains(walk.ids.value(path)); });
    walk.found.sort();
    return walk;
}

}  // namespace

QStringList candidateImages(const ImagePlaces& places, int depth)
{
    return walkPlaces(places, depth).found;
}

bool holdsWindows(const DriveFiles& files)
{
    const Result<DosListing> root = files.list({}, false);
    if (!root.ok())
        return false;
    const auto named = [](const QStringList& names, const QString& want) {
        for (const QString& n : names)
            if (n.compare(want, Qt::CaseInsensitive) == 0)
                return n;
        return QString();
    };
    const QString msdos = named(root.value.files, u"MSDOS.SYS"_qs);
    if (!msdos.isEmpty()) {
        const Result<QByteArray> text = files.readFile({msdos});
        QByteArray winDir = text.ok() && text.value.size() <= 64 * 1024 ? winDirOf(text.value) : QByteArray();
        if (winDir.size() >= 2 && winDir.at(1) == ':')
            winDir = winDir.mid(2);
        const QStringList parts =
            QString::fromLatin1(winDir.replace('/', '\\')).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (!parts.isEmpty() && files.isFolder(parts))
            return true;
    }
    if (!nameIn(root.value.files, u"IO.SYS"_qs))
        return false;
    const QString windows = named(root.value.folders, u"WINDOWS"_qs);
    if (windows.isEmpty())
        return false;
    const Result<DosListing> inside = files.list({windows}, false);
    return inside.ok() && nameIn(inside.value.files, u"WIN.COM"_qs);
}

namespace {

ImageLook lookInto(const QString& path, const DiskImage& image)
{
    if (!image.qemuDriver.isEmpty())
        return ImageLook::NeedsQemu;
    if (!image.usable())
        return ImageLook::Other;
    const FatImage fat(path, image);
    return holdsWindows(fat) ? ImageLook::Windows : ImageLook::Other;
}

}  // namespace

ImageLook lookIntoImage(const QString& path) { return lookInto(path, probeDiskImage(path)); }

bool qemuImageHoldsWindows(const QString& path)
{
    // The view, and with it the daemon, ends with this call.
    const QemuExport::ShortLived here;
    const QemuDrive served = openQemuDrive(path);
    return served.files && holdsWindows(*served.files);
}

ImageScan scanImages(const ImagePlaces& places, const QStringList& mapped)
{
    ImageScan scan;
    const Walk walk = walkPlaces(places, imageSearchDepth);
    // The recorded disks by their leaves' files: the machine, and the base
    // of the chain.
    struct Recorded {
        DiskOwner owner;
        QString base;
    };
    QHash<FileId, Recorded> recorded;
    for (const MachineRecord& machine : places.machines)
        for (const MachineDisk& disk : machine.disks)
            if (FileId id; idOf(disk.leaf, id) && !recorded.contains(id))
                recorded.insert(id, {{machine.name, machine.emulator}, disk.parents.value(disk.parents.size() - 1)});
    // An image that is a drive already is not looked into: a look through
    // QEMU would hold it while the user writes to it.
    QStringList candidates = walk.found;
    leaveOutMapped(candidates, mapped);
    // A parent with a child built on it is no drive, record or not: the
    // machine runs from the child, which takes its place whatever its name
    // (found by content beside the parent and in its Snapshots folder).
    QHash<QString, QString> baseOf;  // by a child's canonical path: the base of its chain
    QSet<QString> known;
    for (const QString& path : std::as_const(candidates))
        known.insert(QFileInfo(path).canonicalFilePath());
    for (qsizetype i = 0; i < candidates.size() && !stopAsked();) {
        const QList<ImageChild> children = childrenByContent(candidates.at(i));
        if (children.isEmpty()) {
            ++i;
            continue;
        }
        const QString parent = QFileInfo(candidates.takeAt(i)).canonicalFilePath();
        for (const ImageChild& child : children) {
            const QString canonical = QFileInfo(child.path).canonicalFilePath();
            if (!baseOf.contains(canonical))
                baseOf.insert(canonical, baseOf.value(parent, parent));
            if (!known.contains(canonical)) {
                known.insert(canonical);
                candidates.append(child.path);
            }
        }
    }
    leaveOutMapped(candidates, mapped);
    for (const QString& path : std::as_const(candidates)) {
        if (stopAsked())
            break;
        FileId id = walk.ids.value(path);
        if (!walk.ids.contains(path))
            idOf(path, id);
        const auto record = recorded.constFind(id);
        const bool isRecorded = record != recorded.cend();
        if (isRecorded)
            scan.owners.insert(path, record->owner);
        const DiskImage image = probeDiskImage(path);
        QString lookedAt = path;
        ImageLook look = lookInto(path, image);
        // A leaf neither we nor QEMU read (a differencing VDI): its chain's
        // base says whether the machine holds Windows.
        const QString base = isRecorded && !record->base.isEmpty()
                                 ? record->base
                                 : baseOf.value(QFileInfo(path).canonicalFilePath());
        if (look == ImageLook::Other && !base.isEmpty() && image.format != ImageFormat::None && !image.usable()) {
            lookedAt = base;
            look = lookIntoImage(lookedAt);
        }
        switch (look) {
        case ImageLook::Windows:
            scan.windows.append(path);
            break;
        case ImageLook::NeedsQemu:
            scan.qemu.append(path);
            if (lookedAt != path)
                scan.lookAt.insert(path, lookedAt);
            break;
        case ImageLook::Other:
            break;
        }
    }
    return scan;
}

void lookThroughQemu(ImageScan& scan)
{
    const QStringList images = std::exchange(scan.qemu, {});
    for (const QString& path : images) {
        if (stopAsked())
            break;
        if (qemuImageHoldsWindows(scan.lookAt.value(path, path)))
            scan.windows.append(path);
    }
}

ImageScan searchImages(const ImagePlaces& places, const QStringList& mapped)
{
    ImageScan scan = scanImages(places, mapped);
    lookThroughQemu(scan);
    scan.windows.sort();
    return scan;
}

QStringList findWindowsImages(const ImagePlaces& places, const QStringList& mapped)
{
    return searchImages(places, mapped).windows;
}
