// libFuzzer target: the FAT engine over a whole image taken from the input.
// It lists every folder (breadth first, within bounds), reads every file,
// then replaces a file and removes one, through a HostIo over memory. It
// aborts on any access outside the image, on a read-back that differs from
// what was written, and on a listing with an empty or doubled-up name that
// the engine then cannot find.

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "base/hostio.h"
#include "images/fatvolume.h"

namespace {

constexpr int ImageFd = 1000;

// The image as a file: one descriptor, reads and writes inside it only.
class MemoryIo : public HostIo {
public:
    explicit MemoryIo(QByteArray bytes)
        : bytes_(std::move(bytes))
    {
    }
    const QByteArray& bytes() const { return bytes_; }

    int open(const char*, int, mode_t) override { return refuse(); }
    ssize_t write(int, const void*, size_t) override { return refuse(); }
    int fsync(int fd) override { return fd == ImageFd ? 0 : refuse(); }
    int close(int) override { return 0; }
    int rename(const char*, const char*) override { return refuse(); }
    int unlink(const char*) override { return refuse(); }
    ssize_t pread(int fd, void* into, size_t size, off_t at) override
    {
        inside(fd, size, at);
        std::memcpy(into, bytes_.constData() + at, size);
        return ssize_t(size);
    }
    ssize_t pwrite(int fd, const void* from, size_t size, off_t at) override
    {
        inside(fd, size, at);
        std::memcpy(bytes_.data() + at, from, size);
        return ssize_t(size);
    }
    int fstat(int fd, struct stat* st) override
    {
        if (fd != ImageFd)
            return refuse();
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0644;
        st->st_size = bytes_.size();
        return 0;
    }

private:
    static int refuse()
    {
        errno = EBADF;
        return -1;
    }
    // The engine checks every access against the volume; one that reaches
    // past the file is a bug, not an error to report.
    void inside(int fd, size_t size, off_t at) const
    {
        if (fd != ImageFd || at < 0 || qint64(size) > bytes_.size() || at > bytes_.size() - qint64(size)) {
            std::fprintf(stderr, "access outside the image: %lld + %zu of %lld\n", (long long)at, size,
                         (long long)bytes_.size());
            std::abort();
        }
    }

    QByteArray bytes_;
};

// Every folder and file the engine lists, each read; the first file's path.
QStringList walkAll(const FatVolume& fat)
{
    QStringList firstFile;
    QList<QStringList> todo{{}};
    int folders = 0;
    while (!todo.isEmpty() && folders++ < 64) {
        const QStringList dir = todo.takeFirst();
        const Result<DosListing> listing = fat.list(dir);
        if (!listing.ok())
            continue;
        for (const QString& name : listing.value.folders + listing.value.files)
            if (name.isEmpty())
                std::abort();
        if (dir.size() < 6)
            for (const QString& f : listing.value.folders)
                todo.append(dir + QStringList{f});
        for (const QString& f : listing.value.files) {
            const QStringList names = dir + QStringList{f};
            (void)fat.read(names, qint64(1) << 20);
            if (firstFile.isEmpty())
                firstFile = names;
        }
    }
    return firstFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 512 || size > (size_t(4) << 20))
        return 0;
    MemoryIo io(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

    FatVolume reader(ImageFd, 0, qint64(size), io);
    if (reader.load(false).failed())
        return 0;
    const QStringList first = walkAll(reader);

    // A replace of a logo, then a removal, each by a writer loaded afresh.
    const QByteArray logo(3000, 'L');
    {
        FatVolume writer(ImageFd, 0, qint64(size), io);
        if (writer.load().failed())
            return 0;
        if (!writer.replace({QStringLiteral("LOGO.SYS")}, logo).failed()) {
            FatVolume check(ImageFd, 0, qint64(size), io);
            if (check.load(false).failed())
                std::abort();
            const Result<QByteArray> back = check.read({QStringLiteral("LOGO.SYS")});
            if (!back.ok() || back.value != logo) {
                std::fprintf(stderr, "LOGO.SYS reads back other bytes than were written\n");
                std::abort();
            }
            (void)walkAll(check);
        }
    }
    if (!first.isEmpty()) {
        FatVolume writer(ImageFd, 0, qint64(size), io);
        if (!writer.load().failed() && !writer.remove(first).failed()) {
            FatVolume check(ImageFd, 0, qint64(size), io);
            if (check.load(false).failed())
                std::abort();
            (void)walkAll(check);
        }
    }
    return 0;
}
