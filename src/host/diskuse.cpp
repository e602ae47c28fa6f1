#include "host/diskuse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>

#include <dirent.h>
#include <pwd.h>
#include <sys/xattr.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "host/mountinfo.h"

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
// that server for good, and the write with it. A block device counts by its
// number: the same disk may be opened through any node for it (/dev/sdb, a
// node in a container's /dev).
bool sameFile(const char* path, const struct stat& target)
{
    struct statx st;
    if (S_ISBLK(target.st_mode))
        return ::statx(AT_FDCWD, path, AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0 && S_ISBLK(st.stx_mode)
               && makedev(st.stx_rdev_major, st.stx_rdev_minor) == target.st_rdev;
    return ::statx(AT_FDCWD, path, AT_STATX_DONT_SYNC, STATX_INO, &st) == 0
           && makedev(st.stx_dev_major, st.stx_dev_minor) == target.st_dev && st.stx_ino == target.st_ino;
}

}  // namespace

namespace {

struct Partition {
    int index = 0;   // 1 for the first
    QString name;    // "sdb1"
    QString number;  // "8:17"
};

QString sysText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

// The device's numbers ("8:16"), or nothing for anything but a block device.
QString deviceNumber(const QString& device)
{
    struct stat st;
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return QString();
    return QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
}

// A whole disk's partitions, in order: folders of its own in sysfs, each with
// a "partition" file that holds its index.
QList<Partition> partitionsIn(const QString& sysfs, const QString& number)
{
    QList<Partition> found;
    const QDir disk(sysfs + QStringLiteral("/dev/block/") + number);
    for (const QString& name : disk.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        bool ok = false;
        const int index = sysText(disk.filePath(name + QStringLiteral("/partition"))).toInt(&ok);
        if (ok)
            found.append({index, name, sysText(disk.filePath(name + QStringLiteral("/dev")))});
    }
    std::sort(found.begin(), found.end(), [](const Partition& a, const Partition& b) { return a.index < b.index; });
    return found;
}

}  // namespace

