#include "images/fatimage.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "images/diskuse.h"
#include "images/fatwriter.h"
#include "base/fd.h"

namespace {

QString folderArg(const QStringList& dir)
{
    // The trailing slash makes mdir refuse a file, so a listing is always of a folder.
    return dir.isEmpty() ? QStringLiteral("::/") : Mtools::path(dir) + QLatin1Char('/');
}

// The OEM code page of the Windows on the disk, as its CONFIG.SYS names it;
// 437 where it names none or cannot be read.
int diskCodePage(const DiskImage& image)
{
    const UniqueFd fd(::open(QFile::encodeName(image.dataPath).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return oem::DefaultCodePage;
    FatWriter reader(fd.get(), image.offset, image.volumeLimit);
    if (reader.load(false).failed())
        return oem::DefaultCodePage;
    // A CONFIG.SYS is a few lines; a disk that claims a huge one gets no allocation for it.
    const Result<QByteArray> config = reader.read({QStringLiteral("CONFIG.SYS")}, qint64(64) << 10);
    return oem::codePageOfConfigSys(config.ok() ? config.value : QByteArray());
}

}  // namespace

FatImage::FatImage(const QString& imagePath, const DiskImage& image)
    : imagePath_(imagePath)
    , image_(image)
    , tools_(image.dataPath, image.offset)
{
    tools_.setCodePage(diskCodePage(image));
}

bool FatImage::isTemporaryName(const QString& name) { return FatWriter::isLeftoverName(name); }

Result<DosListing> FatImage::readListing(const QStringList& dir) const
{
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
        const bool folder = line.endsWith(QLatin1Char('/'));
        if (folder)
            line.chop(1);
        const QString name = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        (folder ? listing.folders : listing.files).append(name);
    }
    std::sort(listing.folders.begin(), listing.folders.end(), dosLess);
    std::sort(listing.files.begin(), listing.files.end(), dosLess);
    return {listing, Err::ok()};
}

Result<DosListing> FatImage::list(const QStringList& dir) const
{
    return cache_.list(image_.dataPath, dir, [&] { return readListing(dir); });
}

Result<DosListing> FatImage::list(const QStringList& dir, bool foldersOnly) const
{
    Result<DosListing> all = list(dir);
    if (foldersOnly)
        all.value.files.clear();
    return all;
}

FatImage::Entry FatImage::find(const DosListing& listing, const QString& name)
{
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
    const ToolRun r = tools_.run(
        QStringLiteral("mcopy"),
        {Mtools::path(dir + QStringList{e.found ? e.name : names.last()}), QStringLiteral("-")}, {}, maxFileBytes);
    if (!r.ok())
        return {{}, Mtools::errorOf(r, errnum::FileNotFound)};
    return {r.out, Err::ok()};
}

QStringList FatImage::lockPaths() const
{
    QStringList paths{image_.dataPath};
    if (imagePath_ != image_.dataPath)
        paths.append(imagePath_);
    return paths;
}

template <typename Write>
Err FatImage::write(Write&& step)
{
    std::unique_ptr<DiskWriteLock> lock;
    if (Err err = DiskWriteLock::take(lockPaths(), lock); err.failed())
        return err;
    cache_.clear();
    // Through the lock's own descriptor of the data file (the first of
    // lockPaths): another of ours would break its lease.
    FatWriter writer(lock->fd(), image_.offset, image_.volumeLimit, lock->io());
    writer.setCodePage(tools_.codePage());
    Err err = writer.load();
    if (!err.failed())
        err = step(writer);
    return lock->finish(err);
}

Err FatImage::replaceFile(const QStringList& names, const QByteArray& bytes)
{
    return write([&](FatWriter& w) { return w.replace(names, bytes); });
}

Err FatImage::remove(const QStringList& names)
{
    return write([&](FatWriter& w) { return w.remove(names); });
}
