// Lists a folder of 100,000 empty files through DosFileServices::list and, in
// the same run, with a bare opendir/readdir loop; reports both and the ratio.
//   bench_list [count] [rounds]

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "dos/dosfs.h"
#include "timing.h"

namespace {

std::vector<std::string> readdirNames(const char* path)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path)) {
        while (const dirent* e = ::readdir(dir))
            names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

    QTemporaryDir tmp;
    const QString drive = tmp.filePath(QStringLiteral("drive_c"));
    const QString folder = drive + QStringLiteral("/Big");
    QDir().mkpath(folder);
    QDir().mkpath(tmp.filePath(QStringLiteral("dosdevices")));
    QFile::link(drive, tmp.filePath(QStringLiteral("dosdevices/c:")));
    // Mixed-case names, as a real folder has them.
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%06d.%s",
                      (i % 3 == 0)   ? "Logo"
                      : (i % 3 == 1) ? "LOGO"
                                     : "logo",
                      (i * 7919) % count, (i % 2) ? "bmp" : "SYS");
        const std::string path = QFile::encodeName(folder).toStdString() + '/' + name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) {
            std::perror(path.c_str());
            return 1;
        }
        ::close(fd);
    }

    DosFileServices fs(tmp.path());
    const QByteArray host = QFile::encodeName(folder);
    std::vector<double> ours, bare;
    qsizetype listed = 0;
    size_t seen = 0;
    for (int r = 0; r < rounds; ++r) {  // interleaved so both see the same cache state
        auto t = Clock::now();
        const Result<DosListing> listing = fs.list(QStringLiteral("c:\\big"));
        ours.push_back(msSince(t));
        listed = listing.value.files.size();

        t = Clock::now();
        seen = readdirNames(host.constData()).size();
        bare.push_back(msSince(t));
    }
    const double a = median(ours), b = median(bare);
    std::printf("entries: %d (list saw %lld files, readdir %zu names), %d rounds, medians\n", count, (long long)listed,
                seen, rounds);
    std::printf("DosFileServices::list  %8.2f ms  (sorted QStringList)\n", a);
    std::printf("opendir/readdir loop   %8.2f ms  (unsorted std::vector<std::string>)\n", b);
    std::printf("ratio                  %8.2f x\n", a / b);
    return 0;
}