namespace {

// What one pass over /proc found: the holders it could see, and the first
// process it could not look into that may have one of the files all the same.
struct OpenFilesScan {
    QList<DiskHolder> found;
    qint64 unseenPid = 0;
    uint unseenUid = 0;
    bool sawReaders = false;  // a Morvanta's, or its daemon's, which are no hindrance
};

// A process's ids from its status, which anyone may read: "Uid:" and "Gid:"
// (real, effective, saved, file system), "Groups:".
struct Credentials {
    QList<uint> uids, gids;
};

Credentials credentialsOf(const std::string& procDir)
{
    Credentials c;
    const QString status = procText(QString::fromStdString(procDir + "/status"));
    for (const QString& line : status.split(QLatin1Char('\n'))) {
        QList<uint>* into = line.startsWith(QLatin1String("Uid:")) ? &c.uids
                            : line.startsWith(QLatin1String("Gid:")) || line.startsWith(QLatin1String("Groups:"))
                                ? &c.gids
                                : nullptr;
        if (!into)
            continue;
        for (const QString& id :
             line.section(QLatin1Char(':'), 1).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint n = id.trimmed().toUInt(&ok);
            if (ok)
                into->append(n);
        }
    }
    return c;
}

// Whether the file's permissions (its mode, or its access list where it has
// one) let a process with these ids open it at all; its owner may change them.
bool mayOpen(const Credentials& c, const struct stat& st, const QByteArray& acl)
{
    if (c.uids.contains(uint(st.st_uid)))
        return true;
    constexpr uint readWrite = 6;
    // The kernel's form of an access list: a version, then (tag, perm, id) entries.
    if (acl.size() >= 4) {
        uint mask = 7;
        bool byUser = false, byGroup = false;
        uint groupBits = 0;
        for (qsizetype at = 4; at + 8 <= acl.size(); at += 8) {
            const auto u16 = [&](qsizetype i) { return uint(quint8(acl[i])) | uint(quint8(acl[i + 1])) << 8; };
            const uint tag = u16(at), perm = u16(at + 2);
            const uint id = u16(at + 4) | u16(at + 6) << 16;
            if (tag == 0x10)
                mask = perm;
            else if (tag == 0x02 && c.uids.contains(id))
                byUser = byUser || (perm & readWrite);
            else if ((tag == 0x04 && c.gids.contains(uint(st.st_gid))) || (tag == 0x08 && c.gids.contains(id))) {
                byGroup = true;
                groupBits |= perm;
            }
        }
        if (byUser && (mask & readWrite))
            return true;
        if (byGroup)
            return groupBits & mask & readWrite;
        return st.st_mode & readWrite;
    }
    if (c.gids.contains(uint(st.st_gid)))
        return st.st_mode & (readWrite << 3);
    return st.st_mode & readWrite;
}

QByteArray accessListOf(const char* path)
{
    char buffer[1024];
    const ssize_t n = ::getxattr(path, "system.posix_acl_access", buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

// Every process other than this one with one of `targets` open, once each,
// from one pass over /proc: the fd links lead to the open files themselves,
// wherever they were opened from. Another user's process cannot be looked
// into; the first of those whose ids would let it open one of the files
// (`access`: each target's access list) is told as unseen.
OpenFilesScan scanOpenFiles(const std::vector<struct stat>& targets, const std::vector<QByteArray>& access,
                            bool writersOnly)
{
    OpenFilesScan scan;
    QList<DiskHolder>& found = scan.found;
    if (targets.empty())
        return scan;
    const long self = long(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return scan;
    while (const dirent* p = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(p->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        const std::string procDir = std::string("/proc/") + p->d_name;
        DIR* fds = ::opendir((procDir + "/fd").c_str());
        if (!fds) {
            if (errno == EACCES && scan.unseenPid == 0) {
                const Credentials c = credentialsOf(procDir);
                // Root's own programs are left to root: every system service is one.
                bool may = false;
                for (size_t i = 0; i < targets.size() && !may; ++i)
                    may = !c.uids.isEmpty() && !c.uids.contains(0u) && mayOpen(c, targets[i], access[i]);
                if (may) {
                    scan.unseenPid = pid;
                    scan.unseenUid = c.uids.value(1, c.uids.value(0));
                }
            }
            continue;
        }
        bool open = false, writing = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            const std::string link = procDir + "/fd/" + fd->d_name;
            if (!std::any_of(targets.begin(), targets.end(),
                             [&](const struct stat& t) { return sameFile(link.c_str(), t); }))
                continue;
            open = true;
            if (openForWriting(QString::fromStdString(procDir + "/fdinfo/" + fd->d_name))) {
                writing = true;
                break;
            }
        }
        ::closedir(fds);
        if (!writing && (!open || writersOnly))
            continue;
        DiskHolder h = holder(QString::fromStdString(procDir), pid);
        h.writing = writing;
        // A Morvanta's own reading is no use of the disk: its browsing view
        // only looks, and is started afresh once the image has changed.
        if (writing || h.kind == DiskHolder::Kind::Other)
            found.append(h);
        else
            scan.sawReaders = true;
    }
    ::closedir(proc);
    // A program writing is the likelier virtual machine, so it is the one named.
    std::stable_partition(found.begin(), found.end(), [](const DiskHolder& h) { return h.writing; });
    return scan;
}

// The numbers of a block device's whole disk and of all its partitions: a
// program that has any of them has the disk.
QList<dev_t> diskFamilyOf(const struct stat& device)
{
    QList<dev_t> family{device.st_rdev};
    QString number = QStringLiteral("%1:%2").arg(major(device.st_rdev)).arg(minor(device.st_rdev));
    // sysfs keeps a partition in its disk's folder: .../block/sdb/sdb1.
    const QString sys = QFileInfo(QStringLiteral("/sys/dev/block/") + number).canonicalFilePath();
    if (!sys.isEmpty() && QFileInfo::exists(sys + QStringLiteral("/partition"))) {
        number = sysText(QFileInfo(sys).path() + QStringLiteral("/dev"));
        if (number.isEmpty())
            return family;
    }
    QStringList numbers{number};
    for (const Partition& p : partitionsIn(QStringLiteral("/sys"), number))
        numbers.append(p.number);
    for (const QString& n : numbers) {
        bool okMajor = false, okMinor = false;
        const dev_t d = makedev(n.section(QLatin1Char(':'), 0, 0).toUInt(&okMajor),
                                n.section(QLatin1Char(':'), 1, 1).toUInt(&okMinor));
        if (okMajor && okMinor && !family.contains(d))
            family.append(d);
    }
    return family;
}

// What to look for: each file as stat() has it, and for a block device the
// other devices of its disk as well.
std::vector<struct stat> statsOf(const QStringList& hostPaths, std::vector<QByteArray>* access = nullptr)
{
    std::vector<struct stat> targets;
    for (const QString& path : hostPaths) {
        const QByteArray name = QFile::encodeName(path);
        struct stat st;
        if (::stat(name.constData(), &st) != 0)
            continue;
        const QByteArray acl = access ? accessListOf(name.constData()) : QByteArray();
        const QList<dev_t> family = S_ISBLK(st.st_mode) ? diskFamilyOf(st) : QList<dev_t>{st.st_rdev};
        for (const dev_t d : family) {
            st.st_rdev = d;
            targets.push_back(st);
            if (access)
                access->push_back(acl);
        }
    }
    return targets;
}

QList<DiskHolder> scanFor(const QStringList& hostPaths, bool writersOnly)
{
    std::vector<QByteArray> access;
    const std::vector<struct stat> targets = statsOf(hostPaths, &access);
    return scanOpenFiles(targets, access, writersOnly).found;
}

// The refusal where a lease could not answer for a file and a process that
// may have it could not be looked into.
Err unseenRefusal(const OpenFilesScan& scan)
{
    if (scan.unseenPid == 0)
        return Err::ok();
    QString account = QString::number(scan.unseenUid);
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid_t(scan.unseenUid), &pw, buffer, sizeof buffer, &found) == 0 && found)
        account = QString::fromLocal8Bit(found->pw_name);
    return Err::because(errnum::PermissionDenied, Why::DiskUseUnseen, {account, QString::number(scan.unseenPid)});
}

// Whether a process has the file open, where that can be seen.
bool hasOpen(qint64 pid, const struct stat& target, bool& seen)
{
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    seen = fds != nullptr;
    if (!fds)
        return false;
    bool open = false;
    while (const dirent* fd = ::readdir(fds)) {
        if (fd->d_name[0] != '.' && sameFile((fdDir + "/" + fd->d_name).c_str(), target)) {
            open = true;
            break;
        }
    }
    ::closedir(fds);
    return open;
}

// Whether this process has the file open on a descriptor other than
// `except` (a browsing view of the window's, say), which a lease counts too.
bool openHereToo(const QString& hostPath, int except)
{
    struct stat target;
    if (::stat(QFile::encodeName(hostPath).constData(), &target) != 0)
        return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return true;  // cannot tell: as before, the scan's word stands
    bool open = false;
    const int own = ::dirfd(fds);
    while (const dirent* fd = ::readdir(fds)) {
        char* end = nullptr;
        const long n = std::strtol(fd->d_name, &end, 10);
        if (*end != '\0' || n == except || n == own)
            continue;
        if (sameFile((std::string("/proc/self/fd/") + fd->d_name).c_str(), target)) {
            open = true;
            break;
        }
    }
    ::closedir(fds);
    return open;
}

}  // namespace

QList<DiskHolder> writersOf(const QString& hostPath) { return scanFor({hostPath}, true); }

QList<DiskHolder> holdersOf(const QStringList& hostPaths) { return scanFor(hostPaths, false); }

QList<DiskHolder> leaseHoldersOf(const QString& hostPath)
{
    QList<DiskHolder> found;
    const QByteArray name = QFile::encodeName(hostPath);
    struct stat target;
    if (::stat(name.constData(), &target) != 0)
        return found;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return found;
    // "1: LEASE  ACTIVE    WRITE 4242 fe:00:10953136 0 EOF": the device's
    // numbers in hex, the inode in decimal; waiters' lines have "->" after the number.
    const QByteArray inode = ':' + QByteArray::number(quint64(target.st_ino));
    QList<QList<QByteArray>> leases;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "LEASE" && f[5].endsWith(inode))
            leases.append(f);
    }
    if (leases.isEmpty())
        return found;
    // /proc/locks names the file system's own device, which the mount table
    // has; btrfs gives each subvolume's files a device number of their own.
    dev_t device = target.st_dev;
    struct statx sx;
    if (::statx(AT_FDCWD, name.constData(), AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &sx) == 0
        && (sx.stx_mask & STATX_MNT_ID)) {
        for (const MountEntry& m : readMountTable()) {
            if (quint64(m.id) == sx.stx_mnt_id) {
                device = dev_t(m.device);
                break;
            }
        }
    }
    const QByteArray file = QByteArray::number(major(device), 16).rightJustified(2, '0') + ':'
                            + QByteArray::number(minor(device), 16).rightJustified(2, '0') + inode;
    for (const QList<QByteArray>& f : leases) {
        const qint64 pid = f[4].toLongLong();
        if (f[5] != file || pid <= 0 || pid == qint64(::getpid()))
            continue;
        // Subvolumes of one btrfs share the device and number their files
        // each from the start: a holder that can be looked into must have
        // this very file open.
        bool seen = false;
        if (!hasOpen(pid, target, seen) && seen)
            continue;
        DiskHolder h = holder(QStringLiteral("/proc/%1").arg(pid), pid);
        h.writing = true;
        found.append(h);
    }
    return found;
}

