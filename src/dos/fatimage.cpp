/*
 * Serves a drive's file operations from a FAT file system inside a disk image by running mtools
 * commands through `tools_`, which work on the image's data file at its offset. Reads list a
 * folder with mdir and keep the last good listing, reused while the data file's inode, size and
 * modification time stay the same. Each write first takes a lock on the image files, drops that
 * listing and finds the target's on-disk name and attributes with mattrib. A replacement goes to a
 * temporary MORVxxxx.TMP file, is read back and compared, and is then renamed over the target.
 * Every write ends with a sync through the lock.
 */
#include "dos/fatimage.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <memory>

#include <sys/stat.h>

#include "dos/diskuse.h"
#include "dos/dosfs.h"

namespace {

// An empty list is the image's root. Otherwise the trailing slash makes mdir refuse a file, so a
// listing is always of a folder.
QString folderArg(const QStringList& dir)
{
    // The trailing slash makes mdir refuse a file, so a listing is always of a folder.
    return dir.isEmpty() ? QStringLiteral("::/") : Mtools::path(dir) + QLatin1Char('/');
}

// Orders names case-insensitively and breaks ties case-sensitively, so "a" and "A" always come out
// in the same order.
bool dosLessName(const QString& a, const QString& b)
{
    const int ci = QString::compare(a, b, Qt::CaseInsensitive);
    return ci != 0 ? ci < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// A name DOS itself could have written, once upper-cased.
bool isShortName(const QString& name)
{
    // 1 to 8 allowed characters with an optional extension of 1 to 3. Lower case never matches, so
    // callers upper-case first: "README.TXT" matches, "LONGNAME9.TXT" (9 characters) does not.
    static const QRegularExpression shortName(
        QStringLiteral("^[A-Z0-9!#$%&'()\\-@^_`{}~]{1,8}(\\.[A-Z0-9!#$%&'()\\-@^_`{}~]{1,3})?$"));
    return shortName.match(name).hasMatch();
}

}  // namespace

// `imagePath_` is the file the user named; `image_.dataPath` and `image_.offset` say where the
// file system's bytes really lie.
FatImage::FatImage(const QString& imagePath, const DiskImage& image)
    : imagePath_(imagePath), image_(image), tools_(image.dataPath, image.offset)
{
}

// The names replaceFile gives its temporary files, e.g. "MORV00A3.TMP". Any entry named so is
// taken as left over from an earlier write.
bool FatImage::isTemporaryName(const QString& name)
{
    static const QRegularExpression temp(QStringLiteral("^MORV[0-9A-F]{4}\\.TMP$"));
    return temp.match(name).hasMatch();
}

// "inode:size:sec.nsec" of the data file, which changes when the image is written or replaced. It
// is empty when stat fails, and then the cache is never used.
QByteArray FatImage::stamp() const
{
    struct stat st;
    if (::stat(QFile::encodeName(image_.dataPath).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qint64(st.st_ino)) + ':' + QByteArray::number(qint64(st.st_size)) + ':'
           + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

Result<DosListing> FatImage::readListing(const QStringList& dir) const
{
    // A failed run becomes PathNotFound unless Mtools::errorOf finds a closer error in the run.
    const ToolRun r = tools_.run(QStringLiteral("mdir"), {QStringLiteral("-a"), QStringLiteral("-b"), folderArg(dir)});
    if (!r.ok())
        return {{}, Mtools::errorOf(r, errnum::PathNotFound)};
    DosListing listing;
    for (const QByteArray& raw : r.out.split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Each output line is a path, and a folder's path ends in '/'; only its last component is
        // kept.
        const bool folder = line.endsWith(QLatin1Char('/'));
        if (folder)
            line.chop(1);
        const QString name = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        (folder ? listing.folders : listing.files).append(name);
    }
    // Sorting makes the order independent of the order mdir printed the entries in.
    std::sort(listing.folders.begin(), listing.folders.end(), dosLessName);
    std::sort(listing.files.begin(), listing.files.end(), dosLessName);
    return {listing, Err::ok()};
}

Result<DosListing> FatImage::list(const QStringList& dir) const
{
    // One listing is cached. The key is case-folded, so "Windows/System" and "WINDOWS/system"
    // share it. A hit needs the same key and a non-empty, unchanged stamp, and only successful
    // reads are stored.
    const QString key = dir.join(QLatin1Char('/')).toCaseFolded();
    const QByteArray now = stamp();
    if (!now.isEmpty() && cache_.key == key && cache_.stamp == now)
        return {cache_.listing, Err::ok()};
    Result<DosListing> fresh = readListing(dir);
    if (fresh.ok())
        cache_ = {key, now, fresh.value};
    return fresh;
}

Result<DosListing> FatImage::list(const QStringList& dir, bool foldersOnly) const
{
    // Files are cleared only in the copy returned, so the cached listing stays whole for a later
    // full list.
    Result<DosListing> all = list(dir);
    if (foldersOnly)
        all.value.files.clear();
    return all;
}

FatImage::Entry FatImage::find(const DosListing& listing, const QString& name)
{
    // Folders are searched first, so a folder wins over a file whose name differs only in case.
    // The result carries the spelling on disk.
    for (const QString& f : listing.folders)
        if (QString::compare(f, name, Qt::CaseInsensitive) == 0)
            return {true, true, f};
    for (const QString& f : listing.files)
        if (QString::compare(f, name, Qt::CaseInsensitive) == 0)
            return {true, false, f};
    return {};
}

Result<QByteArray> FatImage::readFile(const QStringList& names) const
{
    // No names means the drive's root, a folder.
    if (names.isEmpty())
        return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Is a directory"))};
    // mcopy copies a folder to standard output as its files joined, so look
    // at what the name is first (the folder's listing is usually at hand).
    const QStringList dir = names.mid(0, names.size() - 1);
    const Result<DosListing> parent = list(dir);
    if (!parent.ok())
        return {{}, parent.err};
    const Entry e = find(parent.value, names.last());
    // The listing has long names only; a short alias is for mtools to match,
    // and a folder's alias still must not be read as a file.
    if (e.folder || (!e.found && isFolder(names)))
        return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Is a directory"))};
    // The same bound as for a host file, kept while reading.
    const ToolRun r = tools_.run(QStringLiteral("mcopy"), {Mtools::path(dir + QStringList{e.found ? e.name : names.last()}),
                                                           QStringLiteral("-")},
                                 {}, DosFileServices::maxFileBytes);
    // A failed copy, including one that passes the byte limit, becomes FileNotFound unless errorOf
    // finds a closer error.
    if (!r.ok())
        return {{}, Mtools::errorOf(r, errnum::FileNotFound)};
    return {r.out, Err::ok()};
}

Result<QList<FatImage::Attributed>> FatImage::attributesIn(const QStringList& dir) const
{
    const ToolRun r = tools_.run(QStringLiteral("mattrib"), {folderArg(dir) + QLatin1Char('*')});
    if (!r.ok())
        return {{}, Mtools::errorOf(r, errnum::PathNotFound)};
    QList<Attributed> entries;
    for (const QByteArray& raw : r.out.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype at = line.indexOf(QLatin1String("::/"));
        if (at < 0)
            continue;
        const QString name = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // The flags are the text before "::/" with spaces removed; e.g. "  R  H " gives "RH".
        entries.append({name, line.left(at).remove(QLatin1Char(' '))});
    }
    return {entries, Err::ok()};
}

Result<FatImage::Target> FatImage::writeTarget(const QStringList& names) const
{
    const QStringList dir = names.mid(0, names.size() - 1);
    const Result<QList<Attributed>> entries = attributesIn(dir);
    if (!entries.ok())
        return {{}, Err::of(errnum::PathNotFound, entries.err.reason)};
    Target t;
    for (const Attributed& e : entries.value) {
        // A temporary name is never taken as the target, even when asked for by that name; it is
        // only marked for deletion.
        if (isTemporaryName(e.name))
            t.stale.append(Mtools::path(dir + QStringList{e.name}));
        else if (!t.entry.found && QString::compare(e.name, names.last(), Qt::CaseInsensitive) == 0) {
            t.entry = {true, false, e.name};
            t.flags = e.flags;
        }
    }
    // mattrib shows no mark for a folder; a file with no attribute at all is
    // rare enough to pay for one more look.
    if (t.entry.found && t.flags.isEmpty() && isFolder(dir + QStringList{t.entry.name}))
        t.entry.folder = true;
    if (t.entry.folder)
        return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Is a directory"))};
    // Read-only files are refused, so a replacement never has to put an R flag back.
    if (t.flags.contains(QLatin1Char('R')))
        return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Read-only file"))};
    return {t, Err::ok()};
}

QStringList FatImage::lockPaths() const
{
    // The lock covers the data file and, when they differ, the file the user named too.
    QStringList paths{image_.dataPath};
    if (imagePath_ != image_.dataPath)
        paths.append(imagePath_);
    return paths;
}

Result<FatImage::Target> FatImage::beginWrite(const QStringList& names)
{
    if (names.isEmpty())
        return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Is a directory"))};
    std::unique_ptr<DiskWriteLock> lock;
    // The lock is taken before the attributes are read, so the target found and the write both
    // happen under it.
    if (Err err = DiskWriteLock::take(lockPaths(), lock); err.failed())
        return {{}, err};
    // Clears the cache so no listing from before this write is served.
    cache_ = {};
    Result<Target> found = writeTarget(names);
    // The folder and lock are set even on failure; the lock is then released when the result is
    // dropped.
    found.value.dir = names.mid(0, names.size() - 1);
    found.value.lock = std::move(lock);
    return found;
}

Err FatImage::replaceFile(const QStringList& names, const QByteArray& bytes)
{
    const Result<Target> found = beginWrite(names);
    if (!found.ok())
        return found.err;
    const QStringList& dir = found.value.dir;
    DiskWriteLock* lock = found.value.lock.get();
    const Entry& target = found.value.entry;
    const QString& flags = found.value.flags;

    // What a crash left behind goes first; then a fresh temporary name.
    if (!found.value.stale.isEmpty())
        (void)tools_.run(QStringLiteral("mdel"), found.value.stale);
    QString temp;
    do {
        // A random 16-bit number as four upper-case hex digits, drawn again only if it equals the
        // target's name.
        temp = QStringLiteral("MORV%1.TMP").arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QLatin1Char('0')).toUpper();
    } while (QString::compare(temp, target.name, Qt::CaseInsensitive) == 0);
    const QString tempPath = Mtools::path(dir + QStringList{temp});
    // Whatever happened once writing began, what is in the image goes to the disk.
    const auto finish = [&](const Err& err) {
        // Sync always runs; an earlier failure is reported in place of a sync failure.
        const Err synced = lock->sync();
        return err.failed() ? err : synced;
    };
    const auto dropTemp = [&](const Err& err) {
        (void)tools_.run(QStringLiteral("mdel"), {tempPath});
        return finish(err);
    };

    // "-D s" makes a clash with an existing name skip rather than overwrite.
    const ToolRun copy = tools_.run(QStringLiteral("mcopy"), {QStringLiteral("-D"), QStringLiteral("s"), QStringLiteral("-"), tempPath}, bytes);
    // Copying from a pipe onto a full disk ends with status 0, a short file and
    // words on stderr; anything said there counts as a failure.
    if (!copy.ok() || !copy.err.trimmed().isEmpty())
        return dropTemp(Mtools::errorOf(copy, errnum::PathNotFound));
    const ToolRun back = tools_.run(QStringLiteral("mcopy"), {tempPath, QStringLiteral("-")});
    // Reading the copy back and comparing it catches a short or changed file before the target is
    // touched.
    if (!back.ok() || back.out != bytes)
        return dropTemp(back.ok() ? Err::of(errnum::PathFileAccess, QStringLiteral("The copy in the image differs from its source"))
                                  : Mtools::errorOf(back, errnum::PathFileAccess));

    // An existing target keeps its on-disk spelling. A new name that fits 8.3 once upper-cased is
    // written upper-case ("readme.txt" becomes "README.TXT"); any other keeps its case.
    QString finalName = target.found ? target.name : names.last();
    if (!target.found && isShortName(finalName.toUpper()))
        finalName = finalName.toUpper();
    const QString finalPath = Mtools::path(dir + QStringList{finalName});
    // "-D o" overwrites the old target, so the rename replaces it in one step.
    const ToolRun swap = tools_.run(QStringLiteral("mren"), {QStringLiteral("-D"), QStringLiteral("o"), tempPath,
                                                             Mtools::target(dir + QStringList{finalName})});
    if (!swap.ok())
        return dropTemp(Mtools::errorOf(swap, errnum::PathFileAccess));
    // The replaced file's hidden and system marks are put back on the new one.
    QStringList keep;
    if (flags.contains(QLatin1Char('H')))
        keep.append(QStringLiteral("+h"));
    if (flags.contains(QLatin1Char('S')))
        keep.append(QStringLiteral("+s"));
    if (!keep.isEmpty()) {
        const ToolRun attrib = tools_.run(QStringLiteral("mattrib"), keep + QStringList{finalPath});
        // The file is already replaced here, so this failure is reported without deleting
        // anything.
        if (!attrib.ok())
            return finish(Mtools::errorOf(attrib, errnum::PathFileAccess));
    }
    return finish(Err::ok());
}

Err FatImage::remove(const QStringList& names)
{
    const Result<Target> found = beginWrite(names);
    if (!found.ok())
        return found.err;
    const QStringList& dir = found.value.dir;
    if (!found.value.entry.found)
        return Err::of(errnum::FileNotFound, QStringLiteral("File not found"));
    // The stale temporaries are deleted in the same mdel run as the target.
    const QStringList doomed = QStringList{Mtools::path(dir + QStringList{found.value.entry.name})} + found.value.stale;
    const ToolRun del = tools_.run(QStringLiteral("mdel"), doomed);
    const Err synced = found.value.lock->sync();
    // The sync runs even after a failed delete, whose error takes precedence.
    return del.ok() ? synced : Mtools::errorOf(del, errnum::FileNotFound);
}
