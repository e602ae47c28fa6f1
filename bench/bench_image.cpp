// Drives inside disk images, against host folders, pread and the bare mtools
// commands in the same run:
//  - opening the picker on a folder of 1,000 files inside an image (the image
//    touched first, so the FAT engine loads afresh), against the same picker on
//    a host folder of as many files (aim: at most 1.2x), and against one bare
//    `mdir -a -b` of that folder;
//  - reading a 129,078-byte logo for the preview through the file services,
//    against one pread of as many bytes from the open image (aim: at most 2x);
//  - installing a 129,078-byte logo into the image (O K's copy: read, bitmap
//    check, the disk-in-use check, the FAT writer's checks, new chain, data,
//    read back, switch, old chain freed, its syncs), against one pwrite of the
//    same bytes into free clusters of the image and one fsync (aim: at most
//    3x). The fsyncs of one install are counted with strace, where there is one.
// Then the install on a busy machine: 500 other processes holding 100 open
// files each, against the same install on the idle machine (aim: at most 1.2x),
// in the program and as a whole `morvanta --install`; and the in-use check and
// the scan of open files it falls back to, with and without them.
// Then the same disk as a qcow2, which QEMU's qemu-storage-daemon shows as a
// raw file over FUSE, against the raw image, side by side:
//  - the picker on the 1,000 files once the browsing view is up (aim: at most
//    1.5x the raw image's), and a bare mdir through the view against one on
//    the raw image;
//  - a logo written by the image writer into the view once the writable view is
//    up, against the same write into the raw image (aim: at most 2x);
//  - the daemon's start and mount, and its stop, on their own; and the whole
//    install into the qcow2 (view, write, stop, sync) against the raw one.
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

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "images/diskimage.h"
#include "images/fatimage.h"
#include "host/diskuse.h"
#include "images/qemuexport.h"
#include "picture/picture.h"
#include "ui/context.h"
#include "core/dialogs.h"
#include "timing.h"

namespace {

// The baseline of an install: the same bytes in one pwrite into free clusters
// at the end of the volume, and one fsync.
bool bareWrite(const QString& image, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(image).constData(), O_RDWR | O_CLOEXEC);
    const bool written = fd >= 0
                         && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), (qint64(60) << 20))
                                == ssize_t(bytes.size())
                         && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return written;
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
void touch(const QString& path) { ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0); }

// Processes that do nothing but hold open files, as a busy desktop's do: each
// opens every file of `folder` and sleeps. Started by one shell, killed by id.
class Sleepers {
public:
    bool start(int count, const QString& folder)
    {
        shell_.setProgram(QStringLiteral("bash"));
        shell_.setArguments({QStringLiteral("-c"),
                             QStringLiteral("for n in $(seq \"$1\"); do\n"
                                            "  ( for f in \"$2\"/*; do exec {fd}<\"$f\"; done; exec sleep 600 ) "
                                            "</dev/null >/dev/null 2>&1 &\n"
                                            "  echo $!\n"
                                            "done\n"
                                            "wait\n"),
                             QStringLiteral("sleepers"), QString::number(count), folder});
        shell_.start();
        if (!shell_.waitForStarted())
            return false;
        while (int(pids_.size()) < count && shell_.waitForReadyRead(30000))
            while (shell_.canReadLine())
                pids_.push_back(shell_.readLine().trimmed().toLongLong());
        if (int(pids_.size()) < count)
            return false;
        // Each is ready once sleep has taken its shell's place, files and all.
        for (const qint64 pid : pids_) {
            const auto started = Clock::now();
            while (!QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).endsWith(QLatin1String("/sleep")))
                if (msSince(started) > 30000)
                    return false;
        }
        return true;
    }

    ~Sleepers()
    {
        for (const qint64 pid : pids_)
            ::kill(pid_t(pid), SIGKILL);
        shell_.kill();
        shell_.waitForFinished();
    }