bool leasedByOthers(const QString& hostPath)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (leaseHoldersOf(hostPath).isEmpty())
            return false;
        // Another Morvanta's write is over within moments.
        if (waited.elapsed() > 2000)
            return true;
        ::usleep(20000);
    }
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

Err bochsLockOf(const QString& hostPath)
{
    const QString lock = hostPath + QStringLiteral(".lock");
    if (!QFileInfo::exists(lock))
        return Err::ok();
    return Err::because(errnum::PermissionDenied, Why::DiskBochsLock, {QFileInfo(lock).fileName()});
}

bool isBlockDevice(const QString& hostPath)
{
    struct stat st;
    return ::stat(QFile::encodeName(hostPath).constData(), &st) == 0 && S_ISBLK(st.st_mode);
}

Err readOnlyRefusal(const QString& hostPath, int error)
{
    if (!errnum::meansReadOnly(error))
        return Err::ok();
    const QString reason = systemReason(error);
    if (isBlockDevice(hostPath))
        return Err::because(errnum::PermissionDenied, Why::DeviceReadOnly, {hostPath}, reason);
    return Err::because(errnum::PermissionDenied, Why::ImageFileReadOnly, {QFileInfo(hostPath).fileName()}, reason);
}

Err checkWritable(const QStringList& hostPaths)
{
    for (const QString& path : hostPaths) {
        const QByteArray name = QFile::encodeName(path);
        // The effective user's rights, which the kernel also answers for a
        // read-only mount (EROFS) and an immutable file (EPERM); root passes
        // the permission bits, never those.
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) {
            if (const Err err = readOnlyRefusal(path, errno); err.failed())
                return err;
            continue;
        }
        if (!isBlockDevice(path))
            continue;
        // A device set read-only (blockdev --setro, a write-protected card)
        // has a node that may be written all the same.
        const UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        int readOnly = 0;
        if (fd && ::ioctl(fd.get(), BLKROGET, &readOnly) == 0 && readOnly)
            return readOnlyRefusal(path, EROFS);
    }
    return Err::ok();
}

