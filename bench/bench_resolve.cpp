// Resolves DOS paths whose middle folder is spelled in the wrong case, and, in
// the same run, the same path spelled exactly and a bare lstat() per component.
//   bench_resolve [count] [entries in the drive root]

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dosfs.h"
#include "timing.h"

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void touch(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int neighbours = argc > 2 ? std::atoi(argv[2]) : 30;

    QTemporaryDir tmp;
    const QString drive = tmp.filePath(QStringLiteral("drive_c"));
    QDir().mkpath(drive + QStringLiteral("/Windows/sub"));
    touch(drive + QStringLiteral("/Windows/sub/file.bmp"));
    // A drive root is rarely empty; the case-insensitive search has to read past these.
    for (int i = 0; i < neighbours; ++i)
        QDir().mkpath(drive + QStringLiteral("/folder%1").arg(i));
    QDir().mkpath(tmp.filePath(QStringLiteral("dosdevices")));
    QFile::link(drive, tmp.filePath(QStringLiteral("dosdevices/c:")));
    DosFileServices fs(tmp.path());

    const auto rate = [&](const QString& dos) {
        size_t sum = 0;
        const auto t = Clock::now();
        for (int i = 0; i < count; ++i)
            sum += size_t(fs.resolve(dos).value.size());
        const double s = secondsSince(t);
        if (sum == 0)
            std::printf("(nothing resolved)\n");
        return count / s;
    };
    const double miss = rate(QStringLiteral("c:\\WINDOWS\\sub\\file.bmp"));
    const double exact = rate(QStringLiteral("c:\\Windows\\sub\\file.bmp"));

    const std::string root = QFile::encodeName(drive).toStdString();
    struct stat st;
    int found = 0;
    const auto t = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::string p = root;
        for (const char* part : {"/Windows", "/sub", "/file.bmp"}) {
            p += part;
            found += ::lstat(p.c_str(), &st) == 0;
        }
    }
    const double bare = count / secondsSince(t);

    std::printf("%d paths each, %d other folders in the drive root (%d lstat hits)\n", count, neighbours, found);
    std::printf("resolve, case miss in the middle  %10.0f paths/s\n", miss);
    std::printf("resolve, exact spelling           %10.0f paths/s\n", exact);
    std::printf("bare lstat per component          %10.0f paths/s\n", bare);
    std::printf("ratio exact/miss %.2f x, bare/miss %.2f x\n", exact / miss, bare / miss);
    return 0;
}
