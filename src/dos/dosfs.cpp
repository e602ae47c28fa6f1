#include "dos/dosfs.h"

#include "dos/diskimage.h"
#include "dos/fatimage.h"
#include "dos/fd.h"
#include "dos/qemuexport.h"
#include "dos/regularfile.h"
#include "dos/winsearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A write that failed: a full disk is 61, a disk that refuses writes 70.
Err writeErr(int error) { return Err::of(errnum::ofErrno(error, errnum::PathFileAccess), systemReason(error)); }

// Makes a folder's entries (a rename, a deletion) durable.
Err syncFolder(HostIo& io, const QString& folder) {
    UniqueFd fd(io.open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), &io);
    if (!fd) return writeErr(errno);
    const int rc = io.fsync(fd.get());
    const int error = errno;
    fd.reset();
    return rc == 0 ? Err::ok() : writeErr(error);
}

QByteArray hostBytes(const QString& path) { return QFile::encodeName(path); }

bool statPath(const QString& path, struct stat& st) { return ::stat(hostBytes(path).constData(), &st) == 0; }

bool isFolder(const QString& path) {
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

QString joinHost(const QString& root, const QString& rest) {
    if (rest.isEmpty()) return root;
    return root.endsWith(QLatin1Char('/')) ? root + rest : root + QLatin1Char('/') + rest;
}

QString parentOf(const QString& hostPath) {
    const qsizetype slash = hostPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : hostPath.left(slash);
}

// Errors for a path that could not be reached: the last component missing is
// "file not found", a folder on the way missing (or a file in its place) is
// "path not found".
Err missingErr(const QString& hostPath, int error) {
    if (error == ENOENT && isFolder(parentOf(hostPath))) return Err::of(errnum::FileNotFound, systemReason(error));
    if (error == ENOENT || error == ENOTDIR) return Err::of(errnum::PathNotFound, systemReason(error));
    return Err::of(errnum::ofErrno(error, errnum::PathFileAccess, errnum::Meanings::RefusalOnly), systemReason(error));
}

bool isAsciiOnly(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

// Collects the names of one kind of entry and sorts them like dosLess. Pure
// ASCII names (nearly all of them) sit in one buffer next to a lower-cased copy
// and are compared with memcmp, which gives exactly dosLess's order without
// case-folding on every comparison of a large folder; other names go through Qt.
class NameSorter {
public:
    void add(const char* name, size_t len) {
        Rec r{uint32_t(arena_.size()), uint32_t(len), -1};
        if (isAsciiOnly(name, len)) {
            arena_.append(name, len);
            for (size_t i = 0; i < len; ++i) {
                const char c = name[i];
                arena_.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
            }
        } else {
            r.wide = int32_t(wide_.size());
            wide_.push_back(QFile::decodeName(QByteArray(name, qsizetype(len))));
        }
        recs_.push_back(r);
    }

    QStringList sorted() {
        std::sort(recs_.begin(), recs_.end(), [this](const Rec& a, const Rec& b) { return less(a, b); });
        QStringList names;
        names.reserve(qsizetype(recs_.size()));
        for (const Rec& r : recs_) names.append(r.wide < 0 ? QString::fromLatin1(ascii(r)) : wide_[size_t(r.wide)]);
        return names;
    }

private:
    struct Rec {
        uint32_t offset;  // name, then its lower-cased copy, in arena_
        uint32_t length;
        int32_t wide;     // index into wide_, or -1 for an ASCII name
    };

    QLatin1StringView ascii(const Rec& r) const { return {arena_.data() + r.offset, qsizetype(r.length)}; }

    static int bytes(const char* a, uint32_t la, const char* b, uint32_t lb) {
        const int c = std::memcmp(a, b, std::min(la, lb));
        return c != 0 ? c : (la < lb ? -1 : la > lb ? 1 : 0);
    }

    bool less(const Rec& a, const Rec& b) const {
        if (a.wide < 0 && b.wide < 0) {
            const char* pa = arena_.data() + a.offset;
            const char* pb = arena_.data() + b.offset;
            const int ci = bytes(pa + a.length, a.length, pb + b.length, b.length);
            return ci != 0 ? ci < 0 : bytes(pa, a.length, pb, b.length) < 0;
        }
        if (a.wide >= 0 && b.wide >= 0) return dosLess(wide_[size_t(a.wide)], wide_[size_t(b.wide)]);
        // One of each: compare the wide one against the ASCII view, no copies.
        const bool aWide = a.wide >= 0;
        const QString& w = wide_[size_t(aWide ? a.wide : b.wide)];
        const QLatin1StringView n = ascii(aWide ? b : a);
        int c = QString::compare(w, n, Qt::CaseInsensitive);
        if (c == 0) c = QString::compare(w, n, Qt::CaseSensitive);
        return aWide ? c < 0 : c > 0;
    }

    std::string arena_;
    std::vector<Rec> recs_;
    std::vector<QString> wide_;
};

// Where a DOS path lands: its drive and the names below the root, spelled as
// on disk as far as they exist.
struct Located {
    const DosDrive* drive = nullptr;
    QStringList names;

    QString hostPath() const { return joinHost(drive->root, names.join(QLatin1Char('/'))); }
};

const DosDrive* findDrive(const QList<DosDrive>& drives, QChar letter) {
    const QChar key = letter.toLower();
    for (const DosDrive& d : drives)
        if (d.letter == key) return &d;
    return nullptr;
}

// The entry of `folder` that DOS would take for `name`: the name itself if it is
// there, else the first case-insensitive match in sorted order; empty if none.
QString matchName(const QString& folder, const QString& name) {
    const QByteArray folderBytes = hostBytes(folder);
    const QByteArray nameBytes = hostBytes(name);
    struct stat st;
    if (::lstat((folderBytes + '/' + nameBytes).constData(), &st) == 0) return name;

    DIR* dir = ::opendir(folderBytes.constData());
    if (!dir) return QString();
    const bool asciiName = isAsciiOnly(nameBytes.constData(), size_t(nameBytes.size()));
    QString best;
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        const size_t len = std::strlen(n);
        // ASCII against ASCII can be settled on the bytes; anything else goes
        // through Qt's case folding so the match agrees with the listing order.
        const bool asciiEntry = isAsciiOnly(n, len);
        if (asciiName && asciiEntry && (len != size_t(nameBytes.size()) || ::strcasecmp(n, nameBytes.constData()) != 0))
            continue;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        const QString candidate = QFile::decodeName(n);
        if (QString::compare(candidate, name, Qt::CaseInsensitive) != 0) continue;
        if (best.isNull() || dosLess(candidate, best)) best = candidate;
    }
    ::closedir(dir);
    return best;
}

Result<Located> locate(const QList<DosDrive>& drives, QChar currentDrive, const QMap<QChar, QString>& currentPaths,
                       const QString& dosPath, const Err& noDriveC) {
    if (dosPath.isEmpty()) return {{}, Err::of(errnum::PathNotFound, QStringLiteral("No path given"))};
    if (dosPath.contains(QChar(0))) return {{}, Err::of(errnum::PathNotFound, QStringLiteral("Invalid character in path"))};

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
    if (!d && letter == QLatin1Char('c') && noDriveC.failed()) return {{}, noDriveC};
    if (!d) return {{}, Err::of(errnum::DeviceUnavailable, QStringLiteral("No such drive: %1:").arg(letter))};
    if (!d->ready && d->kind == DosDrive::Kind::Image)
        return {{}, Err::because(errnum::DiskNotReady, d->problem, QStringList{QFileInfo(d->root).fileName()} + d->details,
                                 QStringLiteral("Drive %1: is a disk image that cannot be used: %2").arg(letter).arg(d->root))};
    if (!d->ready)
        return {{}, Err::of(errnum::DiskNotReady, QStringLiteral("The folder of drive %1: is missing: %2").arg(letter).arg(d->root))};

    const auto isSep = [](QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); };
    QStringList wanted;
    if (rest.isEmpty() || !isSep(rest.front()))
        wanted = currentPaths.value(letter).split(QLatin1Char('\\'), Qt::SkipEmptyParts);

    // Walk the text first: ".." only ever trims what is already there, which keeps
    // every path inside its drive without asking the disk.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !isSep(rest.at(i))) continue;
        const QStringView part = rest.mid(start, i - start);
        start = i + 1;
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (!wanted.isEmpty()) wanted.removeLast();
            continue;
        }
        wanted.append(part.toString());
    }

    Located out;
    out.drive = d;
    out.names.reserve(wanted.size());
    QString here = d->root;
    // Inside an image, mtools matches names the DOS way itself.
    bool onDisk = d->kind == DosDrive::Kind::Folder;
    for (const QString& name : std::as_const(wanted)) {
        QString actual = name;
        if (onDisk) {
            actual = matchName(here, name);
            if (actual.isEmpty()) {
                onDisk = false;
                actual = name;
            }
        }
        out.names.append(actual);
        if (onDisk) here = joinHost(here, actual);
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

Placement place(const QList<DosDrive>& drives, const QString& absolutePath) {
    const QString cleaned = QDir::cleanPath(absolutePath);
    QStringList spellings{cleaned};
    const QString canonical = QFileInfo(cleaned).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != cleaned) spellings.append(canonical);

    Placement best;
    for (const QString& path : std::as_const(spellings)) {
        for (const DosDrive& d : drives) {
            if (!d.ready || d.kind != DosDrive::Kind::Folder || (best.drive && d.root.size() <= best.drive->root.size()))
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

QString DosDrive::description() const {
    const QString shown = kind == Kind::Image ? QFileInfo(root).fileName() : root;
    return QString(letter) + QLatin1Char(':') + QStringLiteral(" [") + shown + QLatin1Char(']');
}

QString DosFileServices::defaultPrefix() {
    const QString fromEnv = qEnvironmentVariable("WINEPREFIX");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QDir::homePath() + QStringLiteral("/.wine");
}

namespace {

// The drive a dosdevices entry (or a path given for it) stands for.
DosDrive driveAt(QChar letter, const QString& linkPath) {
    DosDrive drive;
    drive.letter = letter;
    char real[PATH_MAX];
    if (::realpath(hostBytes(linkPath).constData(), real)) {
        drive.root = QFile::decodeName(real);
    } else {
        // Dangling link: show where it points, so the user can see what is missing.
        const QString target = QFile::symLinkTarget(linkPath);
        drive.root = target.isEmpty() ? linkPath : QDir::cleanPath(target);
    }
    struct stat st;
    if (statPath(drive.root, st) && S_ISREG(st.st_mode)) {
        // A link to a file: the disk image it holds.
        drive.kind = DosDrive::Kind::Image;
        const DiskImage image = probeDiskImage(drive.root);
        drive.ready = image.usable();
        drive.problem = image.usable() ? Why::None : image.problem;
        drive.details = image.details;
        return drive;
    }
    drive.ready = isFolder(drive.root);
    return drive;
}

// A drive that is a host folder: today's code, on host paths below the root.
class HostFolder : public DriveFiles {
public:
    HostFolder(const QString& root, HostIo& io) : root_(root), io_(io) {}

    QString hostPath(const QStringList& names) const { return joinHost(root_, names.join(QLatin1Char('/'))); }

    bool isFolder(const QStringList& names) const override;
    Result<DosListing> list(const QStringList& dir, bool foldersOnly) const override;
    Result<QByteArray> readFile(const QStringList& names) const override {
        return DosFileServices::readHostFile(hostPath(names));
    }
    Err replaceFile(const QStringList& names, const QByteArray& bytes) override;
    Err remove(const QStringList& names) override;

private:
    QString root_;
    HostIo& io_;
};

}  // namespace

DosFileServices::DosFileServices(const QString& winePrefix, const QString& driveC, const QString& mountTable,
                                 HostIo& io) {
    const QString prefix = winePrefix.isEmpty() ? defaultPrefix() : winePrefix;
    const QString devices = QDir::cleanPath(QDir(prefix).absoluteFilePath(QStringLiteral("dosdevices")));

    QMap<QChar, DosDrive> found;
    QMap<QChar, bool> foundLower;  // "c:" beats "C:" when a prefix has both
    if (DIR* dir = ::opendir(hostBytes(devices).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const char* n = entry->d_name;
            const bool letter = (n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z');
            if (!letter || n[1] != ':' || n[2] != '\0') continue;
            const QChar key = QChar::fromLatin1(n[0]).toLower();
            const bool lower = n[0] >= 'a';
            if (found.contains(key) && (foundLower.value(key) || !lower)) continue;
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
    } else if (!found.contains(c) && !mountTable.isEmpty()) {
        const QStringList disks = findWindowsDisks(mountTable);
        if (disks.size() == 1) {
            found.insert(c, driveAt(c, disks.first()));
            found[c].origin = DosDrive::Origin::Found;
        } else {
            noDriveC_ = disks.isEmpty() ? Err::because(errnum::DeviceUnavailable, Why::NoWindowsDisk, {cLink})
                                        : Err::because(errnum::DeviceUnavailable, Why::SeveralWindowsDisks,
                                                       QStringList{cLink} + disks);
        }
    }
    if (!found.contains(QLatin1Char('z')))
        found.insert(QLatin1Char('z'), DosDrive{QLatin1Char('z'), QStringLiteral("/"), isFolder(QStringLiteral("/"))});
    drives_ = found.values();  // QMap keeps the letters in order
    for (DosDrive& d : drives_) {
        std::shared_ptr<DriveFiles> files;
        if (d.kind == DosDrive::Kind::Image && d.ready)
            files = std::make_shared<FatImage>(d.root, probeDiskImage(d.root));
        else if (d.kind == DosDrive::Kind::Image)
            files = openQemuDrive(d);  // the formats QEMU serves; none for the rest, which stay not ready
        files_.insert(d.letter, files ? files : std::make_shared<HostFolder>(d.root, io));
    }

    // Start where the process stands, on the drive whose root holds it most closely.
    const Placement here = place(drives_, QDir::currentPath());
    currentDrive_ = here.drive ? here.drive->letter : QLatin1Char('z');
    if (here.drive) currentPaths_.insert(currentDrive_, here.below.join(QLatin1Char('\\')));
}

const QList<DosDrive>& DosFileServices::drives() const { return drives_; }

const DosDrive* DosFileServices::drive(QChar letter) const {
    return findDrive(drives_, letter);
}

DriveFiles* DosFileServices::filesOf(QChar letter) const { return files_.value(letter).get(); }

Result<QString> DosFileServices::resolve(const QString& dosPath) const {
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok()) return {QString(), where.err};
    if (where.value.drive->kind != DosDrive::Kind::Folder)
        return {QString(), Err::of(errnum::PathFileAccess, QStringLiteral("Drive %1: is inside a disk image").arg(where.value.drive->letter))};
    return {where.value.hostPath(), Err::ok()};
}

Result<QString> DosFileServices::dosForm(const QString& dosPath) const {
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok()) return {QString(), where.err};
    return {QString(where.value.drive->letter) + QStringLiteral(":\\") + where.value.names.join(QLatin1Char('\\')),
            Err::ok()};
}

QString DosFileServices::dosPathOf(const QString& hostPath) const {
    if (hostPath.isEmpty()) return QString();
    const Placement at = place(drives_, QDir::current().absoluteFilePath(hostPath));
    if (!at.drive) return QString();
    return QString(at.drive->letter) + QStringLiteral(":\\") + at.below.join(QLatin1Char('\\'));
}

QString DosFileServices::currentDrive() const { return QString(currentDrive_) + QLatin1Char(':'); }

QString DosFileServices::currentDirectory() const { return currentDirectoryOf(currentDrive_); }

QString DosFileServices::currentDirectoryOf(QChar letter) const {
    const DosDrive* d = drive(letter);
    if (!d) return QString();
    return QString(d->letter) + QStringLiteral(":\\") + currentPaths_.value(d->letter);
}

Err DosFileServices::chdir(const QString& dosPath) {
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok()) return where.err;
    if (where.value.drive->kind == DosDrive::Kind::Folder) {
        const QString host = where.value.hostPath();
        struct stat st;
        if (!statPath(host, st))
            return Err::of(errnum::PathNotFound, systemReason(errno));
        if (!S_ISDIR(st.st_mode)) return Err::of(errnum::PathNotFound, systemReason(ENOTDIR));
    } else {
        // Not only "no such folder": an image can also fail to be read at all.
        const Result<DosListing> there = filesOf(where.value.drive->letter)->list(where.value.names, true);
        if (!there.ok()) return there.err;
    }
    currentDrive_ = where.value.drive->letter;
    currentPaths_.insert(currentDrive_, where.value.names.join(QLatin1Char('\\')));
    return Err::ok();
}

Result<DosListing> DosFileServices::list(const QString& dosDir, Entries entries) const {
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosDir, noDriveC_);
    if (!where.ok()) return {{}, where.err};
    return filesOf(where.value.drive->letter)->list(where.value.names, entries == DosFileServices::Entries::FoldersOnly);
}

bool HostFolder::isFolder(const QStringList& names) const { return ::isFolder(hostPath(names)); }

Result<DosListing> HostFolder::list(const QStringList& names, bool foldersOnly) const {
    const auto entries = foldersOnly ? DosFileServices::Entries::FoldersOnly : DosFileServices::Entries::All;
    const Result<QString> host{hostPath(names), Err::ok()};
    const QByteArray path = hostBytes(host.value);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return {{}, Err::of(errnum::PathNotFound, systemReason(error))};
        return {{}, missingErr(host.value, error)};
    }
    const int fd = ::dirfd(dir);
    NameSorter folders;
    NameSorter files;
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (n[0] == '.') continue;  // hidden, and "." and ".."
        bool folder = false;
        bool file = false;
        switch (entry->d_type) {
        case DT_DIR: folder = true; break;
        case DT_REG:
            if (entries == DosFileServices::Entries::FoldersOnly) continue;
            file = true;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            // A link counts as what it points to; a dangling one is left out.
            struct stat st;
            if (::fstatat(fd, n, &st, 0) == 0) {
                folder = S_ISDIR(st.st_mode);
                file = S_ISREG(st.st_mode);
            }
            break;
        }
        default: break;  // devices, pipes and sockets are no files to pick
        }
        if (!folder && (!file || entries == DosFileServices::Entries::FoldersOnly)) continue;
        (folder ? folders : files).add(n, std::strlen(n));
    }
    ::closedir(dir);

    DosListing listing;
    listing.folders = folders.sorted();
    listing.files = files.sorted();
    return {listing, Err::ok()};
}

