#include "images/diskuse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// QEMU's permission bytes: 100 + n for a permission held, 200 + n for one not
// shared with others; n = 0 consistent read, 1 write.
constexpr off_t LockBytes[] = {100, 101, 201};

// One byte of the image, for an open-file-description lock call.
struct flock oneByte(short type, off_t at)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return fl;
}

bool lockByte(int fd, off_t at)
{
    struct flock fl = oneByte(F_RDLCK, at);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether an open file description other than ours holds the byte; locks of
// the same description never conflict, so ours do not count.
bool heldByOthers(int fd, off_t at)
{
    struct flock fl = oneByte(F_WRLCK, at);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

QString programOf(const QString& procDir)
{
    const QString exe = QFile::symLinkTarget(procDir + QStringLiteral("/exe"));
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile cmdline(procDir + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
        if (!argv0.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    }
    QFile comm(procDir + QStringLiteral("/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
}

QString procText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool isMorvanta(qint64 pid)
{
    return pid > 0 && programOf(QStringLiteral("/proc/%1").arg(pid)) == QLatin1String("morvanta");
}

qint64 parentOf(qint64 pid)
{
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const QString stat = procText(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).section(QLatin1Char(' '), 1, 1).toLongLong();
}

// Who the holder is: a daemon whose mount point is in a Morvanta's private
// folder ("<folder>/morvanta/<PID>-<n>.raw") belongs to that Morvanta, its
// parent, or to the PID in the name when it was left behind.
DiskHolder holder(const QString& procDir, qint64 pid)
{
    DiskHolder h{programOf(procDir), pid, DiskHolder::Kind::Other};
    if (h.program == QLatin1String("morvanta")) {
        h.kind = DiskHolder::Kind::Morvanta;
        return h;
    }
    if (!h.program.startsWith(QLatin1String("qemu-storage-daemon")))
        return h;
    static const QRegularExpression ours(
        QStringLiteral("\"mountpoint\":\"[^\"]*/morvanta(?:-\\d+)?/(\\d+)-\\d+\\.raw\""));
    const QRegularExpressionMatch m = ours.match(procText(procDir + QStringLiteral("/cmdline")));
    if (!m.hasMatch())
        return h;
    h.kind = DiskHolder::Kind::MorvantaDaemon;
    for (const qint64 owner : {parentOf(pid), m.captured(1).toLongLong()}) {
        if (owner != qint64(::getpid()) && isMorvanta(owner)) {
            h = {QStringLiteral("morvanta"), owner, DiskHolder::Kind::Morvanta};
            break;
        }
    }
    return h;
}

bool openForWriting(const QString& fdinfo)
{
    QFile f(fdinfo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("flags:"))
            continue;
        bool ok = false;
        const uint flags = line.mid(6).trimmed().toUInt(&ok, 8);
        return ok && (flags & O_ACCMODE) != O_RDONLY;
    }
    return false;
}

// Whether a path names the file `target` is, told by what the kernel already
// knows: a plain stat of another process's file on a network or FUSE file
// system whose server does not answer (a stopped sshfs, say) would wait for
// that server for good, and the write with it.
bool sameFile(const char* path, const struct stat& target)
{
    struct statx st;
    return ::statx(AT_FDCWD, path, AT_STATX_DONT_SYNC, STATX_INO, &st) == 0
           && makedev(st.stx_dev_major, st.stx_dev_minor) == target.st_dev && st.stx_ino == target.st_ino;
}

}  // namespace

QList<DiskHolder> writersOf(const QString& hostPath)
{
    QList<DiskHolder> found;
    struct stat target;
    if (::stat(QFile::encodeName(hostPath).constData(), &target) != 0)
        return found;
    const long self = long(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* p = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(p->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        const std::string procDir = std::string("/proc/") + p->d_name;
        DIR* fds = ::opendir((procDir + "/fd").c_str());
        if (!fds)
            continue;  // another user's process: only a lock can tell
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            // The fd link leads to the open file itself, wherever it was opened from.
            if (!sameFile((procDir + "/fd/" + fd->d_name).c_str(), target))
                continue;
            if (openForWriting(QString::fromStdString(procDir + "/fdinfo/" + fd->d_name))) {
                found.append(holder(QString::fromStdString(procDir), pid));
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

Err DiskHolder::refusal() const
{
    switch (kind) {
    case Kind::Morvanta:
        return Err::because(errnum::PermissionDenied, Why::DiskInUseByMorvanta, {QString::number(pid)});
    case Kind::MorvantaDaemon:
        return Err::because(errnum::PermissionDenied, Why::DiskInUseByMorvantaDaemon, {QString::number(pid)});
    case Kind::Other:
        break;
    }
    return Err::because(errnum::PermissionDenied, Why::DiskInUseBy, {program, QString::number(pid)});
}

QStringList loopDevicesOf(const QString& hostPath, const QString& sysfs)
{
    QStringList found;
    struct stat target;
    if (::stat(QFile::encodeName(hostPath).constData(), &target) != 0)
        return found;
    const QString canonical = QFileInfo(hostPath).canonicalFilePath();
    const QDir block(sysfs + QStringLiteral("/block"));
    for (const QString& name :
         block.entryList({QStringLiteral("loop*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile f(block.filePath(name) + QStringLiteral("/loop/backing_file"));
        if (!f.open(QIODevice::ReadOnly))
            continue;  // not attached
        QByteArray backing = f.readAll();
        if (backing.endsWith('\n'))
            backing.chop(1);
        if (backing.isEmpty())
            continue;
        // The kernel keeps the name the file had when attached; the file
        // itself may be reached by another one.
        if (QFile::decodeName(backing) == canonical || sameFile(backing.constData(), target))
            found.append(QStringLiteral("/dev/") + name);
    }
    return found;
}

Err DiskWriteLock::take(const QStringList& hostPaths, std::unique_ptr<DiskWriteLock>& lock, const QString& sysfs)
{
    std::unique_ptr<DiskWriteLock> held(new DiskWriteLock);
    bool locked = true;
    for (const QString& path : hostPaths) {
        UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            const int error = errno;
            return Err::of(errnum::ofErrno(error, errnum::DiskNotReady, errnum::Meanings::RefusalOnly),
                           systemReason(error));
        }
        // First the locks, so nothing that honours them can start on the disk
        // between the check below and the end of the write.
        for (const off_t at : LockBytes)
            locked = lockByte(fd.get(), at) && locked;
        held->fds_.push_back(std::move(fd));
    }

    for (const QString& path : hostPaths) {
        const QList<DiskHolder> writers = writersOf(path);
        if (!writers.isEmpty())
            return writers.first().refusal();
    }
    bool others = !locked;
    for (const UniqueFd& fd : held->fds_)
        for (const off_t at : LockBytes)
            others = others || heldByOthers(fd.get(), at);
    if (others)
        return Err::because(errnum::PermissionDenied, Why::DiskInUse);
    for (const QString& path : hostPaths) {
        const QStringList loops = loopDevicesOf(path, sysfs);
        if (!loops.isEmpty())
            return Err::because(errnum::PermissionDenied, Why::DiskLoopDevice, {loops.first()});
    }
    for (const QString& path : hostPaths) {
        const QString bochs = path + QStringLiteral(".lock");
        if (QFileInfo::exists(bochs))
            return Err::because(errnum::PermissionDenied, Why::DiskBochsLock, {QFileInfo(bochs).fileName()});
    }
    lock = std::move(held);
    return Err::ok();
}

Err DiskWriteLock::sync()
{
    for (const UniqueFd& fd : fds_)
        if (::fsync(fd.get()) != 0)
            return Err::of(errnum::PathFileAccess, systemReason(errno));
    return Err::ok();
}

DiskWriteLock::~DiskWriteLock() = default;