private:
    QProcess shell_;
    std::vector<qint64> pids_;
};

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
        || !bare({QStringLiteral("mmd"), QStringLiteral("-i"), part, QStringLiteral("::/WINDOWS"),
                  QStringLiteral("::/PICTURES")})) {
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

    if (!bare({QStringLiteral("mcopy"), QStringLiteral("-i"), part, host + QStringLiteral("/logo.bmp"),
               QStringLiteral("::/LOGO.BMP")})) {
        std::fprintf(stderr, "could not copy the logo into the image\n");
        return 1;
    }
    // Where the logo's bytes lie in the image (one run of clusters on a fresh
    // volume), for the bare pread of the same bytes.
    QByteArray pread(bytes.size(), '\0');
    qint64 logoAt = -1;
    {
        QFile f(image);
        if (f.open(QIODevice::ReadOnly))
            logoAt = f.readAll().indexOf(bytes);
    }
    if (logoAt < 0) {
        std::fprintf(stderr, "the logo is not in one piece in the image\n");
        return 1;
    }

    QDir().mkpath(tmp.filePath(QStringLiteral("prefix/dosdevices")));
    QFile::link(image, tmp.filePath(QStringLiteral("prefix/dosdevices/c:")));
    QFile::link(host, tmp.filePath(QStringLiteral("prefix/dosdevices/h:")));
    Context ctx(std::make_unique<ScriptedDialogs>(), tmp.filePath(QStringLiteral("prefix")));
    if (ctx.fs().chdir(QStringLiteral("c:\\pictures")).failed()) {
        std::fprintf(stderr, "c:\\pictures is not there\n");
        return 1;
    }
    ctx.form1().load();

    std::vector<double> picker, hostPicker, mdir, install, bareInstall, inUse, preview, barePread;
    qsizetype shown = 0;
    for (int r = 0; r < rounds; ++r) {
        touch(image);
        auto t = Clock::now();
        ctx.form1().Command3->click();
        QCoreApplication::processEvents();
        picker.push_back(msSince(t));
        shown = ctx.form3().File1->count();
        ctx.form3().Command3->click();  // Cancel
        QCoreApplication::processEvents();

        // A click on the logo reads it whole for the preview; the engine the
        // listing loaded is still current. Five clicks, each beside a bare
        // pread of the same bytes, taken in turns so neither always goes first.
        // The bare pread's descriptor is open only meanwhile: one kept would
        // keep the write lease off the installs below.
        const int imageFd = ::open(QFile::encodeName(image).constData(), O_RDONLY | O_CLOEXEC);
        if (imageFd < 0)
            return 1;
        for (int k = 0; k < 5; ++k) {
            for (const bool ours : {k % 2 == 0, k % 2 == 1}) {
                t = Clock::now();
                if (ours) {
                    const Result<QByteArray> logoRead = ctx.fs().readFile(QStringLiteral("c:\\LOGO.BMP"));
                    preview.push_back(msSince(t));
                    if (logoRead.value != bytes) {
                        std::fprintf(stderr, "the logo did not read back: %d %s\n", logoRead.err.number,
                                     qPrintable(logoRead.err.reason));
                        return 1;
                    }
                } else {
                    const bool whole = ::pread(imageFd, pread.data(), size_t(pread.size()), off_t(logoAt)) == pread.size();
                    barePread.push_back(msSince(t));
                    if (!whole || pread != bytes)
                        return 1;
                }
            }
        }
        ::close(imageFd);

        if (ctx.fs().chdir(QStringLiteral("h:\\many")).failed())
            return 1;
        t = Clock::now();
        ctx.form1().Command3->click();
        QCoreApplication::processEvents();
        hostPicker.push_back(msSince(t));
        ctx.form3().Command3->click();
        QCoreApplication::processEvents();
        if (ctx.fs().chdir(QStringLiteral("c:\\pictures")).failed())
            return 1;

        t = Clock::now();
        bare({QStringLiteral("mdir"), QStringLiteral("-a"), QStringLiteral("-b"), QStringLiteral("-i"), part,
              QStringLiteral("::/PICTURES/")});
        mdir.push_back(msSince(t));

        t = Clock::now();
        const Err err = ctx.fs().copyOver(QStringLiteral("h:\\logo.bmp"), QStringLiteral("c:\\windows\\logow.sys"),
                                          requireBitmap);
        install.push_back(msSince(t));
        if (err.failed()) {
            std::fprintf(stderr, "install failed: %d %s\n", err.number, qPrintable(err.reason));
            return 1;
        }

        // What the disk-in-use check alone costs (its locks and the /proc scan).
        t = Clock::now();
        {
            std::unique_ptr<DiskWriteLock> lock;
            if (DiskWriteLock::take({image}, lock).failed())
                return 1;
        }
        inUse.push_back(msSince(t));

        // One pwrite into free clusters at the end of the volume, and one fsync.
        t = Clock::now();
        const bool written = bareWrite(image, bytes);
        bareInstall.push_back(msSince(t));
        if (!written) {
            std::fprintf(stderr, "the bare write failed\n");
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
    std::printf("open picker in the image:  %8.2f ms   on a host folder: %7.2f ms   ratio %5.2fx (aim: at most 1.2x)\n",
                p, h, p / h);
    std::printf("open picker in the image:  %8.2f ms   bare mdir -a -b: %8.2f ms   ratio %5.2fx\n", p, m, p / m);
    const double v = median(preview), bp = median(barePread);
    std::printf("read the logo for the preview: %6.3f ms   pread of as many bytes: %6.3f ms   ratio %5.2fx (aim: at most 2x)\n",
                v, bp, v / bp);
    std::printf("install logo in the image: %8.1f ms   pwrite + fsync:  %8.1f ms   ratio %5.2fx (aim: at most 3x)\n", i,
                b, i / b);
    const double u = median(inUse);
    std::printf("of which the disk-in-use check: %.1f ms; without it %.1f ms, ratio %.2fx\n", u, i - u, (i - u) / b);

    // The syncs of one install, as the command line does it, seen by strace.
    const QString trace = tmp.filePath(QStringLiteral("fsync.trace"));
    if (bare({QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
              QStringLiteral("-e"), QStringLiteral("trace=fsync,pwrite64"), QStringLiteral(MORVANTA_BIN),
              QStringLiteral("--install"), QStringLiteral("waiting"), host + QStringLiteral("/logo.bmp"),
              QStringLiteral("--windir"), QStringLiteral("C:\\WINDOWS"), image})) {
        QFile f(trace);
        f.open(QIODevice::ReadOnly);
        const QByteArray calls = f.readAll();
        std::printf("one install: %lld pwrite calls, %lld fsyncs (the baseline: 1 and 1)\n",
                    (long long)calls.count("pwrite64("), (long long)calls.count("fsync("));
    } else {
        std::printf("one install: fsyncs not counted (strace could not run morvanta)\n");
    }

    // ---- The install while 500 other processes hold 100 files each, against
    // the idle machine: the lease answers in one call however many there are;
    // the scan of their open files, which the check falls back to where a
    // lease cannot be had, grows with them.
    {
        const int busy = 500, held = 100;
        const QString heldFiles = tmp.filePath(QStringLiteral("held"));
        QDir().mkpath(heldFiles);
        for (int i = 0; i < held; ++i)
            QFile(heldFiles + QStringLiteral("/f%1").arg(i)).open(QIODevice::WriteOnly);
        // The whole program and the check alone on a copy of the image: this
        // process keeps the first one open for browsing, which would keep any
        // lease off it and make them fall back to the scan.
        const QString other = tmp.filePath(QStringLiteral("other.img"));
        if (!QFile::copy(image, other)) {
            std::fprintf(stderr, "could not copy the image\n");
            return 1;
        }
        const QStringList cli{QStringLiteral("--install"),        QStringLiteral("waiting"),
                              host + QStringLiteral("/logo.bmp"), QStringLiteral("--windir"),
                              QStringLiteral("C:\\WINDOWS"),      other};
        struct Phase {
            std::vector<double> install, whole, check, scan, bare;
        };
        const auto measure = [&](Phase& ph, int count) {
            for (int r = 0; r < count; ++r) {
                auto t = Clock::now();
                const Err err = ctx.fs().copyOver(QStringLiteral("h:\\logo.bmp"),
                                                  QStringLiteral("c:\\windows\\logow.sys"), requireBitmap);
                ph.install.push_back(msSince(t));
                t = Clock::now();
                QProcess whole;
                whole.setProcessChannelMode(QProcess::MergedChannels);
                whole.start(QStringLiteral(MORVANTA_BIN), cli);
                whole.waitForFinished(-1);
                const bool wholeDone = whole.exitStatus() == QProcess::NormalExit && whole.exitCode() == 0;
                if (!wholeDone)
                    std::fprintf(stderr, "morvanta --install: %s\n", whole.readAll().constData());
                ph.whole.push_back(msSince(t));
                t = Clock::now();
                {
                    std::unique_ptr<DiskWriteLock> lock;
                    if (DiskWriteLock::take({other}, lock).failed())
                        return false;
                }
                ph.check.push_back(msSince(t));
                t = Clock::now();
                const bool nobody = holdersOf({image}).isEmpty();
                ph.scan.push_back(msSince(t));
                t = Clock::now();
                const bool written = bareWrite(image, bytes);
                ph.bare.push_back(msSince(t));
                if (err.failed() || !wholeDone || !nobody || !written) {
                    std::fprintf(stderr, "busy machine: a round failed: %d %s\n", err.number, qPrintable(err.reason));
                    return false;
                }
            }
            return true;
        };
        // Idle and busy in turns, three times, so that what the other builds
        // on this machine do falls on both alike.
        Phase idle, loaded;
        const int perTurn = std::max(1, rounds / 3);
        for (int turn = 0; turn < 3; ++turn) {
            if (!measure(idle, perTurn))
                return 1;
            Sleepers sleepers;
            if (!sleepers.start(busy, heldFiles)) {
                std::fprintf(stderr, "could not start %d processes holding %d files each\n", busy, held);
                return 1;
            }
            if (!measure(loaded, perTurn))
                return 1;
        }
        std::printf("busy machine: %d other processes holding %d files each, against the idle machine:\n", busy, held);
        std::printf("  install logo in the image:  %8.1f ms   idle: %8.1f ms   ratio %5.2fx (aim: at most 1.2x)\n",
                    median(loaded.install), median(idle.install), median(loaded.install) / median(idle.install));
        std::printf("  morvanta --install, whole:  %8.1f ms   idle: %8.1f ms   ratio %5.2fx\n", median(loaded.whole),
                    median(idle.whole), median(loaded.whole) / median(idle.whole));
        std::printf("  the disk-in-use check:      %8.1f ms   idle: %8.1f ms\n", median(loaded.check),
                    median(idle.check));
        std::printf("  the scan it falls back to:  %8.1f ms   idle: %8.1f ms\n", median(loaded.scan),
                    median(idle.scan));
        std::printf("  install against pwrite + fsync: busy %5.2fx, idle %5.2fx (aim: at most 3x)\n",
                    median(loaded.install) / median(loaded.bare), median(idle.install) / median(idle.bare));
    }

    // ---- The same disk as a qcow2, served by QEMU.
    if (!QemuEngine::current().missing().isEmpty()) {
        std::fprintf(stderr, "qcow2: qemu-storage-daemon or FUSE is missing; skipped\n");
        return 0;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp.path()));
    const QString qcow = tmp.filePath(QStringLiteral("win95.qcow2"));
    if (!bare({QStringLiteral("qemu-img"), QStringLiteral("convert"), QStringLiteral("-O"), QStringLiteral("qcow2"),
               image, qcow})) {
        std::fprintf(stderr, "could not make the qcow2 (qemu-img)\n");
        return 1;
    }
    QDir().mkpath(tmp.filePath(QStringLiteral("qprefix/dosdevices")));
    QFile::link(qcow, tmp.filePath(QStringLiteral("qprefix/dosdevices/c:")));
    QFile::link(host, tmp.filePath(QStringLiteral("qprefix/dosdevices/h:")));
    auto start = Clock::now();
    Context qctx(std::make_unique<ScriptedDialogs>(), tmp.filePath(QStringLiteral("qprefix")));
    const double firstView = msSince(start);
    if (qctx.fs().chdir(QStringLiteral("c:\\pictures")).failed()) {
        std::fprintf(stderr, "c:\\pictures is not there in the qcow2\n");
        return 1;
    }
    qctx.form1().load();
    (void)ctx.fs().chdir(QStringLiteral("c:\\pictures"));

    // The listing kept from the round before is for another folder, so both
    // pickers read the folder afresh: the raw one with mdir on the image, the
    // qcow2 one with mdir through the view that is already up.
    std::vector<double> qPicker, rPicker, qMdir, rMdir;
    for (int r = 0; r < rounds; ++r) {
        for (Context* c : {&qctx, &ctx}) {
            (void)c->fs().list(QStringLiteral("c:\\windows"));
            auto t = Clock::now();
            c->form1().Command3->click();
            QCoreApplication::processEvents();
            (c == &qctx ? qPicker : rPicker).push_back(msSince(t));
            if (c->form3().File1->count() != count) {
                std::fprintf(stderr, "the picker showed %d files of %d\n", c->form3().File1->count(), count);
                return 1;
            }
            c->form3().Command3->click();
            QCoreApplication::processEvents();
        }
    }

    // Bare mdir through a view of our own, and the daemon's start and stop.
    std::vector<double> starts, stops, qWrite, rWrite;
    const DiskImage raw = probeDiskImage(image);
    for (int r = 0; r < rounds; ++r) {
        auto t = Clock::now();
        Result<std::unique_ptr<QemuExport>> view = QemuExport::start(qcow, QStringLiteral("qcow2"), r % 2 == 1);
        starts.push_back(msSince(t));
        if (!view.ok()) {
            std::fprintf(stderr, "the view did not start: %s\n", qPrintable(view.err.reason));
            return 1;
        }
        const QString through = view.value->path() + QStringLiteral("@@1048576");
        t = Clock::now();
        bare({QStringLiteral("mdir"), QStringLiteral("-a"), QStringLiteral("-b"), QStringLiteral("-i"), through,
              QStringLiteral("::/PICTURES/")});
        qMdir.push_back(msSince(t));
        t = Clock::now();
        bare({QStringLiteral("mdir"), QStringLiteral("-a"), QStringLiteral("-b"), QStringLiteral("-i"), part,
              QStringLiteral("::/PICTURES/")});
        rMdir.push_back(msSince(t));
        if (r % 2 == 1) {
            // The image writer over the writable view, against the raw image.
            DiskImage over = probeDiskImage(view.value->path());
            FatImage viewed(view.value->path(), over);
            FatImage direct(image, raw);
            t = Clock::now();
            const Err q = viewed.replaceFile({QStringLiteral("WINDOWS"), QStringLiteral("LOGOS.SYS")}, bytes);
            qWrite.push_back(msSince(t));
            t = Clock::now();
            const Err d = direct.replaceFile({QStringLiteral("WINDOWS"), QStringLiteral("LOGOS.SYS")}, bytes);
            rWrite.push_back(msSince(t));
            if (q.failed() || d.failed()) {
                std::fprintf(stderr, "write failed: %s %s\n", qPrintable(q.reason), qPrintable(d.reason));
                return 1;
            }
        }
        t = Clock::now();
        const Err stopped = view.value->stop();
        stops.push_back(msSince(t));
        if (stopped.failed())
            return 1;
    }

    // Whole installs, as O K does them.
    std::vector<double> qInstall, rInstall;
    for (int r = 0; r < rounds; ++r) {
        for (Context* c : {&qctx, &ctx}) {
            const auto t = Clock::now();
            const Err err = c->fs().copyOver(QStringLiteral("h:\\logo.bmp"), QStringLiteral("c:\\windows\\logow.sys"),
                                             requireBitmap);
            (c == &qctx ? qInstall : rInstall).push_back(msSince(t));
            if (err.failed()) {
                std::fprintf(stderr, "install failed: %d %s\n", err.number, qPrintable(err.reason));
                return 1;
            }
        }
    }
    const double qp = median(qPicker), rp = median(rPicker), qm = median(qMdir), rm = median(rMdir),
                 qw = median(qWrite), rw = median(rWrite), qi = median(qInstall), ri = median(rInstall);
    std::printf("qcow2: drive made (daemon started, view probed): %.1f ms\n", firstView);
    std::printf("qcow2: picker, view up:    %8.1f ms   raw image:       %8.1f ms   ratio %5.2fx (aim: at most 1.5x)\n",
                qp, rp, qp / rp);
    std::printf("qcow2: bare mdir via view: %8.1f ms   on the raw image: %7.1f ms   ratio %5.2fx\n", qm, rm, qm / rm);
    std::printf("qcow2: daemon start and mount %.1f ms (min %.1f, max %.1f), stop %.1f ms (min %.1f, max %.1f)\n",
                median(starts), *std::min_element(starts.begin(), starts.end()),
                *std::max_element(starts.begin(), starts.end()), median(stops),
                *std::min_element(stops.begin(), stops.end()), *std::max_element(stops.begin(), stops.end()));
    std::printf("qcow2: write, view up:     %8.1f ms   raw image:       %8.1f ms   ratio %5.2fx (aim: at most 2x)\n",
                qw, rw, qw / rw);
    std::printf("qcow2: whole install:      %8.1f ms   raw image:       %8.1f ms   ratio %5.2fx\n", qi, ri, qi / ri);
    return 0;
}
