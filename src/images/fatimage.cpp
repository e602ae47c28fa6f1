#include "images/fatimage.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "images/codepage.h"
#include "host/diskuse.h"
#include "images/fatvolume.h"
#include "images/imagechain.h"

namespace {

// A file or folder that is not there is said in the system's words, as it
// always was when reading; a write keeps the writer's own.
Err readError(Err err)
{
    if (err.why == Why::None && (err.number == errnum::FileNotFound || err.number == errnum::PathNotFound))
        err.reason = systemReason(ENOENT);
    return err;
}

}  // namespace

FatImage::FatImage(const QString& imagePath, const DiskImage& image, HostIo& io)
    : imagePath_(imagePath)
    , image_(image)
    , nativePath_(QFile::encodeName(image.dataPath))
    , io_(io)
    , codePage_(oem::DefaultCodePage)
{
    // The OEM code page of the Windows on the disk, as its CONFIG.SYS names
    // it; the default where it names none or cannot be read.
    const std::lock_guard<std::mutex> hold(lock_);
    if (engine().failed())
        return;
    // A CONFIG.SYS is a few lines; a disk that claims a huge one gets no allocation for it.
    const Result<QByteArray> config = engine_->read({QStringLiteral("CONFIG.SYS")}, qint64(64) << 10);
    codePage_ = oem::codePageOfConfigSys(config.ok() ? config.value : QByteArray());
    engine_->setCodePage(codePage_);
}

FatImage::~FatImage() = default;

bool FatImage::isTemporaryName(const QString& name) { return FatVolume::isLeftoverName(name); }

Err FatImage::engine() const
{
    Stamp now;
    struct stat st;
    if (::stat(nativePath_.constData(), &st) == 0)
        now = {true, qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)};
    if (engine_ && now.known && now == engineStamp_)
        return Err::ok();
    // Taken before the load: a change during it makes the next call load again.
    engineStamp_ = now;
    engine_.reset();
    fd_ = UniqueFd(io_.open(nativePath_.constData(), O_RDONLY | O_CLOEXEC, 0), &io_);
    if (!fd_) {
        const QString name = QFileInfo(image_.dataPath).fileName(), words = systemReason(errno);
        return Err::because(errnum::DiskNotReady, Why::ImageUnreadable, {name, name, words}, words);
    }
    // A volume that claims more than its partition is read as far as the file
    // goes, as DOS would read it; only writing keeps within the partition.
    auto loaded = std::make_unique<FatVolume>(fd_.get(), image_.offset, std::numeric_limits<qint64>::max(), io_);
    loaded->setCodePage(codePage_);
    Err err = loaded->load(false);
    if (err.failed()) {
        // A volume that cannot be opened at all is not ready; a damaged chain
        // found later, inside it, is a path/file error.
        if (err.why == Why::FatDamaged)
            err.number = errnum::DiskNotReady;
        return err;
    }
    engine_ = std::move(loaded);
    return Err::ok();
}

Result<DosListing> FatImage::list(const QStringList& dir) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return cache_.list(image_.dataPath, dir, [&]() -> Result<DosListing> {
        if (Err err = engine(); err.failed())
            return {{}, err};
        Result<DosListing> listing = engine_->list(dir);
        listing.err = readError(listing.err);
        return listing;
    });
}

Result<DosListing> FatImage::list(const QStringList& dir, bool foldersOnly) const
{
    Result<DosListing> all = list(dir);
    if (foldersOnly)
        all.value.files.clear();
    return all;
}

Result<QByteArray> FatImage::readFile(const QStringList& names) const
{
    if (names.isEmpty())
        return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Is a directory"))};
    const std::lock_guard<std::mutex> hold(lock_);
    if (Err err = engine(); err.failed())
        return {{}, err};
    // The same bound as for a host file.
    Result<QByteArray> bytes = engine_->read(names, maxFileBytes, std::move(spare_));
    bytes.err = readError(bytes.err);
    constexpr qsizetype KeptBytes = qsizetype(1) << 20;  // a logo is 129,078 bytes
    if (bytes.ok() && bytes.value.capacity() <= KeptBytes)
        spare_ = bytes.value;
    return bytes;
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
    // A parent under a child holds what the machine's newer sectors lie
    // over: not a byte goes in. QEMU's view of an image was checked as that image.
    if (!image_.qemuView)
        for (const QString& path : lockPaths())  // a flat VMDK's extent may be a parent too
            if (Err err = refuseUnderChild(path); err.failed())
                return err;
    // A disk we may not write is said to be so, before any lock or lease.
    if (Err err = checkWritable(lockPaths()); err.failed())
        return err;
    const std::lock_guard<std::mutex> hold(lock_);
    // Whatever happens below, what was read before is read again; and our own
    // browsing descriptor would keep the write lease from being taken.
    cache_.clear();
    engine_.reset();
    fd_ = UniqueFd();
    std::unique_ptr<DiskWriteLock> lock;
    if (Err err = DiskWriteLock::take(lockPaths(), lock); err.failed())
        return err;
    // Through the lock's own descriptor of the data file (the first of
    // lockPaths): another of ours would break its lease.
    FatVolume volume(lock->fd(), image_.offset, image_.volumeLimit, lock->io(io_));
    volume.setCodePage(codePage_);
    Err err = volume.load();
    if (!err.failed())
        err = step(volume);
    return lock->finish(err);
}

Err FatImage::replaceFile(const QStringList& names, const QByteArray& bytes)
{
    return write([&](FatVolume& w) { return w.replace(names, bytes); });
}

Err FatImage::remove(const QStringList& names)
{
    return write([&](FatVolume& w) { return w.remove(names); });
}
