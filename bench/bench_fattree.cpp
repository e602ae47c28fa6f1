// The FAT writer's checks before its first write, on a volume the size of a
// Windows 95 disk: a 256 MiB FAT16 image with 5,000 files in 300 folders (30
// in the root, 9 below each). FatVolume::load reads the boot sector and both
// FATs and walks every folder and chain of the tree (aim: under 100 ms),
// against one bare `mdir -/ -a -b` of the whole tree in the same rounds.
//   bench_fattree [rounds=9]

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "images/fatvolume.h"
#include "timing.h"

namespace {

bool tool(const QString& program, const QStringList& args, int* lines = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MTOOLSRC"), QStringLiteral("/dev/null"));
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    if (!lines)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (lines)
        *lines = int(p.readAllStandardOutput().count('\n'));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("win95.img"));
    if (!tool(QStringLiteral("mkfs.fat"),
              {QStringLiteral("-F"), QStringLiteral("16"), QStringLiteral("-C"), image, QStringLiteral("262144")}))
        return 1;

    // 30 folders in the root, 9 in each; 5,000 files of 1 to 8 KiB spread over them.
    QStringList tops, subs;
    for (int i = 0; i < 30; ++i) {
        tops << QStringLiteral("::/DIR%1").arg(i, 2, 10, QLatin1Char('0'));
        for (int j = 0; j < 9; ++j)
            subs << tops.last() + QStringLiteral("/SUB%1").arg(j);
    }
    if (!tool(QStringLiteral("mmd"), QStringList{QStringLiteral("-i"), image} + tops)
        || !tool(QStringLiteral("mmd"), QStringList{QStringLiteral("-i"), image} + subs))
        return 1;
    const QStringList folders = tops + subs;
    QTemporaryDir host;
    int made = 0;
    for (int f = 0; f < folders.size(); ++f) {
        const int count = 5000 / int(folders.size()) + (f < 5000 % folders.size() ? 1 : 0);
        QStringList args{QStringLiteral("-i"), image};
        for (int i = 0; i < count; ++i, ++made) {
            const QString name = host.filePath(QStringLiteral("F%1.DAT").arg(made, 5, 10, QLatin1Char('0')));
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly) || !file.write(QByteArray(1024 * (1 + made % 8), char(made))))
                return 1;
            args << name;
        }
        if (!tool(QStringLiteral("mcopy"), args << folders[f]))
            return 1;
        for (const QString& name : args.mid(2, count))
            QFile::remove(name);
    }

    std::vector<double> ours, bare;
    int listed = 0;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point start = Clock::now();
        const int fd = ::open(QFile::encodeName(image).constData(), O_RDONLY | O_CLOEXEC);
        FatVolume writer(fd, 0, QFile(image).size());
        const Err err = writer.load();
        ::close(fd);
        ours.push_back(msSince(start));
        if (err.failed()) {
            std::fprintf(stderr, "load: %s\n", qPrintable(err.reason));
            return 1;
        }
        start = Clock::now();
        if (!tool(QStringLiteral("mdir"),
                  {QStringLiteral("-/"), QStringLiteral("-a"), QStringLiteral("-b"), QStringLiteral("-i"), image,
                   QStringLiteral("::/")},
                  &listed))
            return 1;
        bare.push_back(msSince(start));
    }
    std::printf("%d files in %lld folders (mdir lists %d entries), %d rounds\n", made, qint64(folders.size()), listed,
                rounds);
    std::printf("FatVolume::load (FATs and the whole tree): %.1f ms\n", median(ours));
    std::printf("bare mdir -/ of the tree:                  %.1f ms\n", median(bare));
    std::printf("ratio: %.2fx\n", median(ours) / median(bare));
    return 0;
}
