// Disk images as drives: what is found in a file by its content, the FAT side
// (replace, remove, attributes, full disk, nothing waits on a terminal), and the
// refusal to write while a virtual machine or another program has the disk.

#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "images/codepage.h"
#include "images/diskimage.h"
#include "host/diskuse.h"
#include "images/fatimage.h"
#include "images.h"

using namespace images;

class TestDiskImage : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString raw_;  // MBR disk, FAT16 partition at 1 MiB, with WINDOWS\ and a sample
    qint64 rawAt_ = 0;

    QString path(const QString& name) const { return tmp_.filePath(name); }
    QString copyOfRaw(const QString& name) const
    {
        QFile::remove(path(name));
        QFile::copy(raw_, path(name));
        return path(name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        raw_ = path(u"base.img"_qs);
        rawAt_ = makeDisk(raw_);
        QVERIFY(rawAt_ > 0);
        QVERIFY(put(raw_, rawAt_, u"::/SAMPLE.BMP"_qs, "BM sample"));
    }

    // Formats are told by content: every file here has a neutral name.
    void probe_data()
    {
        QTest::addColumn<QString>("make");  // how the file is made from the base disk
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("problem");
        const auto row = [](const char* name, const char* make, ImageFormat f, Why w) {
            QTest::newRow(name) << QString::fromLatin1(make) << int(f) << int(w);
        };
        row("raw MBR", "raw", ImageFormat::Raw, Why::None);
        row("MBR, active second partition", "active-second", ImageFormat::Raw, Why::None);
        row("MBR, first FAT after a Linux one", "linux-first", ImageFormat::Raw, Why::None);
        row("superfloppy", "floppy", ImageFormat::Raw, Why::None);
        row("HDI", "hdi", ImageFormat::Raw, Why::None);
        row("fixed VHD", "vpc:subformat=fixed", ImageFormat::Vhd, Why::None);
        row("fixed VDI", "vdi:static=on", ImageFormat::Vdi, Why::None);
        row("flat VMDK", "vmdk:subformat=monolithicFlat", ImageFormat::Vmdk, Why::None);
        row("dynamic VHD", "vpc:subformat=dynamic", ImageFormat::Vhd, Why::ImageDynamicVhd);
        row("dynamic VDI", "vdi:static=off", ImageFormat::Vdi, Why::ImageDynamicVdi);
        row("qcow2", "qcow2:", ImageFormat::Qcow2, Why::ImageQcow2);
        row("sparse VMDK", "vmdk:subformat=monolithicSparse", ImageFormat::Vmdk, Why::ImageSparseVmdk);
        row("split sparse VMDK", "vmdk:subformat=twoGbMaxExtentSparse", ImageFormat::Vmdk, Why::ImageSparseVmdk);
        row("MBR without FAT", "no-fat", ImageFormat::Raw, Why::ImageNoFat);
        row("a text file", "text", ImageFormat::None, Why::ImageNoFat);
    }

    void probe()
    {
        QFETCH(QString, make);
        QFETCH(int, format);
        QFETCH(int, problem);
        const QString dir = path(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').remove(u','));
        QDir().mkpath(dir);
        const QString file = dir + u"/disk"_qs;  // the descriptor, for a VMDK
        if (make == u"raw"_qs) {
            QVERIFY(QFile::copy(raw_, file));
        } else if (make == u"active-second"_qs || make == u"linux-first"_qs) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(32 << 20));
            f.close();
            const QByteArray table = make == u"active-second"_qs
                                         ? "label: dos\nstart=2048, size=20480, type=6\nstart=22528, type=c, bootable\n"
                                         : "label: dos\nstart=63, size=20480, type=83\nstart=22528, type=6\n";
            QVERIFY(ok(u"sfdisk"_qs, {u"-q"_qs, file}, table));
            QVERIFY(ok(u"mkfs.fat"_qs, {u"--offset"_qs, u"22528"_qs, file, QString::number((65536 - 22528) / 2)}));
            QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, at(file, 22528 * 512), u"::/WINDOWS"_qs}));
        } else if (make == u"floppy"_qs) {
            QVERIFY(ok(u"mkfs.fat"_qs, {u"-C"_qs, file, u"1440"_qs}));
            QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, file, u"::/WINDOWS"_qs}));
        } else if (make == u"no-fat"_qs) {
            QVERIFY(makeDisk(file, 32, 2048, u"83"_qs) > 0);
            QFile f(file);  // sfdisk wrote the table; wipe what mkfs.fat put in the partition
            QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(2048 * 512));
            f.write(QByteArray(4096, '\0'));
        } else if (make == u"hdi"_qs) {
            // 4,096 bytes of header, then the disk: 65,536 sectors as 64 x 16 x 64.
            QByteArray header(4096, '\0');
            const quint32 fields[] = {0, 0, 4096, 65536u * 512, 512, 64, 16, 64};
            for (int i = 0; i < 8; ++i)
                for (int b = 0; b < 4; ++b)
                    header[i * 4 + b] = char(fields[i] >> (8 * b));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(header);
            f.write(bytesOf(raw_));
        } else if (make == u"text"_qs) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("just some words\n").repeated(100));
        } else {
            const QStringList parts = make.split(u':');
            QStringList args{u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, parts[0]};
            if (!parts[1].isEmpty())
                args << u"-o"_qs << parts[1];
            QVERIFY(ok(u"qemu-img"_qs, args << raw_ << file));
        }

        const DiskImage found = probeDiskImage(file);
        QCOMPARE(int(found.format), format);
        QCOMPARE(int(found.problem), problem);
        QCOMPARE(looksLikeDiskImage(file), format != int(ImageFormat::None));
        if (problem != int(Why::None))
            return;
        // The offset is right when mtools finds the file system there.
        const FatImage fat(file, found);
        const Result<DosListing> root = fat.list({});
        QVERIFY2(root.ok(), qPrintable(root.err.reason));
        QVERIFY(root.value.folders.contains(u"WINDOWS"_qs));
        if (format == int(ImageFormat::Vmdk))
            QCOMPARE(found.dataPath, dir + u"/disk-flat"_qs);  // qemu-img's name for the extent
    }

    // Installing, replacing and removing inside the image, checked with mtools
    // and fsck.fat -n after each step.
    void replaceAndRemove()
    {
        const QString img = copyOfRaw(u"rr.img"_qs);
        FatImage fat(img, probeDiskImage(img));
        const QByteArray logo = QByteArray("BM") + QByteArray(129076, 'x');

        // A new file gets its upper-case 8.3 name, whatever case was typed.
        QVERIFY(!fat.replaceFile({u"windows"_qs, u"logow.sys"_qs}, logo).failed());
        QCOMPARE(fileIn(img, rawAt_, u"::/WINDOWS/LOGOW.SYS"_qs), logo);
        QCOMPARE(fat.list({u"Windows"_qs}).value.files, QStringList{u"LOGOW.SYS"_qs});
        QCOMPARE(fat.readFile({u"WINDOWS"_qs, u"LogoW.Sys"_qs}).value, logo);
        QVERIFY(fsckClean(img, rawAt_));

        // A hidden, system LOGO.SYS is replaced and keeps both attributes.
        QVERIFY(put(img, rawAt_, u"::/LOGO.SYS"_qs, "old logo"));
        QVERIFY(ok(u"mattrib"_qs, {u"-i"_qs, at(img, rawAt_), u"+h"_qs, u"+s"_qs, u"::/LOGO.SYS"_qs}));
        QVERIFY(!fat.replaceFile({u"logo.sys"_qs}, "new logo").failed());
        QCOMPARE(fileIn(img, rawAt_, u"::/LOGO.SYS"_qs), QByteArray("new logo"));
        const QString attrs = attributesOf(img, rawAt_, u"::/LOGO.SYS"_qs);
        QVERIFY2(attrs.contains(u'H') && attrs.contains(u'S'), qPrintable(attrs));
        QVERIFY(fsckClean(img, rawAt_));

        // A file with no attribute at all is still a file to replace.
        QVERIFY(put(img, rawAt_, u"::/WINDOWS/LOGOS.SYS"_qs, "bare"));
        QVERIFY(ok(u"mattrib"_qs, {u"-i"_qs, at(img, rawAt_), u"-a"_qs, u"::/WINDOWS/LOGOS.SYS"_qs}));
        QVERIFY(!fat.replaceFile({u"WINDOWS"_qs, u"LOGOS.SYS"_qs}, "new").failed());
        QCOMPARE(fileIn(img, rawAt_, u"::/WINDOWS/LOGOS.SYS"_qs), QByteArray("new"));
        QVERIFY(!fat.remove({u"WINDOWS"_qs, u"LOGOS.SYS"_qs}).failed());

        // Removal, and what is missing.
        QVERIFY(!fat.remove({u"WINDOWS"_qs, u"logow.sys"_qs}).failed());
        QVERIFY(fat.list({u"WINDOWS"_qs}).value.files.isEmpty());
        QCOMPARE(fat.remove({u"WINDOWS"_qs, u"logow.sys"_qs}).number, errnum::FileNotFound);
        QCOMPARE(fat.readFile({u"WINDOWS"_qs, u"logow.sys"_qs}).err.number, errnum::FileNotFound);
        QCOMPARE(fat.readFile({u"NOPE"_qs, u"logow.sys"_qs}).err.number, errnum::PathNotFound);
        QCOMPARE(fat.readFile({u"WINDOWS"_qs}).err.number, errnum::PathFileAccess);
        QCOMPARE(fat.list({u"SAMPLE.BMP"_qs}).err.number, errnum::PathNotFound);
        const QByteArray before = bytesOf(img);
        QCOMPARE(fat.replaceFile({u"NOPE"_qs, u"LOGOS.SYS"_qs}, logo).number, errnum::PathNotFound);
        QCOMPARE(fat.replaceFile({u"WINDOWS"_qs}, logo).number, errnum::PathFileAccess);
        QVERIFY(bytesOf(img) == before);
        QVERIFY(fsckClean(img, rawAt_));
    }

    // DOS refuses to replace or remove a read-only file; so does the image drive,
    // and nothing in the image changes.
    void readOnlyRefused()
    {
        const QString img = copyOfRaw(u"ro.img"_qs);
        QVERIFY(put(img, rawAt_, u"::/LOGO.SYS"_qs, "kept"));
        QVERIFY(ok(u"mattrib"_qs, {u"-i"_qs, at(img, rawAt_), u"+r"_qs, u"::/LOGO.SYS"_qs}));
        FatImage fat(img, probeDiskImage(img));
        const QByteArray before = bytesOf(img);
        QCOMPARE(fat.replaceFile({u"LOGO.SYS"_qs}, "new").number, errnum::PathFileAccess);
        QCOMPARE(fat.remove({u"logo.sys"_qs}).number, errnum::PathFileAccess);
        QVERIFY(bytesOf(img) == before);
    }

    // A full disk: error 61, the old logo whole, no temporary file left, fsck clean.
    void diskFull()
    {
        const QString img = path(u"full.img"_qs);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-C"_qs, img, u"360"_qs}));
        QVERIFY(put(img, 0, u"::/LOGO.SYS"_qs, "the old logo"));
        FatImage fat(img, probeDiskImage(img));
        const Err err = fat.replaceFile({u"LOGO.SYS"_qs}, QByteArray(512 * 1024, 'y'));
        QCOMPARE(err.number, errnum::DiskFull);
        QCOMPARE(fileIn(img, 0, u"::/LOGO.SYS"_qs), QByteArray("the old logo"));
        QCOMPARE(fat.list({}).value.files, QStringList{u"LOGO.SYS"_qs});
        QVERIFY(fsckClean(img, 0));
    }

    // A temporary file left by a crash goes with the next write to its folder.
    void crashLeftovers()
    {
        const QString img = copyOfRaw(u"crash.img"_qs);
        QVERIFY(put(img, rawAt_, u"::/WINDOWS/MORV1A2B.TMP"_qs, "half a logo"));
        FatImage fat(img, probeDiskImage(img));
        QVERIFY(!fat.replaceFile({u"WINDOWS"_qs, u"LOGOS.SYS"_qs}, "logo").failed());
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files, QStringList{u"LOGOS.SYS"_qs});
        QVERIFY(fsckClean(img, rawAt_));
    }

    // Long names come back as the disk has them, accents too; DOS case rules apply.
    void longNames()
    {
        const QString img = copyOfRaw(u"long.img"_qs);
        QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, at(img, rawAt_), u"::/Moje obrázky"_qs}));
        QVERIFY(put(img, rawAt_, u"::/Moje obrázky/Západ slnka.bmp"_qs, "BM sunset"));
        FatImage fat(img, probeDiskImage(img));
        const Result<DosListing> root = fat.list({});
        QVERIFY(root.ok());
        QCOMPARE(root.value.folders, (QStringList{u"Moje obrázky"_qs, u"WINDOWS"_qs}));
        QCOMPARE(root.value.files, QStringList{u"SAMPLE.BMP"_qs});
        QCOMPARE(fat.list({u"MOJE OBRÁZKY"_qs}).value.files, QStringList{u"Západ slnka.bmp"_qs});
        QCOMPARE(fat.readFile({u"moje obrázky"_qs, u"západ slnka.BMP"_qs}).value, QByteArray("BM sunset"));
        QVERIFY(fat.list({u"WINDOWS"_qs}).value.files.isEmpty());
    }

    // An 8.3 name is bytes in the DOS code page of the disk's language, which
    // C:\CONFIG.SYS names (tst_fatwriter lists, writes and reads in it).
    void codePageOfTheDisk_data()
    {
        QTest::addColumn<QByteArray>("configSys");
        QTest::addColumn<int>("codePage");
        QTest::newRow("none") << QByteArray() << 437;
        QTest::newRow("Slovak") << QByteArray(
            "DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\ncountry=421,852,C:\\WINDOWS\\COMMAND\\country.sys\r\n")
                                << 852;
        QTest::newRow("German, spaced") << QByteArray("  COUNTRY = 049 , 850 ,C:\\DOS\\COUNTRY.SYS\n") << 850;
        QTest::newRow("Slovak without a code page") << QByteArray("country=421\n") << 852;
        QTest::newRow("British without a code page") << QByteArray("country=044,,C:\\COUNTRY.SYS\n") << 850;
        QTest::newRow("US") << QByteArray("country=001,437\n") << 437;
        QTest::newRow("a remark is no setting") << QByteArray("REM country=421,852\n") << 437;
        QTest::newRow("the last one rules") << QByteArray("country=001,437\ncountry=042,852\n") << 852;
        QTest::newRow("a code page without a table") << QByteArray("country=007,866\n") << 437;
    }
    void codePageOfTheDisk()
    {
        QFETCH(QByteArray, configSys);
        QFETCH(int, codePage);
        QCOMPARE(oem::codePageOfConfigSys(configSys), codePage);
    }

    // mtools takes *, ? and [...] as wildcards; in a DOS path they are part of a
    // name, so "W*" never deletes in every folder that starts with W.
    void wildcardsAreNames()
    {
        const QString img = copyOfRaw(u"wild.img"_qs);
        QVERIFY(put(img, rawAt_, u"::/WINDOWS/LOGOW.SYS"_qs, "logo"));
        QVERIFY(put(img, rawAt_, u"::/a1.txt"_qs, "one"));
        QVERIFY(put(img, rawAt_, u"::/a[1].txt"_qs, "bracketed"));
        FatImage fat(img, probeDiskImage(img));
        QCOMPARE(fat.list({}).value.files, (QStringList{u"a1.txt"_qs, u"a[1].txt"_qs, u"SAMPLE.BMP"_qs}));
        QCOMPARE(fat.readFile({u"a[1].txt"_qs}).value, QByteArray("bracketed"));
        QCOMPARE(fat.readFile({u"a?.txt"_qs}).err.number, errnum::FileNotFound);
        QCOMPARE(fat.remove({u"W*"_qs, u"LOGOW.SYS"_qs}).number, errnum::PathNotFound);
        QCOMPARE(fat.remove({u"WINDOWS"_qs, u"*.SYS"_qs}).number, errnum::FileNotFound);
        QCOMPARE(fat.replaceFile({u"WIN?OWS"_qs, u"LOGOW.SYS"_qs}, "other").number, errnum::PathNotFound);
        QVERIFY(!fat.isFolder({u"W*"_qs}));
        QCOMPARE(fileIn(img, rawAt_, u"::/WINDOWS/LOGOW.SYS"_qs), QByteArray("logo"));
        QVERIFY(!fat.replaceFile({u"a[1].txt"_qs}, "replaced").failed());
        QCOMPARE(fat.readFile({u"a[1].txt"_qs}).value, QByteArray("replaced"));
        QCOMPARE(fat.readFile({u"a1.txt"_qs}).value, QByteArray("one"));
        QVERIFY(fsckClean(img, rawAt_));
    }

    // Run under a terminal, a write over a file that is there comes back
    // (the file replaced) instead of asking anything on /dev/tty.
    void noPromptUnderATerminal()
    {
        const QString img = copyOfRaw(u"tty.img"_qs);
        QVERIFY(put(img, rawAt_, u"::/CLASH.TXT"_qs, "there"));
        QProcess p;
        p.setProgram(u"script"_qs);
        p.setArguments({u"-qec"_qs,
                        QCoreApplication::applicationFilePath() + u" --clash "_qs + img + u" "_qs
                            + QString::number(rawAt_),
                        u"/dev/null"_qs});
        p.start();
        QVERIFY(p.waitForStarted());
        QVERIFY(p.waitForFinished(-1));
        const QByteArray out = p.readAllStandardOutput();
        if (!out.contains("finished") && p.readAllStandardError().contains("pseudo-terminal"))
            QSKIP("no terminal can be made here");
        QVERIFY2(out.contains("finished number=0"), out.constData());
        QCOMPARE(fileIn(img, rawAt_, u"::/CLASH.TXT"_qs), QByteArray("new"));
    }

    // A plain process that keeps the image open for writing: refused with its
    // name and PID, the image byte-identical; reading stays allowed.
    void heldByAWriter()
    {
        const QString img = copyOfRaw(u"held.img"_qs);
        QProcess holder;
        holder.start(u"bash"_qs, {u"-c"_qs, u"exec 3<>\"$1\"; exec sleep 600"_qs, u"holder"_qs, img});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!writersOf(img).isEmpty(), 30000);
        FatImage fat(img, probeDiskImage(img));
        const QByteArray before = bytesOf(img);
        const Err err = fat.replaceFile({u"LOGO.SYS"_qs}, "logo");
        QCOMPARE(err.number, errnum::PermissionDenied);
        QCOMPARE(int(err.why), int(Why::DiskInUseBy));
        QCOMPARE(err.details, (QStringList{u"sleep"_qs, QString::number(holder.processId())}));
        QCOMPARE(fat.remove({u"SAMPLE.BMP"_qs}).number, errnum::PermissionDenied);
        QCOMPARE(fat.readFile({u"SAMPLE.BMP"_qs}).value, QByteArray("BM sample"));
        QVERIFY(bytesOf(img) == before);
        holder.kill();
        holder.waitForFinished();
        QVERIFY(!fat.replaceFile({u"LOGO.SYS"_qs}, "logo").failed());
    }

    // Another Morvanta writing into the image holds a write lease, which turns a
    // non-blocking open away; the probe waits the write out rather than calling
    // the image unreadable.
    void probeWaitsOutAWriteLease()
    {
        const QString img = copyOfRaw(u"leased.img"_qs);
        const QByteArray name = QFile::encodeName(img);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(name.constData(), O_RDWR);
            ::signal(SIGIO, SIG_IGN);
            const char ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            ::usleep(300000);
            ::_exit(0);
        }
        ::close(ready[1]);
        char ok = 0;
        QCOMPARE(::read(ready[0], &ok, 1), ssize_t(1));
        ::close(ready[0]);
        const auto reap = qScopeGuard([child] { ::waitpid(child, nullptr, 0); });
        if (ok != '1')
            QSKIP("this file system takes no lease");
        const DiskImage probed = probeDiskImage(img);
        QCOMPARE(int(probed.problem), int(Why::None));
        QCOMPARE(probed.offset, rawAt_);
    }

    // Another program's open file on a FUSE file system whose server does not
    // answer (here a stopped qemu-storage-daemon) leaves the check quick: it
    // never asks that server, and it still finds a real writer.
    void unansweringFileSystemElsewhere()
    {
        if (QStandardPaths::findExecutable(u"qemu-storage-daemon"_qs).isEmpty() || !QFileInfo::exists(u"/dev/fuse"_qs))
            QSKIP("needs qemu-storage-daemon (qemu-system-common) and /dev/fuse for a FUSE file system to stop");
        const QString disk = path(u"far.qcow2"_qs), view = path(u"far.view"_qs), pid = path(u"far.pid"_qs);
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, disk, u"16M"_qs}));
        QFile(view).open(QIODevice::WriteOnly);
        QProcess daemon;
        daemon.start(u"qemu-storage-daemon"_qs,
                     {u"--blockdev"_qs, u"driver=file,filename=%1,node-name=f"_qs.arg(disk), u"--blockdev"_qs,
                      u"driver=qcow2,file=f,node-name=q"_qs, u"--export"_qs,
                      u"type=fuse,id=e,node-name=q,mountpoint=%1,writable=off"_qs.arg(view), u"--pidfile"_qs, pid});
        QProcess holder;
        const auto cleanup = qScopeGuard([&] {
            ::kill(pid_t(daemon.processId()), SIGCONT);
            holder.kill();
            holder.waitForFinished();
            daemon.terminate();
            daemon.waitForFinished();
        });
        QVERIFY(daemon.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pid), 30000);  // written once the export is mounted
        holder.setStandardInputFile(view);
        holder.start(u"sleep"_qs, {u"600"_qs});
        QVERIFY(holder.waitForStarted());
        QVERIFY(::kill(pid_t(daemon.processId()), SIGSTOP) == 0);
        QTest::qWait(2000);  // past the second for which the kernel keeps the file's attributes

        const QString img = copyOfRaw(u"near.img"_qs);
        QProcess writer;
        writer.start(u"bash"_qs, {u"-c"_qs, u"exec 3<>\"$1\"; exec sleep 600"_qs, u"writer"_qs, img});
        QVERIFY(writer.waitForStarted());
        const qint64 writerPid = writer.processId();
        QList<DiskHolder> found;
        QScopedPointer<QThread> check(QThread::create([&] {
            QDeadlineTimer patience(30000);
            while (found.isEmpty() && !patience.hasExpired())
                found = writersOf(img);
        }));
        check->start();
        const bool quick = check->wait(QDeadlineTimer(30000));
        ::kill(pid_t(daemon.processId()), SIGCONT);  // lets a waiting check go on
        check->wait();
        writer.kill();
        writer.waitForFinished();
        QVERIFY2(quick, "the check waited for the stopped file system");
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().pid, writerPid);
    }

    // A lock whose holder cannot be named (QEMU's byte locks carry no process),
    // and Bochs' lock file beside the image.
    void lockedWithoutAName()
    {
        const QString img = copyOfRaw(u"locked.img"_qs);
        FatImage fat(img, probeDiskImage(img));
        const QByteArray before = bytesOf(img);
        {
            const int fd = ::open(QFile::encodeName(img).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            struct flock fl {};
            fl.l_type = F_RDLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 201;  // "write not shared", as a running VM holds it
            fl.l_len = 1;
            QVERIFY(::fcntl(fd, F_OFD_SETLK, &fl) == 0);
            const Err err = fat.replaceFile({u"LOGO.SYS"_qs}, "logo");
            ::close(fd);
            QCOMPARE(err.number, errnum::PermissionDenied);
            QCOMPARE(int(err.why), int(Why::DiskInUse));
        }
        QFile bochs(img + u".lock"_qs);
        QVERIFY(bochs.open(QIODevice::WriteOnly));
        bochs.close();
        const Err err = fat.remove({u"SAMPLE.BMP"_qs});
        QCOMPARE(err.number, errnum::PermissionDenied);
        QCOMPARE(int(err.why), int(Why::DiskBochsLock));
        QCOMPARE(err.details, QStringList{u"locked.img.lock"_qs});
        QVERIFY(bytesOf(img) == before);
    }

    // A real QEMU holding the disk: writes refused with its name, browsing and
    // reading allowed; and while Morvanta writes, QEMU cannot start on it.
    void qemuHoldsTheDisk()
    {
        const QString img = copyOfRaw(u"qemu.img"_qs);
        const QStringList qemuArgs{u"-S"_qs,          u"-display"_qs, u"none"_qs,
                                   u"-nodefaults"_qs, u"-drive"_qs,   u"file="_qs + img + u",format=raw,if=ide"_qs};
        {
            // Where no lease can be had (NFS), QEMU's own byte locks turn it away.
            struct NoLeases final : LeaseCalls {
                int set(int, int) override
                {
                    errno = EINVAL;
                    return -1;
                }
            } noLeases;
            std::unique_ptr<DiskWriteLock> lock;
            QVERIFY(!DiskWriteLock::take({img}, lock, u"/sys"_qs, noLeases).failed());
            QVERIFY(!lock->leased());
            QProcess refused;
            refused.start(u"qemu-system-i386"_qs, qemuArgs);
            QVERIFY(refused.waitForFinished(-1));
            QVERIFY(refused.exitCode() != 0);
            QVERIFY2(refused.readAllStandardError().contains("lock"), "QEMU started on a disk Morvanta was writing");
        }

        // Under a lease, a QEMU started mid-write waits in its open until the
        // write is over, then starts on the finished disk.
        QProcess qemu;
        {
            std::unique_ptr<DiskWriteLock> lock;
            QVERIFY(!DiskWriteLock::take({img}, lock).failed());
            if (!lock->leased())
                QSKIP("this file system takes no lease");
            qemu.start(u"qemu-system-i386"_qs, qemuArgs);
            QVERIFY(qemu.waitForStarted());
            QTest::qWait(1000);
            QCOMPARE(qemu.state(), QProcess::Running);
            QVERIFY(writersOf(img).isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!writersOf(img).isEmpty() || qemu.state() == QProcess::NotRunning, 20000);
        QCOMPARE(qemu.state(), QProcess::Running);
        FatImage fat(img, probeDiskImage(img));
        const QByteArray before = bytesOf(img);
        const Err err = fat.replaceFile({u"LOGO.SYS"_qs}, "logo");
        QCOMPARE(err.number, errnum::PermissionDenied);
        QCOMPARE(int(err.why), int(Why::DiskInUseBy));
        QCOMPARE(err.details, (QStringList{u"qemu-system-i386"_qs, QString::number(qemu.processId())}));
        QVERIFY(fat.list({}).value.folders.contains(u"WINDOWS"_qs));
        QCOMPARE(fat.readFile({u"SAMPLE.BMP"_qs}).value, QByteArray("BM sample"));
        QVERIFY(bytesOf(img) == before);
        qemu.kill();
        qemu.waitForFinished();
    }
};

int main(int argc, char** argv)
{
    // The child of noPromptUnderATerminal: a write over a file that is there.
    if (argc == 4 && qstrcmp(argv[1], "--clash") == 0) {
        QCoreApplication app(argc, argv);
        const QString img = QString::fromLocal8Bit(argv[2]);
        FatImage fat(img, probeDiskImage(img));
        std::printf("finished number=%d\n", fat.replaceFile({u"CLASH.TXT"_qs}, "new").number);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestDiskImage t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_diskimage.moc"
