#include "dos/hostfolder.h"

#include "dos/dosfs.h"
#include "base/fd.h"
#include "base/regularfile.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace hostpath {

QByteArray bytes(const QString& path) { return QFile::encodeName(path); }

bool statOf(const QString& path, struct stat& st) { return ::stat(bytes(path).constData(), &st) == 0; }

bool isFolder(const QString& path)
{
    struct stat st;
    return statOf(path, st) && S_ISDIR(st.st_mode);
}

QString join(const QString& root, const QString& rest)
{
    if (rest.isEmpty())
        return root;
    return root.endsWith(QLatin1Char('/')) ? root + rest : root + QLatin1Char('/') + rest;
}

}  // namespace hostpath

namespace {

// A write that failed: a full disk is 61, a disk that refuses writes 70.
Err writeErr(int error) { return Err::of(errnum::ofErrno(error, errnum::PathFileAccess), systemReason(error)); }

// A folder the kernel will not let us make or delete a name in (no right, a
// read-only mount, an immutable folder) is said to be read-only, as such.
Err folderErr(const QString& folder, int error)
{
    if (errnum::meansReadOnly(error))
        return Err::because(errnum::PermissionDenied, Why::FolderReadOnly, {folder}, systemReason(error));
    return writeErr(error);
}

// Makes a folder's entries (a rename, a deletion) durable.
Err syncFolder(HostIo& io, const QString& folder)
{
    UniqueFd fd(io.open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0), &io);
    if (!fd)
        return writeErr(errno);
    const int rc = io.fsync(fd.get());
    const int error = errno;
    fd.reset();
    return rc == 0 ? Err::ok() : writeErr(error);
}

QString parentOf(const QString& hostPath)
{
    const qsizetype slash = hostPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : hostPath.left(slash);
}

// Errors for a path that could not be reached: the last component missing is
// "file not found", a folder on the way missing (or a file in its place) is
// "path not found".
Err missingErr(const QString& hostPath, int error)
{
    if (error == ENOENT && hostpath::isFolder(parentOf(hostPath)))
        return Err::of(errnum::FileNotFound, systemReason(error));
    if (error == ENOENT || error == ENOTDIR)
        return Err::of(errnum::PathNotFound, systemReason(error));
    return Err::of(errnum::ofErrno(error, errnum::PathFileAccess, errnum::Meanings::RefusalOnly), systemReason(error));
}

bool isAsciiOnly(const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

// Collects the names of one kind of entry and sorts them like dosLess. Pure
// ASCII names (nearly all of them) sit in one buffer next to a lower-cased copy
// and are compared with memcmp, which gives exactly dosLess's order without
// case-folding on every comparison of a large folder; other names go through Qt.
class NameSorter {
public:
    void add(const char* name, size_t len)
    {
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

    QStringList sorted()
    {
        std::sort(recs_.begin(), recs_.end(), [this](const Rec& a, const Rec& b) { return less(a, b); });
        QStringList names;
        names.reserve(qsizetype(recs_.size()));
        for (const Rec& r : recs_)
            names.append(r.wide < 0 ? QString::fromLatin1(ascii(r)) : wide_[size_t(r.wide)]);
        return names;
    }

private:
    struct Rec {
        uint32_t offset;  // name, then its lower-cased copy, in arena_
        uint32_t length;
        int32_t wide;  // index into wide_, or -1 for an ASCII name
    };

    QLatin1StringView ascii(const Rec& r) const { return {arena_.data() + r.offset, qsizetype(r.length)}; }

    static int bytes(const char* a, uint32_t la, const char* b, uint32_t lb)
    {
        const int c = std::memcmp(a, b, std::min(la, lb));
        return c != 0 ? c : (la < lb ? -1 : la > lb ? 1 : 0);
    }

    bool less(const Rec& a, const Rec& b) const
    {
        if (a.wide < 0 && b.wide < 0) {
            const char* pa = arena_.data() + a.offset;
            const char* pb = arena_.data() + b.offset;
            const int ci = bytes(pa + a.length, a.length, pb + b.length, b.length);
            return ci != 0 ? ci < 0 : bytes(pa, a.length, pb, b.length) < 0;
        }
        if (a.wide >= 0 && b.wide >= 0)
            return dosLess(wide_[size_t(a.wide)], wide_[size_t(b.wide)]);
        // One of each: compare the wide one against the ASCII view, no copies.
        const bool aWide = a.wide >= 0;
        const QString& w = wide_[size_t(aWide ? a.wide : b.wide)];
        const QLatin1StringView n = ascii(aWide ? b : a);
        int c = QString::compare(w, n, Qt::CaseInsensitive);
        if (c == 0)
            c = QString::compare(w, n, Qt::CaseSensitive);
        return aWide ? c < 0 : c > 0;
    }

    std::string arena_;
    std::vector<Rec> recs_;
    std::vector<QString> wide_;
};

}  // namespace

QString HostFolder::hostPath(const QStringList& names) const
{
    return hostpath::join(root_, names.join(QLatin1Char('/')));
}

bool HostFolder::isFolder(const QStringList& names) const { return hostpath::isFolder(hostPath(names)); }

Result<DosListing> HostFolder::list(const QStringList& names, bool foldersOnly) const
{
    const auto entries = foldersOnly ? DosFileServices::Entries::FoldersOnly : DosFileServices::Entries::All;
    const Result<QString> host{hostPath(names), Err::ok()};
    const QByteArray path = hostpath::bytes(host.value);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return {{}, Err::of(errnum::PathNotFound, systemReason(error))};
        return {{}, missingErr(host.value, error)};
    }
    const int fd = ::dirfd(dir);
    NameSorter folders;
    NameSorter files;
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if (n[0] == '.')
            continue;  // hidden, and "." and ".."
        bool folder = false;
        bool file = false;
        switch (entry->d_type) {
        case DT_DIR:
            folder = true;
            break;
        case DT_REG:
            if (entries == DosFileServices::Entries::FoldersOnly)
                continue;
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
        default:
            break;  // devices, pipes and sockets are no files to pick
        }
        if (!folder && (!file || entries == DosFileServices::Entries::FoldersOnly))
            continue;
        (folder ? folders : files).add(n, std::strlen(n));
    }
    ::closedir(dir);

    DosListing listing;
    listing.folders = folders.sorted();
    listing.files = files.sorted();
    return {listing, Err::ok()};
}