QStringList partitionsOf(const QString& device, const QString& sysfs)
{
    QStringList found;
    const QString number = deviceNumber(device);
    if (!number.isEmpty())
        for (const Partition& p : partitionsIn(sysfs, number))
            found.append(QStringLiteral("/dev/") + p.name);
    return found;
}

QStringList mountPointsOf(const QString& device, const QString& mountinfo, const QString& sysfs)
{
    QStringList found;
    const QString self = deviceNumber(device);
    if (self.isEmpty())
        return found;
    QStringList numbers{self};
    for (const Partition& p : partitionsIn(sysfs, self))
        numbers.append(p.number);
    for (const MountEntry& m : readMountTable(mountinfo)) {
        const QString number = QStringLiteral("%1:%2").arg(major(m.device)).arg(minor(m.device));
        if (numbers.contains(number) && !found.contains(m.mountPoint))
            found.append(m.mountPoint);
    }
    return found;
}

Err deviceInUse(const QString& device)
{
    const QStringList points = mountPointsOf(device);
    if (!points.isEmpty())
        return Err::because(errnum::PermissionDenied, Why::DeviceMounted, {device, points.first()},
                            systemReason(EBUSY));
    // A program that holds it exclusively (a partition editor, another
    // Morvanta writing) is named where it can be seen.
    if (const QList<DiskHolder> holders = holdersOf({device}); !holders.isEmpty())
        return holders.first().refusal();
    return Err::because(errnum::PermissionDenied, Why::DeviceBusy, {device}, systemReason(EBUSY));
}

