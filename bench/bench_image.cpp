// Drives inside disk images, against the bare mtools commands in the same run:
//  - opening the picker on a folder of 1,000 files inside an image, against one
//    bare `mdir -a -b` of that folder (aim: at most 1.5x);
//  - installing a 129,078-byte logo into the image (O K's copy: read, bitmap
//    check, the disk-in-use check, temporary name, read back, rename, sync),
//    against the bare commands of a safe replace: mcopy to a temporary name,
//    mcopy it back to compare, mren over the logo (aim: at most 2x).
// The picker is also opened on a host folder of the same 1,000 files: what the
// window itself costs, with no child process at all.
//   bench_image [files=1000] [rounds=9]

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "picture/picture.h"
#include "ui/context.h"
#include "widgets/dialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool bare(const QStringList& args, const QByteArray& input = {}, QByteArray* out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MTOOLSRC"), QStringLiteral("/dev/null"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    const QString program = args.first();
    p.start(program, args.mid(1));
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The image's data changed behind the program's back, as after a write: its
// last listing is no longer trusted.
void touch(const QString& path)
{
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;

    QTemporaryDir tmp(QDir::currentPath() + QStringLiteral("/bench-image-XXXXXX"));  // on the disk, not /tmp
    const QString image = tmp.filePath(QStringLiteral("win95.img"));
    const QString part = image + QStringLiteral("@@1048576");
    {
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(64) << 20))
            return 1;
    }
    if (!bare({QStringLiteral("sfdisk"), QStringLiteral("-q"), image}, "label: dos\nstart=2048, type=6, bootable\n")
        || !bare({QStringLiteral("mkfs.fat"), QStringLiteral("-F"), QStringLiteral("16"), QStringLiteral("--offset"),
                  QStringLiteral("2048"), image, QString::number((65536 * 2 - 2048) / 2)})
        || !bare({QStringLiteral("mmd"), QStringLiteral("-i"), part, QStringLiteral("::/WINDOWS"), QStringLiteral("::/PICTURES")})) {
        std::fprintf(stderr, "could not make the image (sfdisk, mkfs.fat, mtools)\n");
        return 1;
    }
    const QString host = tmp.filePath(QStringLiteral("host"));
    QDir().mkpath(host + QStringLiteral("/many"));
    QStringList copyArgs{QStringLiteral("mcopy"), QStringLiteral("-i"), part};
    for (int i = 0; i < count; ++i) {
        const QString name = host + QStringLiteral("/many/PIC%1.BMP").arg(i, 5, 10, QLatin1Char('0'));
        QFile(name).open(QIODevice::WriteOnly);
        copyArgs << name;
    }
    copyArgs << QStringLiteral("::/PICTURES");
    if (!bare(copyArgs)) {
        std::fprintf(stderr, "could not fill the folder\n");
        return 1;
    }
    QImage logo(320, 400, QImage::Format_Indexed8);
    logo.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        logo.setColor(i, qRgb(i, 255 - i, i / 2));
    logo.fill(7);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "BMP");
    }
    {
        QFile f(host + QStringLiteral("/logo.bmp"));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }

    QDir().mkpath(tmp.filePath(QStringLiteral("prefix/dosdevices")));
    QFile::link(image, tmp.filePath(QStringLiteral("prefix/dosdevices/c:")));
    QFile::link(host, tmp.filePath(QStringLiteral("prefix/dosdevices/h:")));
    Context ctx(std::make_unique<ScriptedDialogs>(), tmp.filePath(QStringLiteral("prefix")));
    if (ctx.fs.chdir(QStringLiteral("c:\\pictures")).failed()) {
        std::fprintf(stderr, "c:\\pictures is not there\n");
        return 1;
    }
    ctx.form1.load();

    std::vector<double> picker, hostPicker, mdir, install, bareInstall;
    qsizetype shown = 0;
    for (int r = 0; r < rounds; ++r) {
        touch(image);
        auto t = Clock::now();
        ctx.form1.Command3->click();
        QCoreApplication::processEvents();
        picker.push_back(msSince(t));
        shown = ctx.form3.File1->count();
        ctx.form3.Command3->click();  // Cancel
        QCoreApplication::processEvents();

        if (ctx.fs.chdir(QStringLiteral("h:\\many")).failed())
            return 1;
        t = Clock::now();
        ctx.form1.Command3->click();
        QCoreApplication::processEvents();
        hostPicker.push_back(msSince(t));
        ctx.form3.Command3->click();
        QCoreApplication::processEvents();
        if (ctx.fs.chdir(QStringLiteral("c:\\pictures")).failed())
            return 1;

        t = Clock::now();
        bare({QStringLiteral("mdir"), QStringLiteral("-a"), QStringLiteral("-b"), QStringLiteral("-i"), part,
              QStringLiteral("::/PICTURES/")});
        mdir.push_back(msSince(t));

        t = Clock::now();
        const Err err = ctx.fs.copyOver(QStringLiteral("h:\\logo.bmp"), QStringLiteral("c:\\windows\\logow.sys"),
                                        requireBitmap);
        install.push_back(msSince(t));
        if (err.failed()) {
            std::fprintf(stderr, "install failed: %d %s\n", err.number, qPrintable(err.reason));
            return 1;
        }

        t = Clock::now();
        QByteArray back;
        bare({QStringLiteral("mcopy"), QStringLiteral("-D"), QStringLiteral("o"), QStringLiteral("-i"), part,
              QStringLiteral("-"), QStringLiteral("::/WINDOWS/BARE.TMP")},
             bytes);
        bare({QStringLiteral("mcopy"), QStringLiteral("-i"), part, QStringLiteral("::/WINDOWS/BARE.TMP"), QStringLiteral("-")},
             {}, &back);
        bare({QStringLiteral("mren"), QStringLiteral("-D"), QStringLiteral("o"), QStringLiteral("-i"), part,
              QStringLiteral("::/WINDOWS/BARE.TMP"), QStringLiteral("::/WINDOWS/BARE.SYS")});
        bareInstall.push_back(msSince(t));
        if (back != bytes) {
            std::fprintf(stderr, "the bare copy differs\n");
            return 1;
        }
    }
    if (shown != count) {
        std::fprintf(stderr, "the picker showed %lld files of %d\n", (long long)shown, count);
        return 1;
    }
    const double p = median(picker), h = median(hostPicker), m = median(mdir), i = median(install),
                 b = median(bareInstall);
    std::printf("files: %d, logo: %lld bytes, rounds: %d\n", count, (long long)bytes.size(), rounds);
    std::printf("open picker in the image:  %8.1f ms   bare mdir -a -b: %8.1f ms   ratio %5.2fx (aim: at most 1.5x)\n",
                p, m, p / m);
    std::printf("open picker on a host folder of as many files: %.1f ms; the image adds %.1f ms = %.2f bare mdir\n", h,
                p - h, (p - h) / m);
    std::printf("install logo in the image: %8.1f ms   bare commands:   %8.1f ms   ratio %5.2fx (aim: at most 2x)\n",
                i, b, i / b);
    return 0;
}