Result<QByteArray> HostFolder::readFile(const QStringList& names) const { return readHostFile(hostPath(names)); }

Result<QByteArray> HostFolder::readHostFile(const QString& hostPath)
{
    // Below maxFileBytes: a host file of that very size has always been refused.
    FileBytes read = readRegularFile(hostpath::bytes(hostPath).constData(), maxFileBytes - 1);
    switch (read.failure) {
    case FileFailure::None:
        return {std::move(read.bytes), Err::ok()};
    case FileFailure::Open:
        return {{}, missingErr(hostPath, read.error)};
    case FileFailure::Special:
        return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Not a regular file"))};
    default:
        return {{}, Err::of(errnum::PathFileAccess, systemReason(read.error))};
    }
}

QString HostFolder::entryFor(const QString& folder, const QString& name)
{
    const QByteArray folderBytes = hostpath::bytes(folder);
    const QByteArray nameBytes = hostpath::bytes(name);
    struct stat st;
    if (::lstat((folderBytes + '/' + nameBytes).constData(), &st) == 0)
        return name;

    DIR* dir = ::opendir(folderBytes.constData());
    if (!dir)
        return QString();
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
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        const QString candidate = QFile::decodeName(n);
        if (QString::compare(candidate, name, Qt::CaseInsensitive) != 0)
            continue;
        if (best.isNull() || dosLess(candidate, best))
            best = candidate;
    }
    ::closedir(dir);
    return best;
}

Err HostFolder::replaceFile(const QStringList& names, const QByteArray& bytes)
{
    const Result<QString> target{hostPath(names), Err::ok()};
    const QString folder = parentOf(target.value);
    if (!hostpath::isFolder(folder))
        return Err::of(errnum::PathNotFound, systemReason(ENOENT));
    struct stat old;
    const bool existed = hostpath::statOf(target.value, old);
    if (existed && S_ISDIR(old.st_mode))
        return Err::of(errnum::PathFileAccess, systemReason(EISDIR));

    // A fresh name beside the target, so the rename stays on one file system.
    QByteArray temp;
    UniqueFd fd;
    for (int attempt = 0; !fd && attempt < 16; ++attempt) {
        temp = hostpath::bytes(target.value) + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = UniqueFd(io_.open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), &io_);
        if (!fd && errno != EEXIST)
            return folderErr(folder, errno);
    }
    if (!fd)
        return writeErr(EEXIST);

    const auto fail = [&](int error) {
        fd.reset();
        io_.unlink(temp.constData());
        return writeErr(error);
    };
    // The new logo keeps the old one's permissions.
    if (existed && ::fchmod(fd.get(), old.st_mode & 07777) != 0 && errno != EPERM)
        return fail(errno);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t put = io_.write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (put == 0)
            return fail(ENOSPC);  // a write that makes no progress has no room
        done += put;
    }
    if (io_.fsync(fd.get()) != 0)
        return fail(errno);
    if (fd.close() != 0)
        return fail(errno);
    if (io_.rename(temp.constData(), hostpath::bytes(target.value).constData()) != 0)
        return fail(errno);
    return syncFolder(io_, folder);
}

Err HostFolder::remove(const QStringList& names)
{
    const Result<QString> host{hostPath(names), Err::ok()};
    const QByteArray path = hostpath::bytes(host.value);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return missingErr(host.value, errno);
    if (S_ISDIR(st.st_mode))
        return Err::of(errnum::PathFileAccess, systemReason(EISDIR));
    if (io_.unlink(path.constData()) != 0) {
        // EPERM here may be the file's own (immutable), so only these two speak for the folder.
        const int error = errno;
        return error == EACCES || error == EROFS ? folderErr(parentOf(host.value), error)
                                                 : missingErr(host.value, error);
    }
    return syncFolder(io_, parentOf(host.value));
}