Result<QByteArray> DosFileServices::readHostFile(const QString& hostPath) {
    // Below maxFileBytes: a host file of that very size has always been refused.
    FileBytes read = readRegularFile(hostBytes(hostPath).constData(), maxFileBytes - 1);
    switch (read.failure) {
    case FileFailure::None: return {std::move(read.bytes), Err::ok()};
    case FileFailure::Open: return {{}, missingErr(hostPath, read.error)};
    case FileFailure::Special: return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Not a regular file"))};
    default: return {{}, Err::of(errnum::PathFileAccess, systemReason(read.error))};
    }
}

Result<QByteArray> DosFileServices::readFile(const QString& dosPath) const {
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok()) return {{}, where.err};
    return filesOf(where.value.drive->letter)->readFile(where.value.names);
}

Err DosFileServices::replaceFile(const QString& dosPath, const QByteArray& bytes) {
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok()) return where.err;
    return filesOf(where.value.drive->letter)->replaceFile(where.value.names, bytes);
}

Err HostFolder::replaceFile(const QStringList& names, const QByteArray& bytes) {
    const Result<QString> target{hostPath(names), Err::ok()};
    const QString folder = parentOf(target.value);
    if (!::isFolder(folder)) return Err::of(errnum::PathNotFound, systemReason(ENOENT));
    struct stat old;
    const bool existed = statPath(target.value, old);
    if (existed && S_ISDIR(old.st_mode)) return Err::of(errnum::PathFileAccess, systemReason(EISDIR));

    // A fresh name beside the target, so the rename stays on one file system.
    QByteArray temp;
    UniqueFd fd;
    for (int attempt = 0; !fd && attempt < 16; ++attempt) {
        temp = hostBytes(target.value) + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = UniqueFd(io_.open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), &io_);
        if (!fd && errno != EEXIST) return writeErr(errno);
    }
    if (!fd) return writeErr(EEXIST);

    const auto fail = [&](int error) {
        fd.reset();
        io_.unlink(temp.constData());
        return writeErr(error);
    };
    // The new logo keeps the old one's permissions.
    if (existed && ::fchmod(fd.get(), old.st_mode & 07777) != 0 && errno != EPERM) return fail(errno);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t put = io_.write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (put == 0) return fail(ENOSPC);  // a write that makes no progress has no room
        done += put;
    }
    if (io_.fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);
    if (io_.rename(temp.constData(), hostBytes(target.value).constData()) != 0) return fail(errno);
    return syncFolder(io_, folder);
}