DeviceAccess deviceAccess(const QString& device)
{
    DeviceAccess access;
    const UniqueFd fd(::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_EXCL));
    if (fd)
        return access;
    access.error = errno;
    switch (access.error) {
    case EACCES:
    case EPERM:
        access.kind = DeviceAccess::Kind::NoRight;
        break;
    case EBUSY:
        access.mountPoints = mountPointsOf(device);
        access.kind = access.mountPoints.isEmpty() ? DeviceAccess::Kind::Busy : DeviceAccess::Kind::Mounted;
        break;
    default:
        access.kind = DeviceAccess::Kind::Failed;
        break;
    }
    return access;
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

namespace {

// The node of the whole disk a partition is on ("/dev/sdb" for "/dev/sdb1"),
// or nothing when the device is a whole disk or its disk has no node here.
QString wholeDiskOf(const QString& device)
{
    struct stat st;
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return QString();
    // sysfs keeps a partition in its disk's folder: .../block/sdb/sdb1.
    const QString sys =
        QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev)))
            .canonicalFilePath();
    if (sys.isEmpty() || !QFileInfo::exists(sys + QStringLiteral("/partition")))
        return QString();
    const QString disk = QStringLiteral("/dev/") + QFileInfo(QFileInfo(sys).path()).fileName();
    return isBlockDevice(disk) ? disk : QString();
}

// udev probes a disk after every write to it, under a shared BSD lock on the
// whole disk, and leaves alone a disk locked exclusively; its probing takes
// moments, so the lock is waited for a little.
bool lockAgainstProbing(int fd)
{
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() > 3000)
            return false;
        ::usleep(20000);
    }
    return true;
}

enum class Lease { Taken, FileOpen, Unavailable };

void ignoreNotice(int) {}

// A broken lease is told with SIGIO, whose default action ends the process.
// The break is read with F_GETLEASE instead, so the signal only has to be
// harmless: a handler that does nothing, which, unlike SIG_IGN, children do
// not inherit. A handler someone else put in place stays.
void keepSigioHarmless()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction now {};
        if (::sigaction(SIGIO, nullptr, &now) != 0 || now.sa_handler != SIG_DFL)
            return;
        struct sigaction quiet {};
        quiet.sa_handler = ignoreNotice;
        quiet.sa_flags = SA_RESTART;
        sigemptyset(&quiet.sa_mask);
        ::sigaction(SIGIO, &quiet, nullptr);
    });
}

Lease tryLease(int fd, LeaseCalls& leases)
{
    keepSigioHarmless();
    if (::fcntl(fd, F_SETSIG, 0) != 0)
        return Lease::Unavailable;
    if (leases.set(fd, F_WRLCK) == 0)
        return Lease::Taken;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Lease::FileOpen : Lease::Unavailable;
}

// How long a reader may wait in its open for us: half the time after which
// the kernel gives it the file anyway (lease-break-time, 45 s by default).
qint64 readerPatienceMs()
{
    static const qint64 ms = [] {
        QFile f(QStringLiteral("/proc/sys/fs/lease-break-time"));
        bool ok = false;
        const qint64 seconds = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong(&ok) : 0;
        return (ok && seconds > 0 ? seconds : 45) * 500;
    }();
    return ms;
}

}  // namespace

int LeaseCalls::set(int fd, int type) { return ::fcntl(fd, F_SETLEASE, type); }

int LeaseCalls::get(int fd) { return ::fcntl(fd, F_GETLEASE); }

LeaseCalls& LeaseCalls::real()
{
    static LeaseCalls calls;
    return calls;
}

// Writes and syncs pass only while every lease holds: the writer syncs before
// and after each step that commits, so one opened mid-write is seen before
// the next step lands.
class DiskWriteLock::Guard final : public HostIo {
public:
    Guard(DiskWriteLock& lock, LeaseCalls& leases)
        : lock_(lock)
        , leases_(leases)
    {
    }

