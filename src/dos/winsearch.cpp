#include "dos/winsearch.h"

#include "base/fd.h"
#include "base/msdossys.h"
#include "base/regularfile.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Types whose mounts are never looked at: kernel pseudo file systems, network
// and cluster file systems, the automounter, and FUSE (sshfs, gvfs, rclone and
// the like) unless it sits on a block device.
bool skippedFsType(const QByteArray& type)
{
    static const QSet<QByteArray> skipped{
        "proc",     "sysfs",      "cgroup", "cgroup2", "devpts",    "devtmpfs", "mqueue",    "debugfs",
        "tracefs",  "securityfs", "pstore", "bpf",     "configfs",  "fusectl",  "hugetlbfs", "binfmt_misc",
        "efivarfs", "rpc_pipefs", "nfsd",   "nsfs",    "selinuxfs", "autofs",   "nfs",       "nfs4",
        "cifs",     "smb3",       "smbfs",  "ncpfs",   "afs",       "coda",     "ceph",      "glusterfs",
        "lustre",   "gfs2",       "ocfs2",  "9p",      "virtiofs",  "davfs",    "sshfs",     "fuse"};
    if (skipped.contains(type))
        return true;
    return type.startsWith("fuse.");  // "fuseblk" (ntfs-3g, exfat on a disk) is local
}

// Opens a folder for reading without touching its access time: on a FAT disk
// that time lives in the directory entry, and the search writes nothing. The
// flag needs ownership; without it the read may update the time as any read does.
UniqueFd openFolder(int at, const char* name, bool followLinks)
{
    return openLeavingAccessTime(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
}

// The entry of an open folder that equals `want` ignoring ASCII case (DOS names);
// empty if none.
std::string entryLike(int folder, const char* want)
{
    UniqueFd copy(::dup(folder));
    if (!copy)
        return {};
    DIR* dir = ::fdopendir(copy.get());
    if (!dir)
        return {};
    copy.release();    // the stream closes it
    ::rewinddir(dir);  // the copy shares its position with every other read of this folder
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, want) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// A text MSDOS.SYS is a kilobyte or two; the DOS kernel of that name is tens
// of kilobytes of code and carries no [Paths].
constexpr qint64 maxMsdosSys = 64 * 1024;

// Empty when it cannot be read; a link in its place is not followed.
QByteArray readMsdosSys(int folder, const std::string& name)
{
    return readRegularFile(name.c_str(), maxMsdosSys, {.folder = folder, .followLinks = false, .leaveAccessTime = true})
        .bytes;
}

bool holdsWindows(const QByteArray& mountPoint, const QSet<QByteArray>& avoid)
{
    const UniqueFd root = openFolder(AT_FDCWD, mountPoint.constData(), false);
    if (!root)
        return false;
    bool windows = false;
    const std::string msdos = entryLike(root.get(), "MSDOS.SYS");
    const QByteArray winDir = msdos.empty() ? QByteArray() : winDirOf(readMsdosSys(root.get(), msdos));
    if (!winDir.isEmpty()) {
        // "C:\WINDOWS" names a folder of this disk; walk to it one name at a
        // time, matching case as DOS does, never following a link or entering
        // a mount that is left alone.
        QByteArray rest = winDir;
        if (rest.size() >= 2 && rest.at(1) == ':')
            rest = rest.mid(2);
        rest.replace('/', '\\');
        UniqueFd here(::dup(root.get()));
        QByteArray herePath = mountPoint;
        bool reached = here.valid();
        for (const QByteArray& part : rest.split('\\')) {
            if (!reached)
                break;
            if (part.isEmpty() || part == ".")
                continue;
            const std::string name = part == ".." ? std::string() : entryLike(here.get(), part.constData());
            herePath += (herePath.endsWith('/') ? "" : "/") + QByteArray::fromStdString(name);
            here = name.empty() || avoid.contains(herePath) ? UniqueFd() : openFolder(here.get(), name.c_str(), false);
            reached = here.valid();
        }
        if (reached) {
            const std::string com = entryLike(here.get(), "WIN.COM");
            struct stat st;
            windows = !com.empty() && ::fstatat(here.get(), com.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                      && S_ISREG(st.st_mode);
        }
    }
    return windows;
}

}  // namespace

QByteArray winDirOf(const QByteArray& msdosSys)
{
    return msdosSysValue(msdosSys, "Paths", "WinDir", MsdosSysReading::Strict).value_or(QByteArray());
}

bool hasDosSystemFiles(const QString& folder)
{
    const UniqueFd fd = openFolder(AT_FDCWD, QFile::encodeName(folder).constData(), true);
    if (!fd)
        return false;
    return !entryLike(fd.get(), "IO.SYS").empty() || !entryLike(fd.get(), "MSDOS.SYS").empty();
}

QStringList findWindowsDisks(const QString& tablePath)
{
    const QList<MountEntry> mounts = readMountTable(tablePath);

    // A later mount on the same point hides the earlier one; only the top one
    // is what the path shows.
    QHash<QString, qsizetype> top;
    QSet<QByteArray> avoid;
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        top.insert(mounts.at(i).mountPoint, i);
        if (skippedFsType(mounts.at(i).fsType.toLatin1()))
            avoid.insert(QFile::encodeName(mounts.at(i).mountPoint));
    }

    QStringList found;
    QSet<QPair<quint64, QString>> seen;  // a disk mounted twice is the same device and folder
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        const MountEntry& m = mounts.at(i);
        if (top.value(m.mountPoint) != i || skippedFsType(m.fsType.toLatin1()))
            continue;
        const QPair<quint64, QString> disk{m.device, m.fsRoot};
        if (seen.contains(disk))
            continue;
        seen.insert(disk);
        if (holdsWindows(QFile::encodeName(m.mountPoint), avoid))
            found.append(m.mountPoint);
    }
    return found;
}