Err DosFileServices::copyOver(const QString& from, const QString& to, const Accept& accept) {
    Result<Located> source = locate(drives_, currentDrive_, currentPaths_, from, noDriveC_);
    if (!source.ok()) return source.err;
    Result<Located> target = locate(drives_, currentDrive_, currentPaths_, to, noDriveC_);
    if (!target.ok()) return target.err;

    // From any drive to any drive: read whole, then write.
    const Result<QByteArray> bytes = filesOf(source.value.drive->letter)->readFile(source.value.names);
    if (!bytes.ok()) return bytes.err;
    if (accept) {
        const Err refused = accept(bytes.value);
        if (refused.failed()) return refused;
    }
    // Copying a file onto itself: it already is the copy, and rewriting it
    // would only cost the links it has.
    const bool sameKind = source.value.drive->kind == target.value.drive->kind;
    if (sameKind && source.value.drive->kind == DosDrive::Kind::Folder) {
        struct stat src;
        struct stat dst;
        if (statPath(source.value.hostPath(), src) && statPath(target.value.hostPath(), dst) && S_ISREG(dst.st_mode) &&
            dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
            return Err::ok();
    }
    return filesOf(target.value.drive->letter)->replaceFile(target.value.names, bytes.value);
}

Err DosFileServices::remove(const QString& dosPath) {
    Result<Located> where = locate(drives_, currentDrive_, currentPaths_, dosPath, noDriveC_);
    if (!where.ok()) return where.err;
    return filesOf(where.value.drive->letter)->remove(where.value.names);
}

Err HostFolder::remove(const QStringList& names) {
    const Result<QString> host{hostPath(names), Err::ok()};
    const QByteArray path = hostBytes(host.value);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) return missingErr(host.value, errno);
    if (S_ISDIR(st.st_mode)) return Err::of(errnum::PathFileAccess, systemReason(EISDIR));
    if (io_.unlink(path.constData()) != 0) return missingErr(host.value, errno);
    return syncFolder(io_, parentOf(host.value));
}