    HostIo* inner = &HostIo::real();
    bool broken = false;

    int open(const char* path, int flags, mode_t mode) override { return inner->open(path, flags, mode); }
    ssize_t write(int fd, const void* bytes, size_t size) override
    {
        return holds() ? inner->write(fd, bytes, size) : refused();
    }
    int fsync(int fd) override { return holds() ? inner->fsync(fd) : refused(); }
    int close(int fd) override { return inner->close(fd); }
    int rename(const char* from, const char* to) override { return inner->rename(from, to); }
    int unlink(const char* path) override { return inner->unlink(path); }
    ssize_t pread(int fd, void* into, size_t size, off_t at) override { return inner->pread(fd, into, size, at); }
    ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) override
    {
        return holds() ? inner->pwrite(fd, bytes, size, at) : refused();
    }
    int fstat(int fd, struct stat* st) override { return inner->fstat(fd, st); }

private:
    static int refused()
    {
        errno = EAGAIN;
        return -1;
    }

    bool holds()
    {
        if (broken)
            return false;
        for (size_t i = 0; i < lock_.fds_.size(); ++i) {
            if (!lock_.leased_[i])
                continue;
            const int type = leases_.get(lock_.fds_[i].get());
            if (type == F_WRLCK)
                continue;
            // Someone opened it to read and waits in its open until we are done.
            if (type == F_RDLCK) {
                if (!readerWaiting_.isValid())
                    readerWaiting_.start();
                if (readerWaiting_.elapsed() < readerPatienceMs())
                    continue;
            }
            broken = true;
            return false;
        }
        return true;
    }

    DiskWriteLock& lock_;
    LeaseCalls& leases_;
    QElapsedTimer readerWaiting_;
};

DiskWriteLock::DiskWriteLock(LeaseCalls& leases)
    : guard_(std::make_unique<Guard>(*this, leases))
{
}

