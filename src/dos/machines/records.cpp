/*
 * Runs every emulator reader into one EmulatorFinds and, from the machines found, answers which
 * recorded disks sit above a given image in their chains. Files are matched by device and inode,
 * not by path, so two paths to one file count as one. parentsByContent follows an image's own
 * backing names upward. lendRecordsToImages installs a callback, once per process, that serves
 * these answers from records read again at most once a second for the same user folders.
 */
#include "dos/machines/records.h"

#include "base/regularfile.h"
#include "images/imagechain.h"
#include "images/imagerefs.h"

#include <QElapsedTimer>
#include <QMutex>
#include <algorithm>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace {

// A new emulator is a file of this folder and a line here.
constexpr EmulatorReader readers[] = {readVirtualBox, readLibvirt, readVmware, read86Box, readPcem};

// An empty variable counts as unset, so XDG_DATA_HOME set to "" still falls back to the default
// under home.
QString envOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

using FileId = QPair<quint64, quint64>;

// Fails for a missing path or anything but a regular file; stat follows links, so a link to an
// image gets the image's own id.
bool idOf(const QString& path, FileId& id)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

}  // namespace

UserFolders UserFolders::ofUser()
{
    UserFolders user;
    user.home = QDir::homePath();
    user.data = envOr("XDG_DATA_HOME", user.home + u"/.local/share"_qs);
    user.config = envOr("XDG_CONFIG_HOME", user.home + u"/.config"_qs);
    return user;
}

// Every reader appends to the same finds in the order of readers; duplicate folders and files are
// dropped keeping the first, while machines are not deduplicated.
EmulatorFinds readEmulatorRecords(const UserFolders& user)
{
    EmulatorFinds finds;
    for (const EmulatorReader read : readers)
        read(user, finds);
    finds.folders.removeDuplicates();
    finds.files.removeDuplicates();
    return finds;
}

// Example: a disk with parents p0, p1, p2 and leaf L, asked about p1 (i = 1), yields p0 then L.
// The break ends that disk only, so later disks and machines are still searched.
QList<RecordedChild> recordedChildren(const QString& image, const QList<MachineRecord>& machines)
{
    QList<RecordedChild> children;
    FileId wanted;
    if (!idOf(image, wanted))
        return children;
    for (const MachineRecord& machine : machines) {
        for (const MachineDisk& disk : machine.disks) {
            for (qsizetype i = 0; i < disk.parents.size(); ++i) {
                FileId id;
                if (!idOf(disk.parents.at(i), id) || id != wanted)
                    continue;
                // Those above it, nearest first: parents i-1 .. 0, then the leaf.
                for (qsizetype k = i - 1; k >= 0; --k)
                    children.append({disk.parents.at(k), machine.name, machine.emulator});
                children.append({disk.leaf, machine.name, machine.emulator});
                break;
            }
        }
    }
    return children;
}

QList<RecordedChild> recordedChildren(const QString& image)
{
    return recordedChildren(image, readEmulatorRecords(UserFolders::ofUser()).machines);
}

void lendRecordsToImages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setImageRecords([](const QString& image) {
            // Every daemon start asks, the search's included: the records
            // are read again only when a second has passed or the user's
            // folders changed.
            static QMutex mutex;
            static QList<MachineRecord> machines;
            static QString readFor;
            static QElapsedTimer age;
            const UserFolders user = UserFolders::ofUser();
            const QString key = user.home + u'\n' + user.data + u'\n' + user.config + u'\n' + user.system;
            QList<MachineRecord> current;
            {
                QMutexLocker lock(&mutex);
                // Reads again when the folders differ from the last read, when nothing has been
                // read yet, or after 1000 ms; the copy taken under the lock lets the slower
                // matching below run unlocked.
                if (readFor != key || !age.isValid() || age.hasExpired(1000)) {
                    machines = readEmulatorRecords(user).machines;
                    readFor = key;
                    age.start();
                }
                current = machines;
            }
            RecordedImage found;
            for (const RecordedChild& child : recordedChildren(image, current))
                found.children.append({child.path, child.emulator});
            // The folders of a recorded chain that holds it: a registered
            // snapshot may lie in a folder of its machine beside the image's own.
            FileId wanted;
            if (!idOf(image, wanted))
                return found;
            for (const MachineRecord& machine : current)
                for (const MachineDisk& disk : machine.disks) {
                    const QStringList chain = QStringList(disk.parents) << disk.leaf;
                    const bool holds = std::any_of(chain.begin(), chain.end(), [&](const QString& file) {
                        FileId id;
                        return idOf(file, id) && id == wanted;
                    });
                    // A disk with no parents adds no folders, even when its leaf is the image.
                    if (!holds || disk.parents.isEmpty())
                        continue;
                    for (const QString& file : chain) {
                        const QString folder = QFileInfo(file).absolutePath();
                        if (!found.machineFolders.contains(folder))
                            found.machineFolders.append(folder);
                    }
                }
            return found;
        });
    });
}

namespace records {

QByteArray readRecord(const QString& path)
{
    // 16 << 20 is 16 MiB, the limit handed to readRegularFile; any failure gives an empty array,
    // which the readers treat as a record with no disks.
    const FileBytes bytes = readRegularFile(QFile::encodeName(path).constData(), 16 << 20);
    return bytes.ok() ? bytes.bytes : QByteArray();
}

QString absoluteFrom(const QString& base, const QString& path)
{
    // A relative path is taken from base and an absolute one is kept; cleanPath folds "..", so
    // base /m with "../d.img" gives /d.img.
    return QDir::cleanPath(QDir(base).absoluteFilePath(path));
}

QStringList parentsByContent(const QString& image)
{
    QStringList parents;
    QSet<FileId> seen;
    FileId id;
    if (!idOf(image, id))
        return parents;
    seen.insert(id);
    QString at = image;
    // The 32 levels and the seen ids both end the walk, so a chain naming itself, as A to B to A,
    // stops after B.
    for (int depth = 0; depth < 32; ++depth) {
        // The image's own words for its parent (images/imagerefs.h), a
        // file only: never a protocol or json: name.
        const QString named = readImageRefs(at).backing;
        if (named.isEmpty() || qemuProtocolName(named))
            break;
        const QString parent = absoluteFrom(QFileInfo(at).absolutePath(), named);
        if (!idOf(parent, id) || seen.contains(id))
            break;
        seen.insert(id);
        parents.append(parent);
        at = parent;
    }
    return parents;
}

QStringList filesIn(const QString& folder, const QString& suffix)
{
    QStringList found;
    const QDir dir(folder);
    // Hidden lets dot files in; the suffix matches in any case, so "A.XML" counts for ".xml", and
    // names come out sorted.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            found.append(dir.absoluteFilePath(name));
    return found;
}

}  // namespace records
