// Installs a 129,078-byte logo (320 x 400, 8 bits) through DosFileServices::copyOver
// with the bitmap check, as O K does, and in the same run the same copy with the
// two syncs skipped: the ratio is what making the success durable costs.
//   bench_install [rounds]

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dos/dosfs.h"
#include "picture/picture.h"
#include "timing.h"

namespace {

// The system's calls, but a sync that returns at once.
class NoSyncIo final : public HostIo {
public:
    int open(const char* path, int flags, mode_t mode) override { return HostIo::real().open(path, flags, mode); }
    ssize_t write(int fd, const void* bytes, size_t size) override { return HostIo::real().write(fd, bytes, size); }
    int fsync(int) override { return 0; }
    int close(int fd) override { return HostIo::real().close(fd); }
    int rename(const char* from, const char* to) override { return HostIo::real().rename(from, to); }
    int unlink(const char* path) override { return HostIo::real().unlink(path); }
    ssize_t pread(int fd, void* into, size_t size, off_t at) override
    {
        return HostIo::real().pread(fd, into, size, at);
    }
    ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) override
    {
        return HostIo::real().pwrite(fd, bytes, size, at);
    }
    int fstat(int fd, struct stat* st) override { return HostIo::real().fstat(fd, st); }
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 41;

    QTemporaryDir tmp(QDir::currentPath() + QStringLiteral("/bench-install-XXXXXX"));  // on the disk, not /tmp
    const QString drive = tmp.filePath(QStringLiteral("drive_c"));
    QDir().mkpath(drive + QStringLiteral("/WINDOWS"));
    QDir().mkpath(tmp.filePath(QStringLiteral("dosdevices")));
    QFile::link(drive, tmp.filePath(QStringLiteral("dosdevices/c:")));
    QImage logo(320, 400, QImage::Format_Indexed8);
    logo.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        logo.setColor(i, qRgb(i, 255 - i, i / 2));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x)
            logo.setPixel(x, y, uint((x + y) & 0xff));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "BMP");
    QFile source(drive + QStringLiteral("/sunrise.bmp"));
    source.open(QIODevice::WriteOnly);
    source.write(bytes);
    source.close();

    NoSyncIo noSync;
    DosFileServices syncing(tmp.path());
    DosFileServices notSyncing(tmp.path(), QString(), QString(), noSync);
    std::vector<double> synced, unsynced;
    for (int r = 0; r < rounds; ++r) {
        for (const bool sync : {true, false}) {
            DosFileServices& fs = sync ? syncing : notSyncing;
            const auto start = Clock::now();
            const Err e = fs.copyOver(QStringLiteral("c:\\sunrise.bmp"), QStringLiteral("c:\\logo.sys"), requireBitmap);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (e.failed()) {
                std::fprintf(stderr, "copy failed: %s\n", qPrintable(e.reason));
                return 1;
            }
            (sync ? synced : unsynced).push_back(ms);
        }
    }
    const double a = median(synced), b = median(unsynced);
    std::printf("install %lld bytes: synced %.2f ms, without the syncs %.2f ms, ratio %.2fx (median of %d)\n",
                static_cast<long long>(bytes.size()), a, b, a / b, rounds);
    return 0;
}
