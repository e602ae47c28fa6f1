// Disk images that QEMU's block layer serves (qcow2, QED, dynamic VDI and VHD,
// VHDX, Parallels, sparse VMDK ...): told by content, browsed and written
// through qemu-storage-daemon's FUSE export, checked with qemu-img and
// fsck.fat afterwards; a virtual machine on the image, a daemon killed in the
// middle of a write, a VirtualBox snapshot, a missing engine, and no daemon or
// mount left behind by a run that ends or is killed.

#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "core/state.h"
#include "images/diskimage.h"
#include "host/diskuse.h"
#include "dos/dosfs.h"
#include "images/qemuexport.h"
#include "images.h"
#include "logobmp.h"

using namespace images;

namespace {

// Exit status of a program, -1 if it could not run.
int status(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"MTOOLSRC"_qs, u"/dev/null"_qs);
    env.insert(u"MTOOLS_SKIP_CHECK"_qs, u"1"_qs);
    env.insert(u"LC_ALL"_qs, u"C.UTF-8"_qs);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

qint64 virtualSize(const QString& image)
{
    QByteArray out;
    if (status(u"qemu-img"_qs, {u"info"_qs, u"-U"_qs, u"--output=json"_qs, image}, &out) != 0)
        return -1;
    return QJsonDocument::fromJson(out).object().value(u"virtual-size"_qs).toInteger(-1);
}

QString procText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().replace('\0', ' ')) : QString();
}

// qemu-storage-daemon processes whose mount point is under `folder`.
QList<qint64> daemonsIn(const QString& folder)
{
    QList<qint64> found;
    for (const QString& pid : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number)
            continue;
        const QString cmdline = procText(u"/proc/"_qs + pid + u"/cmdline"_qs);
        if (cmdline.startsWith(u"qemu-storage-daemon"_qs) || cmdline.contains(u"/qemu-storage-daemon "_qs))
            if (cmdline.contains(folder) && !procText(u"/proc/"_qs + pid + u"/stat"_qs).contains(u") Z "_qs))
                found.append(id);
    }
    return found;
}

QList<qint64> writableDaemonsIn(const QString& folder)
{
    QList<qint64> found;
    for (const qint64 pid : daemonsIn(folder))
        if (procText(u"/proc/%1/cmdline"_qs.arg(pid)).contains(u"\"writable\":true"_qs))
            found.append(pid);
    return found;
}

QStringList mountsUnder(const QString& folder)
{
    QStringList found;
    for (const QString& line : procText(u"/proc/mounts"_qs).split(u'\n'))
        if (line.section(u' ', 1, 1).startsWith(folder + u'/'))
            found.append(line.section(u' ', 1, 1));
    return found;
}

// The virtual disk as raw bytes, through qemu-img itself.
QString asRaw(const QString& image, const QString& out)
{
    QFile::remove(out);
    return ok(u"qemu-img"_qs, {u"convert"_qs, u"-U"_qs, u"-O"_qs, u"raw"_qs, image, out}) ? out : QString();
}

// A Bochs growing image ("redolog") of a raw disk, as Bochs' bximage makes
// them: a header, a catalog of 1 MiB extents, and for each extent in use a
// bitmap sector before its data. qemu-img cannot write one.
bool writeBochs(const QString& raw, const QString& out)
{
    const QByteArray disk = bytesOf(raw);
    const quint32 extent = 1 << 20, extents = quint32(disk.size() / extent);
    QByteArray header(512, '\0');
    const auto put32 = [&](int at, quint32 v) {
        for (int b = 0; b < 4; ++b)
            header[at + b] = char(v >> (8 * b));
    };
    header.replace(0, 22, "Bochs Virtual HD Image");
    header.replace(32, 7, "Redolog");
    header.replace(48, 7, "Growing");
    put32(64, 0x00020000);
    put32(68, 512);
    put32(72, extents);
    put32(76, extent / 512 / 8);
    put32(80, extent);
    put32(88, quint32(disk.size()));
    put32(92, quint32(quint64(disk.size()) >> 32));
    QByteArray catalog, data;
    quint32 used = 0;
    for (quint32 i = 0; i < extents; ++i) {
        const QByteArray part = disk.mid(qsizetype(i) * extent, extent);
        if (part.count('\0') == part.size()) {
            catalog.append("\xff\xff\xff\xff", 4);
            continue;
        }
        for (int b = 0; b < 4; ++b)
            catalog.append(char(used >> (8 * b)));
        ++used;
        data.append(QByteArray(512, '\xff'));
        data.append(part);
    }
    QFile f(out);
    return f.open(QIODevice::WriteOnly)
           && f.write(header + catalog + data) == header.size() + catalog.size() + data.size();
}

const QByteArray oldLogo = makeBmp({}, [](int x, int y) { return (x + y) % 256; });
const QByteArray newLogo = makeBmp({}, [](int x, int y) { return (x * y) % 256; });

}  // namespace