Err DiskWriteLock::take(const QStringList& hostPaths, std::unique_ptr<DiskWriteLock>& lock, const QString& sysfs,
                        LeaseCalls& leases)
{
    std::unique_ptr<DiskWriteLock> held(new DiskWriteLock(leases));
    bool locked = true;
    QStringList unanswered;  // files no lease speaks for
    std::vector<size_t> open;
    bool openUnseen = false;  // the lease says it is open, and no one in sight has it
    for (const QString& path : hostPaths) {
        // Another Morvanta writing holds a lease, which our open would break:
        // asked first, from the kernel's list of locks, it writes on.
        if (const QList<DiskHolder> writers = leaseHoldersOf(path); !writers.isEmpty())
            return writers.first().refusal();
        // A device exclusively: the kernel turns that away while it has the
        // disk mounted, which no lease or lock would tell.
        const bool device = isBlockDevice(path);
        UniqueFd fd(::open(QFile::encodeName(path).constData(),
                           O_RDWR | O_NONBLOCK | O_CLOEXEC | (device ? O_EXCL : 0)));
        if (!fd) {
            const int error = errno;
            // Only someone's lease turns a non-blocking open away.
            if (error == EWOULDBLOCK) {
                const QList<DiskHolder> writers = leaseHoldersOf(path);
                return writers.isEmpty() ? Err::because(errnum::PermissionDenied, Why::DiskInUse)
                                         : writers.first().refusal();
            }
            if (device && error == EBUSY)
                return deviceInUse(path);
            if (const Err readOnly = readOnlyRefusal(path, error); readOnly.failed())
                return readOnly;
            return Err::of(errnum::ofErrno(error, errnum::DiskNotReady, errnum::Meanings::RefusalOnly),
                           systemReason(error));
        }
        if (device) {
            const QString disk = wholeDiskOf(path);
            UniqueFd diskFd(disk.isEmpty() ? -1
                                           : ::open(QFile::encodeName(disk).constData(),
                                                    O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            // Held by another for longer than a probe takes: a partition editor, say.
            if (!lockAgainstProbing(diskFd ? diskFd.get() : fd.get())) {
                const QList<DiskHolder> holders = holdersOf({disk.isEmpty() ? path : disk});
                return holders.isEmpty() ? Err::because(errnum::PermissionDenied, Why::DiskInUse)
                                         : holders.first().refusal();
            }
            if (diskFd)
                held->diskLocks_.push_back(std::move(diskFd));
        }
        // First the locks, so nothing that honours them can start on the disk
        // between the check below and the end of the write.
        for (const off_t at : LockBytes)
            locked = lockByte(fd.get(), at) && locked;
        const Lease lease = tryLease(fd.get(), leases);
        if (lease == Lease::FileOpen)
            open.push_back(held->fds_.size());
        if (lease != Lease::Taken)
            unanswered.append(path);
        held->leased_.push_back(lease == Lease::Taken);
        held->fds_.push_back(std::move(fd));
    }

    if (!unanswered.isEmpty()) {
        std::vector<QByteArray> access;
        const std::vector<struct stat> targets = statsOf(unanswered, &access);
        const OpenFilesScan scan = scanOpenFiles(targets, access, false);
        if (!scan.found.isEmpty())
            return scan.found.first().refusal();
        // No one in sight: a holder that has just closed it, or another
        // user's, which only a lock can tell.
        bool answered = true;
        for (size_t i = 0; i < held->fds_.size(); ++i) {
            if (std::find(open.begin(), open.end(), i) != open.end()) {
                held->leased_[i] = tryLease(held->fds_[i].get(), leases) == Lease::Taken;
                // Still open, and by no one the scan saw, nor by us: someone
                // it could not look into has it.
                openUnseen = openUnseen
                             || (!held->leased_[i] && !scan.sawReaders
                                 && !openHereToo(hostPaths[i], held->fds_[i].get()));
            }
            answered = answered && held->leased_[i];
        }
        // Neither a lease nor the scan can speak for a process of another
        // account that may have the disk (an emulator that takes no lock).
        if (!answered)
            if (const Err unseen = unseenRefusal(scan); unseen.failed())
                return unseen;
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
    for (const QString& path : hostPaths)
        if (const Err bochs = bochsLockOf(path); bochs.failed())
            return bochs;
    // Told after a loop device, which holds the file open with no process.
    if (openUnseen)
        return Err::because(errnum::PermissionDenied, Why::DiskInUse);
    lock = std::move(held);
    return Err::ok();
}

Err checkNotInUse(const QString& hostPath, LeaseCalls& leases)
{
    if (const QList<DiskHolder> writers = leaseHoldersOf(hostPath); !writers.isEmpty())
        return writers.first().refusal();
    // Read-only: this look is no writer to anyone scanning for one.
    const UniqueFd fd(::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd && errno == EWOULDBLOCK) {
        const QList<DiskHolder> writers = leaseHoldersOf(hostPath);
        return writers.isEmpty() ? Err::because(errnum::PermissionDenied, Why::DiskInUse) : writers.first().refusal();
    }
    if (fd && tryLease(fd.get(), leases) == Lease::Taken)
        return Err::ok();  // closing the descriptor drops the lease
    std::vector<QByteArray> access;
    const std::vector<struct stat> targets = statsOf({hostPath}, &access);
    const OpenFilesScan scan = scanOpenFiles(targets, access, false);
    return scan.found.isEmpty() ? unseenRefusal(scan) : scan.found.first().refusal();
}

bool DiskWriteLock::leased() const
{
    return !fds_.empty() && std::all_of(leased_.begin(), leased_.end(), [](bool b) { return b; });
}

HostIo& DiskWriteLock::io(HostIo& inner)
{
    guard_->inner = &inner;
    return *guard_;
}

Err DiskWriteLock::finish(const Err& written)
{
    release();
    if (guard_->broken)
        return Err::because(errnum::PermissionDenied, Why::DiskOpenedWhileWriting);
    return written;
}

// Closing drops a description's locks and then its lease: a QEMU waiting in
// its open finds the locks already gone when it goes on to take its own.
void DiskWriteLock::release()
{
    fds_.clear();
    diskLocks_.clear();
}

Err DiskWriteLock::sync()
{
    for (const UniqueFd& fd : fds_)
        if (::fsync(fd.get()) != 0)
            return Err::of(errnum::PathFileAccess, systemReason(errno));
    return Err::ok();
}

// The partition closed before its disk's lock goes, as release() does.
DiskWriteLock::~DiskWriteLock() { release(); }