class TestQemuImage : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString raw_;  // MBR disk with a FAT16 partition: WINDOWS\, SAMPLES\SKY.BMP
    qint64 at_ = 0;
    QString folder_;   // where the daemons mount their views
    int replies_ = 0;  // a whole write's replies to the kernel by its daemon
    QByteArray sky_ = makeBmp({.bits = 4});

    QString path(const QString& name) const { return tmp_.filePath(name); }

    // The image as `make` says: "FORMAT[:OPTIONS]" converted from the raw disk;
    // "overlay" a qcow2 over a qcow2 base; "bochs" written by hand.
    QString makeImage(const QString& make, const QString& name, QString* backing = nullptr)
    {
        const QString dir = path(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString file = dir + u"/disk,name=x"_qs;  // a comma is no option for QEMU
        if (make == u"overlay"_qs) {
            const QString base = dir + u"/base.qcow2"_qs;
            if (!ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"qcow2"_qs, raw_, base})
                || !ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, u"-b"_qs, u"base.qcow2"_qs,
                                        u"-F"_qs, u"qcow2"_qs, file}))
                return {};
            if (backing)
                *backing = base;
            return file;
        }
        if (make == u"bochs"_qs)
            return writeBochs(raw_, file) ? file : QString();
        const QStringList parts = make.split(u':');
        QStringList args{u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, parts[0]};
        if (parts.size() > 1)
            args << u"-o"_qs << parts[1];
        return ok(u"qemu-img"_qs, args << raw_ << file) ? file : QString();
    }

    // After a write: QEMU finds nothing wrong with the image, its size is as
    // it was, and the FAT volume inside is clean with `logo` as LOGOW.SYS (a
    // null array: no logo at all).
    void checkImage(const QString& image, qint64 size, const QByteArray& logo)
    {
        const int check = status(u"qemu-img"_qs, {u"check"_qs, u"-U"_qs, image});
        // 63: the format has no check (vpc, qcow); the raw view below still is one.
        QVERIFY2(check == 0 || check == 3 || check == 63, qPrintable(u"qemu-img check: %1"_qs.arg(check)));
        QCOMPARE(virtualSize(image), size);
        const QString raw = asRaw(image, path(u"view.raw"_qs));
        QVERIFY(!raw.isEmpty());
        QVERIFY(fsckClean(raw, at_));
        QByteArray now;
        const int copied = status(u"mcopy"_qs, {u"-i"_qs, at(raw, at_), u"::/WINDOWS/LOGOW.SYS"_qs, u"-"_qs}, &now);
        QCOMPARE(copied == 0, !logo.isNull());
        QVERIFY(now == logo);
        QCOMPARE(fileIn(raw, at_, u"::/SAMPLES/SKY.BMP"_qs), sky_);
        QFile::remove(raw);
    }

    void noDaemonLeft()
    {
        QTRY_VERIFY_WITH_TIMEOUT(daemonsIn(folder_).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(mountsUnder(folder_).isEmpty(), 10000);
    }

    // morvanta ARGS with the test's private folder; exit status and what it said.
    QPair<int, QString> runMorvanta(const QStringList& args,
                                    QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        env.insert(u"LANG"_qs, u"C.UTF-8"_qs);
        env.remove(u"LC_ALL"_qs);
        env.remove(u"LC_MESSAGES"_qs);
        env.insert(u"WINEPREFIX"_qs, path(u"noprefix"_qs));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MORVANTA_BIN), args);
        if (!p.waitForFinished(120000))
            return {-1, QString()};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }

    // newLogo as a picture file for the command line.
    QString newPicture()
    {
        const QString picture = path(u"new.bmp"_qs);
        QFile pic(picture);
        if (!pic.open(QIODevice::WriteOnly | QIODevice::Truncate) || pic.write(newLogo) != newLogo.size())
            return {};
        return picture;
    }

    // An environment whose PATH finds `script` as qemu-storage-daemon first.
    QProcessEnvironment withStandIn(const QString& script)
    {
        const QString bin = path(u"standin"_qs);
        QDir(bin).removeRecursively();
        QDir().mkpath(bin);
        QFile f(bin + u"/qemu-storage-daemon"_qs);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("#!/bin/sh\n" + script.toUtf8() + "\n");
            f.close();
            f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PATH"_qs, bin + u':' + env.value(u"PATH"_qs));
        return env;
    }

    // The command-line install of newLogo as LOGOW.SYS, with the writable
    // daemon traced from its first instruction on: the replies to the kernel
    // (writev on /dev/fuse, in its main thread) are counted, and with
    // `killAt` the daemon is killed as it is about to send that one, or with
    // a negative one as it is about to exit (its image closed, its mount
    // gone). Exit status, what Morvanta said, the replies seen.
    struct Traced {
        int exit = -1;
        QByteArray said;
        int replies = 0;
    };
    Traced tracedWrite(const QString& image, int killAt)
    {
        Traced t;
        const QString real = QemuEngine::current().daemonProgram();
        // The writable one stops itself until strace holds it.
        QProcessEnvironment env = withStandIn(
            u"case \"$*\" in *'\"writable\":true'*) kill -STOP $$ ;; esac\nexec '%1' \"$@\""_qs.arg(real));
        env.insert(u"WINEPREFIX"_qs, path(u"noprefix"_qs));
        env.insert(u"LANG"_qs, u"C.UTF-8"_qs);
        env.remove(u"LC_ALL"_qs);
        env.remove(u"LC_MESSAGES"_qs);
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(MORVANTA_BIN),
                  {u"--install"_qs, u"waiting"_qs, newPicture(), u"--windir"_qs, u"C:\\WINDOWS"_qs, image});
        if (!run.waitForStarted())
            return t;
        qint64 writer = 0;
        QElapsedTimer waited;
        waited.start();
        while (!writer && run.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
            for (const qint64 pid : writableDaemonsIn(folder_))
                if (procText(u"/proc/%1/stat"_qs.arg(pid)).contains(u") T "_qs))
                    writer = pid;
            QThread::msleep(2);
        }
        if (!writer)
            return t;
        const QString log = path(u"daemon.trace"_qs);
        QStringList args{u"-f"_qs, u"-o"_qs, log, u"-e"_qs, u"trace=writev,exit_group"_qs};
        if (killAt > 0)
            args << u"-e"_qs << u"inject=writev:signal=KILL:when=%1"_qs.arg(killAt);
        else if (killAt < 0)
            args << u"-e"_qs << u"inject=exit_group:signal=KILL"_qs;
        QProcess strace;
        strace.start(u"strace"_qs, args << u"-p"_qs << QString::number(writer));
        if (!strace.waitForStarted()) {
            ::kill(pid_t(writer), SIGKILL);
            run.waitForFinished(120000);
            return t;
        }
        // Once seized, it runs on only as strace lets it.
        const QString traced = u"TracerPid:\t%1\n"_qs.arg(strace.processId());
        waited.restart();
        while (!procText(u"/proc/%1/status"_qs.arg(writer)).contains(traced) && waited.elapsed() < 10000)
            QThread::msleep(2);
        ::kill(pid_t(writer), SIGCONT);
        if (!run.waitForFinished(120000) || !strace.waitForFinished(60000))
            return t;
        t.exit = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
        t.said = run.readAllStandardError();
        const QByteArray main = QByteArray::number(writer) + " writev(";
        for (const QByteArray& line : bytesOf(log).split('\n'))
            t.replies += line.simplified().startsWith(main);
        return t;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        QDir().mkpath(path(u"run"_qs));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(u"run"_qs)));
        folder_ = path(u"run/morvanta"_qs);
        raw_ = path(u"base.img"_qs);
        at_ = makeDisk(raw_);
        QVERIFY(at_ > 0);
        QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, at(raw_, at_), u"::/SAMPLES"_qs}));
        QVERIFY(put(raw_, at_, u"::/SAMPLES/SKY.BMP"_qs, sky_));
        if (!QemuEngine::current().missing().isEmpty())
            QSKIP("qemu-storage-daemon or FUSE is not available here (./test installs qemu-system-common and fuse3)");
    }

    void cleanup()
    {
        QemuEngine::set(QemuEngine{});
        noDaemonLeft();
    }

    // Each format: found by content, browsed, and a logo installed, replaced
    // and removed, with the image checked by QEMU and the volume by fsck.fat
    // after each step; a kind QEMU only reads refuses the write untouched.
    void formats_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("readOnly");
        const auto row = [](const char* name, const char* make, ImageFormat f, const char* driver, bool ro = false) {
            QTest::newRow(name) << QString::fromLatin1(make) << int(f) << QString::fromLatin1(driver) << ro;
        };
        row("qcow2", "qcow2", ImageFormat::Qcow2, "qcow2");
        row("qcow2 over a backing file", "overlay", ImageFormat::Qcow2, "qcow2");
        row("qcow", "qcow", ImageFormat::Qcow, "qcow");
        row("QED", "qed", ImageFormat::Qed, "qed");
        row("dynamic VDI", "vdi", ImageFormat::Vdi, "vdi");
        row("dynamic VHD", "vpc:subformat=dynamic", ImageFormat::Vhd, "vpc");
        row("dynamic VHDX", "vhdx", ImageFormat::Vhdx, "vhdx");
        row("fixed VHDX", "vhdx:subformat=fixed", ImageFormat::Vhdx, "vhdx");
        row("Parallels", "parallels", ImageFormat::Parallels, "parallels");
        row("monolithicSparse VMDK", "vmdk:subformat=monolithicSparse", ImageFormat::Vmdk, "vmdk");
        row("twoGbMaxExtentSparse VMDK", "vmdk:subformat=twoGbMaxExtentSparse", ImageFormat::Vmdk, "vmdk");
        row("streamOptimized VMDK", "vmdk:subformat=streamOptimized", ImageFormat::Vmdk, "vmdk", true);
        row("Bochs growing", "bochs", ImageFormat::Bochs, "bochs", true);
    }

    void formats()
    {
        QFETCH(QString, make);
        QFETCH(int, format);
        QFETCH(QString, driver);
        QFETCH(bool, readOnly);
        QString backing;
        const QString image = makeImage(make, QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'),
                                        &backing);
        QVERIFY(!image.isEmpty());
        const DiskImage found = probeDiskImage(image);
        QCOMPARE(int(found.format), format);
        QCOMPARE(found.qemuDriver, driver);
        QCOMPARE(found.qemuReadOnly, readOnly);
        QVERIFY(looksLikeDiskImage(image));
        const QByteArray backingBefore = backing.isEmpty() ? QByteArray() : bytesOf(backing);
        const qint64 size = virtualSize(image);
        QVERIFY(size > 0);

        DosFileServices fs(path(u"noprefix"_qs), image);
        const DosDrive* c = fs.drive(u'c');
        QVERIFY(c && c->ready);
        SharedState eng;
        eng.lang = u"eng"_qs;
        QCOMPARE(driveText(eng, *c), u"c: [disk,name=x]"_qs);
        QCOMPARE(fs.list(u"c:\\"_qs).value.folders, (QStringList{u"SAMPLES"_qs, u"WINDOWS"_qs}));
        QCOMPARE(fs.list(u"c:\\samples"_qs).value.files, QStringList{u"SKY.BMP"_qs});
        QCOMPARE(fs.readFile(u"c:\\samples\\sky.bmp"_qs).value, sky_);
        QCOMPARE(daemonsIn(folder_).size(), 1);  // the browsing view, read-only
        QVERIFY(writableDaemonsIn(folder_).isEmpty());

        if (readOnly) {
            const QByteArray before = bytesOf(image);
            const Err err = fs.replaceFile(u"c:\\windows\\logow.sys"_qs, newLogo);
            QCOMPARE(err.number, errnum::PermissionDenied);
            QCOMPARE(int(err.why), int(Why::ImageReadOnly));
            QVERIFY2(reasonText(eng, err).startsWith(u"QEMU can only read "_qs), qPrintable(reasonText(eng, err)));
            QCOMPARE(fs.remove(u"c:\\samples\\sky.bmp"_qs).number, errnum::PermissionDenied);
            QVERIFY(bytesOf(image) == before);
            return;
        }

        QVERIFY(!fs.replaceFile(u"c:\\windows\\logow.sys"_qs, oldLogo).failed());
        checkImage(image, size, oldLogo);
        // Browsing after a write sees the new file (a view kept from before would not).
        QCOMPARE(fs.list(u"c:\\windows"_qs).value.files, QStringList{u"LOGOW.SYS"_qs});
        QCOMPARE(fs.readFile(u"c:\\windows\\logow.sys"_qs).value, oldLogo);

        QVERIFY(!fs.replaceFile(u"c:\\windows\\logow.sys"_qs, newLogo).failed());
        checkImage(image, size, newLogo);
        QCOMPARE(fs.readFile(u"c:\\windows\\logow.sys"_qs).value, newLogo);

        QVERIFY(!fs.remove(u"c:\\windows\\logow.sys"_qs).failed());
        checkImage(image, size, QByteArray());
        QVERIFY(fs.list(u"c:\\windows"_qs).value.files.isEmpty());
        if (!backing.isEmpty())
            QVERIFY2(bytesOf(backing) == backingBefore, "the backing file changed");
    }

    // Formats are told by their signature, and what cannot be a drive says why.
    void recognised_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("driver");
        const auto row = [](const char* name, const QByteArray& head, ImageFormat f, Why w, const char* driver) {
            QTest::newRow(name) << head << int(f) << int(w) << QString::fromLatin1(driver);
        };
        row("qcow2 version 3", QByteArray("QFI\xfb\0\0\0\x03", 8), ImageFormat::Qcow2, Why::ImageQcow2, "qcow2");
        row("qcow version 1", QByteArray("QFI\xfb\0\0\0\x01", 8), ImageFormat::Qcow, Why::ImageQcow, "qcow");
        row("QED", QByteArray("QED\0", 4), ImageFormat::Qed, Why::ImageQed, "qed");
        row("VHDX", "vhdxfile", ImageFormat::Vhdx, Why::ImageVhdx, "vhdx");
        row("Parallels", "WithoutFreeSpace", ImageFormat::Parallels, Why::ImageParallels, "parallels");
        row("Parallels, extended", "WithouFreSpacExt", ImageFormat::Parallels, Why::ImageParallels, "parallels");
        row("Bochs", "Bochs Virtual HD Image", ImageFormat::Bochs, Why::ImageBochs, "bochs");
        row("a word, not a header", "vhdx", ImageFormat::None, Why::ImageNoFat, "");
    }

    void recognised()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, format);
        QFETCH(int, problem);
        QFETCH(QString, driver);
        const QString file = path(u"signature"_qs);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(head + QByteArray(4096 - head.size(), '\0'));
        f.close();
        const DiskImage found = probeDiskImage(file);
        QCOMPARE(int(found.format), format);
        QCOMPARE(int(found.problem), problem);
        QCOMPARE(found.qemuDriver, driver);
        QCOMPARE(looksLikeDiskImage(file), format != int(ImageFormat::None));
    }

    // The browsing view stops when unused; the folder last listed is still
    // shown from what was kept, and a read starts the view again.
    void idleViewStops()
    {
        const QString image = makeImage(u"qcow2"_qs, u"idle"_qs);
        QVERIFY(!image.isEmpty());
        QemuEngine engine;
        engine.idleMs = 300;
        QemuEngine::set(engine);
        DosFileServices fs(path(u"noprefix"_qs), image);
        QCOMPARE(fs.list(u"c:\\samples"_qs).value.files, QStringList{u"SKY.BMP"_qs});
        QCOMPARE(daemonsIn(folder_).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(daemonsIn(folder_).isEmpty(), 10000);
        QVERIFY(mountsUnder(folder_).isEmpty());
        QCOMPARE(fs.list(u"c:\\samples"_qs).value.files, QStringList{u"SKY.BMP"_qs});
        QVERIFY(daemonsIn(folder_).isEmpty());
        QCOMPARE(fs.readFile(u"c:\\samples\\sky.bmp"_qs).value, sky_);
        QCOMPARE(daemonsIn(folder_).size(), 1);
    }

    // A header QEMU refuses: the drive says so in QEMU's words, in a sentence of ours.
    void qemuRefusesTheImage()
    {
        const QString file = path(u"broken.qcow2"_qs);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("QFI\xfb\0\0\0\x07", 8) + QByteArray(65536, '\0'));  // no such version
        f.close();
        DosFileServices fs(path(u"noprefix"_qs), file);
        QVERIFY(!fs.drive(u'c')->ready);
        SharedState eng;
        eng.lang = u"eng"_qs;
        const QString text = driveText(eng, *fs.drive(u'c'));
        QVERIFY2(text.startsWith(u"c: [broken.qcow2: QEMU could not open it: "_qs) && text.contains(u"version"_qs),
                 qPrintable(text));
        QCOMPARE(fs.list(u"c:\\"_qs).err.number, errnum::DiskNotReady);
    }

    // A virtual machine running on the image (paused, as a user's might be):
    // browsing and reading work, a write is refused naming it, the image is
    // untouched; once it is gone, the write goes through.
    void virtualMachineOnTheImage()
    {
        const QString image = makeImage(u"qcow2"_qs, u"vm"_qs);
        QVERIFY(!image.isEmpty());
        QProcess qemu;
        qemu.start(u"qemu-system-i386"_qs,
                   {u"-S"_qs, u"-display"_qs, u"none"_qs, u"-nodefaults"_qs, u"-blockdev"_qs,
                    u"{\"driver\":\"qcow2\",\"node-name\":\"d\",\"file\":{\"driver\":\"file\",\"filename\":\""_qs
                        + image + u"\"}}"_qs,
                    u"-device"_qs, u"ide-hd,drive=d"_qs});
        if (!qemu.waitForStarted())
            QSKIP("qemu-system-i386 is not installed (./test installs qemu-system-x86)");
        QTRY_VERIFY_WITH_TIMEOUT(!writersOf(image).isEmpty() || qemu.state() == QProcess::NotRunning, 60000);
        QCOMPARE(qemu.state(), QProcess::Running);
        const QByteArray before = bytesOf(image);
        {
            DosFileServices fs(path(u"noprefix"_qs), image);
            QVERIFY(fs.drive(u'c')->ready);
            QCOMPARE(fs.readFile(u"c:\\samples\\sky.bmp"_qs).value, sky_);
            const Err err = fs.replaceFile(u"c:\\windows\\logow.sys"_qs, newLogo);
            QCOMPARE(err.number, errnum::PermissionDenied);
            QCOMPARE(int(err.why), int(Why::DiskInUseBy));
            QCOMPARE(err.details, (QStringList{u"qemu-system-i386"_qs, QString::number(qemu.processId())}));
            QCOMPARE(fs.remove(u"c:\\samples\\sky.bmp"_qs).number, errnum::PermissionDenied);
            // Still browsable after the refusal.
            QCOMPARE(fs.list(u"c:\\samples"_qs).value.files, QStringList{u"SKY.BMP"_qs});
            QVERIFY(bytesOf(image) == before);
            qemu.kill();
            qemu.waitForFinished();
            QVERIFY(!fs.replaceFile(u"c:\\windows\\logow.sys"_qs, newLogo).failed());
        }
        checkImage(image, virtualSize(image), newLogo);
    }

    // QEMU's own lock, without a process we can name (another user's VM):
    // the writable daemon cannot take it, and the write is refused with 70.
    void lockedByQemuOnly()
    {
        const QString image = makeImage(u"qcow2"_qs, u"locked"_qs);
        QVERIFY(!image.isEmpty());
        DosFileServices fs(path(u"noprefix"_qs), image);
        QVERIFY(fs.drive(u'c')->ready);
        const int fd = ::open(QFile::encodeName(image).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 201;  // "write not shared"
        fl.l_len = 1;
        QVERIFY(::fcntl(fd, F_OFD_SETLK, &fl) == 0);
        const QByteArray before = bytesOf(image);
        const Err err = fs.replaceFile(u"c:\\windows\\logow.sys"_qs, newLogo);
        ::close(fd);
        QCOMPARE(err.number, errnum::PermissionDenied);
        QCOMPARE(int(err.why), int(Why::DiskInUse));
        QVERIFY(bytesOf(image) == before);
        QVERIFY(!fs.replaceFile(u"c:\\windows\\logow.sys"_qs, newLogo).failed());
    }

    // A write is done only once the daemon has closed the image and the
    // image is on the disk: after the writable daemon's end, Morvanta syncs
    // the image file itself.
    void imageSyncedAfterTheDaemon()
    {
        const QString image = makeImage(u"qcow2"_qs, u"synced"_qs);
        QVERIFY(!image.isEmpty());
        const QString log = path(u"sync.trace"_qs);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"WINEPREFIX"_qs, path(u"noprefix"_qs));
        run.setProcessEnvironment(env);
        run.start(u"strace"_qs, {u"-f"_qs, u"-q"_qs, u"-s"_qs, u"4096"_qs, u"-o"_qs, log, u"-e"_qs,
                                 u"trace=execve,openat,fsync"_qs, QStringLiteral(MORVANTA_BIN), u"--install"_qs,
                                 u"waiting"_qs, newPicture(), u"--windir"_qs, u"C:\\WINDOWS"_qs, image});
        if (!run.waitForStarted())
            QSKIP("strace is not installed (./test installs it)");
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitCode(), 0);
        QList<QByteArray> lines = bytesOf(log).split('\n');
        for (QByteArray& line : lines)
            line = line.simplified();  // strace pads the columns
        QByteArray writer;
        qsizetype ended = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            if (line.contains(" execve(") && line.contains("qemu-storage-daemon")
                && line.contains("\\\"writable\\\":true"))
                writer = line.left(line.indexOf(' '));
            else if (!writer.isEmpty() && line.startsWith(writer + " +++ exited with 0 +++"))
                ended = i;
        }
        QVERIFY2(ended > 0, "the writable daemon did not end by itself");
        // Opened after that, and synced by the same process.
        static const QRegularExpression opened(u"^(\\d+) openat\\(AT_FDCWD, \"([^\"]*)\", [^)]*\\) = (\\d+)$"_qs);
        bool synced = false;
        for (qsizetype i = ended + 1; i < lines.size() && !synced; ++i) {
            const QRegularExpressionMatch m = opened.match(QString::fromUtf8(lines[i]));
            if (!m.hasMatch() || m.captured(2) != image)
                continue;
            const QByteArray call = m.captured(1).toUtf8() + " fsync(" + m.captured(3).toUtf8() + ") = 0";
            for (qsizetype j = i + 1; j < lines.size() && !synced; ++j)
                synced = lines[j] == call;
        }
        QVERIFY2(synced, "no fsync of the image after the daemon ended");
    }

    // Browsing shows what another program wrote into the image since: the
    // read-only view is started afresh (QEMU's caches in the old one would
    // still show the old clusters).
    void browsingFollowsOtherPrograms()
    {
        const QString image = makeImage(u"qcow2"_qs, u"others"_qs);
        QVERIFY(!image.isEmpty());
        DosFileServices fs(path(u"noprefix"_qs), image);
        QCOMPARE(fs.list(u"c:\\windows"_qs).value.files, QStringList{});
        QCOMPARE(daemonsIn(folder_).size(), 1);
        const auto other = runMorvanta({u"--install"_qs, u"waiting"_qs, newPicture(), u"--windir"_qs, u"C:\\WINDOWS"_qs,
                                        image});
        QVERIFY2(other.first == 0, qPrintable(other.second));
        QCOMPARE(fs.list(u"c:\\windows"_qs).value.files, QStringList{u"LOGOW.SYS"_qs});
        QCOMPARE(fs.readFile(u"c:\\windows\\logow.sys"_qs).value, newLogo);
        QCOMPARE(fs.readFile(u"c:\\samples\\sky.bmp"_qs).value, sky_);
    }

    // The daemon killed at points of a write (the command line as a user's
    // script would run it), each the same every run: as it is about to
    // answer the kernel for the first time, and a quarter, half, three
    // quarters of the way through its answers (how many a whole write takes
    // varies by a few with the kernel's timing, so no point is near the
    // end), and as it exits once all is written. The write fails, never a
    // clean close (the image may lack what the daemon still held); the image
    // stays sound for QEMU, the logo is the old one or the new one, whole; no
    // mount is left; the next write works.
    void daemonKilledDuringAWrite_data()
    {
        QTest::addColumn<int>("quarters");  // of the way through the daemon's replies
        QTest::newRow("at its first reply") << 0;
        QTest::newRow("a quarter through") << 1;
        QTest::newRow("half way through") << 2;
        QTest::newRow("three quarters through") << 3;
        QTest::newRow("as it exits") << -1;
    }

    void daemonKilledDuringAWrite()
    {
        QFETCH(int, quarters);
        const QString image = makeImage(u"qcow2"_qs, u"killed"_qs);
        QVERIFY(!image.isEmpty());
        const qint64 size = virtualSize(image);
        {
            DosFileServices fs(path(u"noprefix"_qs), image);
            QVERIFY(!fs.replaceFile(u"c:\\windows\\logow.sys"_qs, oldLogo).failed());
        }
        const QByteArray before = bytesOf(image);
        if (replies_ == 0) {
            // How many replies a whole write takes, undisturbed.
            const Traced whole = tracedWrite(image, 0);
            if (whole.exit == -1 && QStandardPaths::findExecutable(u"strace"_qs).isEmpty())
                QSKIP("strace is not installed (./test installs it)");
            QVERIFY2(whole.exit == 0, whole.said.constData());
            QVERIFY(whole.replies > 4);
            replies_ = whole.replies;
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(before) == before.size());
        }
        const int killAt = quarters < 0 ? -1 : qMax(1, replies_ * quarters / 4);
        const Traced killed = tracedWrite(image, killAt);
        if (killAt > 0)
            QCOMPARE(killed.replies, killAt);  // the point chosen, not a lucky one
        QCOMPARE(killed.exit, 1);
        QVERIFY2(killed.said.contains("stopped unexpectedly"), killed.said.constData());
        noDaemonLeft();

        const int check = status(u"qemu-img"_qs, {u"check"_qs, u"-U"_qs, image});
        QVERIFY2(check == 0 || check == 3, qPrintable(u"qemu-img check: %1"_qs.arg(check)));
        QCOMPARE(virtualSize(image), size);
        const QString raw = asRaw(image, path(u"killed.raw"_qs));
        const QByteArray logo = fileIn(raw, at_, u"::/WINDOWS/LOGOW.SYS"_qs);
        QVERIFY2(logo == oldLogo || logo == newLogo, "the logo is neither the old one nor the new one");
        qInfo("killed at reply %d of %d: %s logo", killed.replies, replies_, logo == newLogo ? "new" : "old");

        const auto again = runMorvanta({u"--install"_qs, u"waiting"_qs, newPicture(), u"--windir"_qs, u"C:\\WINDOWS"_qs,
                                        image});
        QVERIFY2(again.first == 0, qPrintable(again.second));
        QCOMPARE(fileIn(asRaw(image, raw), at_, u"::/WINDOWS/LOGOW.SYS"_qs), newLogo);
    }

    // Two writers at once: the one that comes second is refused, and told
    // that it is another Morvanta (or a daemon one left), not a virtual
    // machine, that has the image. The first is held in its syncs.
    void anotherMorvantaWrites_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<bool>("morvanta");
        QTest::newRow("raw image, Morvanta itself") << u"raw"_qs << true;
        QTest::newRow("qcow2, Morvanta's daemon") << u"qcow2"_qs << true;
        QTest::newRow("qcow2, a daemon without its Morvanta") << u"qcow2"_qs << false;
    }

    void anotherMorvantaWrites()
    {
        QFETCH(QString, make);
        QFETCH(bool, morvanta);
        const QString image = makeImage(make, u"twice"_qs);
        QVERIFY(!image.isEmpty());
        QProcess first;
        std::unique_ptr<QemuExport> daemon;
        qint64 holder = 0;
        if (morvanta) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"WINEPREFIX"_qs, path(u"noprefix"_qs));
            first.setProcessEnvironment(env);
            first.start(u"strace"_qs,
                        {u"-f"_qs, u"-qq"_qs, u"-o"_qs, u"/dev/null"_qs, u"-e"_qs, u"trace=fsync"_qs, u"-e"_qs,
                         u"inject=fsync:delay_enter=1500000"_qs, QStringLiteral(MORVANTA_BIN), u"--install"_qs,
                         u"waiting"_qs, newPicture(), u"--windir"_qs, u"C:\\WINDOWS"_qs, image});
            if (!first.waitForStarted())
                QSKIP("strace is not installed (./test installs it)");
            QTRY_VERIFY_WITH_TIMEOUT(!writersOf(image).isEmpty() || first.state() == QProcess::NotRunning, 60000);
            holder = procText(u"/proc/%1/task/%1/children"_qs.arg(first.processId())).trimmed().toLongLong();
        } else {
            // Started here: its parent is no Morvanta, but its mount point is one of Morvanta's.
            Result<std::unique_ptr<QemuExport>> started = QemuExport::start(image, u"qcow2"_qs, true);
            QVERIFY(started.ok());
            daemon = std::move(started.value);
            holder = daemon->pid();
        }
        QVERIFY(holder > 0);
        // A raw image is under the first one's lease while it writes: any open
        // of it, this test's own included, waits until that write is over, and
        // the second one's check is turned away at its open and names it.
        const bool leased = make == u"raw"_qs;
        const QByteArray before = leased ? QByteArray() : bytesOf(image);
        std::optional<DosFileServices> fs;
        Err err;
        if (leased) {
            std::unique_ptr<DiskWriteLock> second;
            err = DiskWriteLock::take({image}, second);
        } else {
            fs.emplace(path(u"noprefix"_qs), image);
            err = fs->replaceFile(u"c:\\windows\\logos.sys"_qs, oldLogo);
        }
        QCOMPARE(err.number, errnum::PermissionDenied);
        QCOMPARE(err.details, QStringList{QString::number(holder)});
        SharedState eng;
        eng.lang = u"eng"_qs;
        SharedState slov;
        if (morvanta) {
            QCOMPARE(int(err.why), int(Why::DiskInUseByMorvanta));
            QCOMPARE(reasonText(eng, err),
                     u"in use by another Morvanta, PID %1: wait until it has finished"_qs.arg(holder));
            QCOMPARE(reasonText(slov, err), u"používa ho iný Morvanta, PID %1: počkaj, kým skončí"_qs.arg(holder));
            QVERIFY(first.waitForFinished(120000));
            QCOMPARE(first.exitCode(), 0);
        } else {
            QCOMPARE(int(err.why), int(Why::DiskInUseByMorvantaDaemon));
            QCOMPARE(reasonText(eng, err),
                     u"in use by Morvanta's qemu-storage-daemon, PID %1: wait until it has finished"_qs.arg(holder));
            QCOMPARE(reasonText(slov, err),
                     u"používa ho qemu-storage-daemon programu Morvanta, PID %1: počkaj, kým skončí"_qs.arg(holder));
            QVERIFY(bytesOf(image) == before);
            QVERIFY(!daemon->stop().failed());
        }
        // Once the first has finished, the second goes through.
        if (!fs)
            fs.emplace(path(u"noprefix"_qs), image);
        QVERIFY(!fs->replaceFile(u"c:\\windows\\logos.sys"_qs, oldLogo).failed());
        const QString raw = make == u"raw"_qs ? image : asRaw(image, path(u"twice.raw"_qs));
        QCOMPARE(fileIn(raw, at_, u"::/WINDOWS/LOGOS.SYS"_qs), oldLogo);
        if (morvanta)
            QCOMPARE(fileIn(raw, at_, u"::/WINDOWS/LOGOW.SYS"_qs), newLogo);
    }

    // More than a pipe holds of words on the daemon's standard error once
    // its view is up (a helper of the stand-in writes 256 KiB, and the daemon
    // itself traces every request): read as they come, so the daemon never
    // blocks on them, and a command-line write ends. The helper gives up once
    // the daemon ($$, which the stand-in became) has gone: a daemon that ends
    // before it looks takes its pid file with it.
    void chattyDaemon()
    {
        const QString image = makeImage(u"qcow2"_qs, u"chatty"_qs);
        QVERIFY(!image.isEmpty());
        const QString real = QemuEngine::current().daemonProgram();
        const QProcessEnvironment env = withStandIn(
            u"for a; do [ \"$last\" = --pidfile ] && pidfile=$a; last=$a; done\n"
            "( while [ ! -e \"$pidfile\" ]; do kill -0 $$ 2>/dev/null || exit 0; sleep 0.01; done;\n"
            "  head -c 262144 /dev/zero | tr '\\0' w >&2 ) &\n"
            "exec '%1' --trace 'qcow2_*' --trace 'bdrv_co_*' --trace 'blk_*' \"$@\""_qs.arg(real));
        const auto run = runMorvanta(
            {u"--install"_qs, u"waiting"_qs, newPicture(), u"--windir"_qs, u"C:\\WINDOWS"_qs, image}, env);
        QVERIFY2(run.first == 0, qPrintable(run.second));
        QCOMPARE(fileIn(asRaw(image, path(u"chatty.raw"_qs)), at_, u"::/WINDOWS/LOGOW.SYS"_qs), newLogo);
    }

    // A pid file left by an earlier run names a process that may since be
    // another one, even one under the daemon's name: only a daemon started
    // on that pid file is stopped.
    void stalePidFile_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::newRow("another program under the daemon's name") << false;
        QTest::newRow("a daemon on our pid file") << true;
    }

    void stalePidFile()
    {
        QFETCH(bool, ours);
        QCOMPARE(QemuExport::privateFolder(), folder_);
        // An owner that has ended.
        QProcess gone;
        gone.start(u"true"_qs);
        QVERIFY(gone.waitForStarted());
        const qint64 owner = gone.processId();
        QVERIFY(gone.waitForFinished());
        const QString pidFile = folder_ + u"/%1-1.pid"_qs.arg(owner);
        // tail -f lives until stopped, and names the file it follows.
        const QString fake = path(u"fake/qemu-storage-daemon"_qs);
        QDir().mkpath(path(u"fake"_qs));
        QFile::remove(fake);
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(u"tail"_qs), fake));
        QProcess other;
        other.start(fake, {u"-f"_qs, ours ? pidFile : u"/dev/null"_qs});
        QVERIFY(other.waitForStarted());
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::number(other.processId()) + '\n');
        f.close();

        QemuExport::clearLeftovers();
        QVERIFY(!QFileInfo::exists(pidFile));
        QCOMPARE(other.waitForFinished(ours ? 10000 : 500), ours);
        if (!ours) {
            other.kill();
            other.waitForFinished();
        }
    }

    // A VirtualBox snapshot names its parent only by UUID, and QEMU cannot
    // open it; the drive says to delete the snapshots (naming the image they
    // merge into, up the chain to one that is no snapshot).
    void virtualBoxSnapshot()
    {
        const QString machine = path(u"vbox"_qs);
        QDir(machine).removeRecursively();
        QDir().mkpath(machine + u"/Snapshots"_qs);
        const QString base = machine + u"/win95.vdi"_qs;
        QVERIFY(ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"vdi"_qs, raw_, base}));
        const QByteArray baseBytes = bytesOf(base);
        // A differencing image: the base's header with type 4, a UUID of its
        // own, and the parent's UUID as its link.
        const auto snapshot = [&](const QString& file, const QByteArray& parentUuid, char id) {
            QByteArray header = baseBytes.left(0x200);
            header[0x4C] = 4;
            header.replace(0x188, 16, QByteArray(16, id));
            header.replace(0x1A8, 16, parentUuid);
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(header + baseBytes.mid(0x200, 0x1000));
        };
        const QString first = machine + u"/Snapshots/{1111}.vdi"_qs;
        const QString second = machine + u"/Snapshots/{2222}.vdi"_qs;
        const QString orphan = path(u"orphan.vdi"_qs);
        snapshot(first, baseBytes.mid(0x188, 16), '\x11');
        snapshot(second, QByteArray(16, '\x11'), '\x22');
        snapshot(orphan, QByteArray(16, '\x33'), '\x44');

        SharedState eng;
        eng.lang = u"eng"_qs;
        SharedState slov;
        for (const QString& image : {first, second}) {
            const DiskImage found = probeDiskImage(image);
            QCOMPARE(int(found.problem), int(Why::ImageVdiSnapshot));
            QCOMPARE(found.details, QStringList{base});
            QVERIFY(looksLikeDiskImage(image));
            DosFileServices fs(path(u"noprefix"_qs), image);
            QVERIFY(!fs.drive(u'c')->ready);
            QCOMPARE(driveText(eng, *fs.drive(u'c')),
                     u"c: [%1: VirtualBox snapshot image, which holds only the changes to %2, and QEMU cannot open "
                     "it; shut the virtual machine down and delete the snapshots in VirtualBox first (that merges "
                     "them into %2), then choose %2]"_qs.arg(QFileInfo(image).fileName(), QFileInfo(base).fileName()));
            QCOMPARE(driveText(slov, *fs.drive(u'c')),
                     u"c: [%1: obraz snímky VirtualBoxu, ktorý má len zmeny voči %2, a QEMU ho nevie otvoriť; vypni "
                     "virtuálny počítač a najprv vymaž snímky vo VirtualBoxe (tým sa zlúčia do %2), potom vyber %2]"_qs
                         .arg(QFileInfo(image).fileName(), QFileInfo(base).fileName()));
        }
        DosFileServices fs(path(u"noprefix"_qs), orphan);
        QVERIFY(!fs.drive(u'c')->ready);
        QCOMPARE(driveText(eng, *fs.drive(u'c')),
                 u"c: [orphan.vdi: VirtualBox snapshot image, which holds only the changes to another, and its parent "
                 "is not beside it; shut the virtual machine down and delete the snapshots]"_qs);
        QCOMPARE(reasonText(eng, fs.list(u"c:\\"_qs).err),
                 u"VirtualBox snapshot image, which holds only the changes to another, and its parent is not beside "
                 "it; shut the virtual machine down and delete the snapshots"_qs);
        QVERIFY(bytesOf(base) == baseBytes);
    }

    // Without a piece of the engine the drive list says which is missing, in
    // the language in force, keeps the advice to convert, and nothing starts.
    void engineMissing_data()
    {
        QTest::addColumn<QString>("fuse");
        QTest::addColumn<QString>("daemon");
        QTest::addColumn<bool>("root");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("slovak");
        QTest::newRow("no qemu-storage-daemon")
            << u"/dev/fuse"_qs << u"qemu-storage-daemon-missing"_qs << true
            << u"qcow2 image: qemu-storage-daemon-missing is not installed (Debian package qemu-system-common); "
               "install it, or convert the image with qemu-img convert -O raw"_qs
            << u"obraz qcow2: qemu-storage-daemon-missing nie je nainštalovaný (balík Debianu qemu-system-common); "
               "nainštaluj ho, alebo preveď obraz príkazom qemu-img convert -O raw"_qs;
        QTest::newRow("no /dev/fuse")
            << path(u"no-fuse"_qs) << u"qemu-storage-daemon"_qs << true
            << u"qcow2 image: QEMU needs FUSE, but %1 cannot be opened (No such file or directory); convert the "
               "image with qemu-img convert -O raw"_qs.arg(path(u"no-fuse"_qs))
            << u"obraz qcow2: QEMU potrebuje FUSE, ale %1 sa nedá otvoriť (súbor ani priečinok neexistuje); "
               "preveď obraz príkazom qemu-img convert -O raw"_qs.arg(path(u"no-fuse"_qs));
        QTest::newRow("a folder for /dev/fuse")
            << path(u"run"_qs) << u"qemu-storage-daemon"_qs << true
            << u"qcow2 image: QEMU needs FUSE, but %1 cannot be opened (Is a directory); convert the "
               "image with qemu-img convert -O raw"_qs.arg(path(u"run"_qs))
            << u"obraz qcow2: QEMU potrebuje FUSE, ale %1 sa nedá otvoriť (je to priečinok); preveď obraz "
               "príkazom qemu-img convert -O raw"_qs.arg(path(u"run"_qs));
        QTest::newRow("no fusermount3 for a user")
            << u"/dev/fuse"_qs << u"qemu-storage-daemon"_qs << false
            << u"qcow2 image: fusermount3-missing is not installed (Debian package fuse3); install it, or convert "
               "the image with qemu-img convert -O raw"_qs
            << u"obraz qcow2: fusermount3-missing nie je nainštalovaný (balík Debianu fuse3); nainštaluj ho, alebo "
               "preveď obraz príkazom qemu-img convert -O raw"_qs;
    }

    void engineMissing()
    {
        QFETCH(QString, fuse);
        QFETCH(QString, daemon);
        QFETCH(bool, root);
        QFETCH(QString, english);
        QFETCH(QString, slovak);
        const QString image = makeImage(u"qcow2"_qs, u"noengine"_qs);
        QVERIFY(!image.isEmpty());
        QemuEngine engine;
        engine.fuseDevice = fuse;
        engine.daemon = daemon;
        engine.fusermount = u"fusermount3-missing"_qs;
        engine.user = root ? QemuEngine::User::Root : QemuEngine::User::NotRoot;
        QemuEngine::set(engine);
        const QByteArray before = bytesOf(image);

        DosFileServices fs(path(u"noprefix"_qs), image);
        const DosDrive* c = fs.drive(u'c');
        QVERIFY(c && !c->ready);
        SharedState eng;
        eng.lang = u"eng"_qs;
        SharedState slov;
        QCOMPARE(driveText(eng, *c), u"c: [disk,name=x: "_qs + english + u"]"_qs);
        QCOMPARE(driveText(slov, *c), u"c: [disk,name=x: "_qs + slovak + u"]"_qs);
        const Err err = fs.replaceFile(u"c:\\windows\\logow.sys"_qs, newLogo);
        QCOMPARE(err.number, errnum::DiskNotReady);
        QCOMPARE(reasonText(eng, err), english);
        QVERIFY(daemonsIn(folder_).isEmpty());
        QVERIFY(bytesOf(image) == before);
    }

    // A daemon killed under a window leaves a dead mount ("Transport endpoint
    // is not connected"); the next Morvanta clears it, however XDG_RUNTIME_DIR
    // spells the folder the mounts are in.
    void deadMountCleared_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("as it is") << path(u"run"_qs);
        QTest::newRow("with a trailing slash") << path(u"run/"_qs);
        QTest::newRow("through a link") << path(u"runlink"_qs);
    }

    void deadMountCleared()
    {
        QFETCH(QString, runtime);
        QFile::remove(path(u"runlink"_qs));
        QVERIFY(QFile::link(path(u"run"_qs), path(u"runlink"_qs)));
        const QString image = makeImage(u"qcow2"_qs, u"dead"_qs);
        QVERIFY(!image.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        env.insert(u"WINEPREFIX"_qs, path(u"noprefix"_qs));
        QProcess gui;
        QProcessEnvironment guiEnv = env;
        guiEnv.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        gui.setProcessEnvironment(guiEnv);
        gui.start(QStringLiteral(MORVANTA_BIN), {image});
        QVERIFY(gui.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(mountsUnder(folder_).size() == 1, 60000);
        // Stopped, the window cannot see its daemon die and clear the mount itself.
        ::kill(pid_t(gui.processId()), SIGSTOP);
        const qint64 daemon = daemonsIn(tmp_.path()).value(0);  // under any spelling of the folder
        QVERIFY(daemon > 0);
        ::kill(pid_t(daemon), SIGKILL);
        QTRY_VERIFY(daemonsIn(tmp_.path()).isEmpty());
        ::kill(pid_t(gui.processId()), SIGKILL);
        gui.waitForFinished();
        QCOMPARE(mountsUnder(folder_).size(), 1);  // dead

        const auto next = runMorvanta({u"--remove"_qs, u"starting"_qs, image}, env);
        QCOMPARE(next.first, 1);  // there is no c:\logo.sys to remove
        QVERIFY(mountsUnder(folder_).isEmpty());
        QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::System), QStringList{});
    }

    // The daemon never outlives Morvanta: not after a command ends, nor when
    // the window program is killed; and a mount left by a daemon that was
    // itself killed is cleared when Morvanta next starts.
    void noDaemonOutlivesMorvanta()
    {
        const QString image = makeImage(u"qcow2"_qs, u"outlive"_qs);
        QVERIFY(!image.isEmpty());
        const auto windows = [&](QProcess& p) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
            env.insert(u"WINEPREFIX"_qs, path(u"noprefix"_qs));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(MORVANTA_BIN), {image});
            QVERIFY(p.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(mountsUnder(folder_).size() == 1, 60000);
            QCOMPARE(daemonsIn(folder_).size(), 1);
        };

        const auto removed = runMorvanta({u"--remove"_qs, u"all"_qs, u"--windir"_qs, u"C:\\WINDOWS"_qs, image});
        QVERIFY2(removed.first == 0, qPrintable(removed.second));
        QVERIFY(daemonsIn(folder_).isEmpty());
        QVERIFY(mountsUnder(folder_).isEmpty());

        {
            QProcess gui;
            windows(gui);
            ::kill(pid_t(gui.processId()), SIGKILL);
            gui.waitForFinished();
            noDaemonLeft();
        }
        {
            QProcess gui;
            windows(gui);
            const qint64 daemon = daemonsIn(folder_).value(0);
            ::kill(pid_t(daemon), SIGKILL);
            QTRY_VERIFY(daemonsIn(folder_).isEmpty());
            ::kill(pid_t(gui.processId()), SIGKILL);
            gui.waitForFinished();
            // Dead ("Transport endpoint is not connected"), unless the window saw it die first.
            QVERIFY(mountsUnder(folder_).size() <= 1);
        }
        const auto next = runMorvanta({u"--remove"_qs, u"starting"_qs, image});
        QCOMPARE(next.first, 1);  // there is no c:\logo.sys to remove
        QVERIFY(mountsUnder(folder_).isEmpty());
        QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::System), QStringList{});
    }
};

QTEST_MAIN(TestQemuImage)
#include "tst_qemuimage.moc"
