// Disk images that are damaged, hostile or held by something else: what the
// probe refuses and why, names a shell or mtools would misread, a loop device,
// a folder read as a file, no child process on the road, and the words the
// user sees.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <signal.h>

#include "core/state.h"
#include "images/diskimage.h"
#include "host/diskuse.h"
#include "dos/dosfs.h"
#include "images/fatimage.h"
#include "images.h"

using namespace images;

namespace {

QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), qPrintable(path));
}

bool patch(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(bytes) == bytes.size();
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

quint32 readLe(const QByteArray& b, int at, int n)
{
    quint32 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | quint8(b[at + i]);
    return v;
}

// Points the second cluster of a FAT16 file's chain back at its first, in every FAT.
bool loopChain(const QString& image, qint64 volume, const QByteArray& name83)
{
    QFile f(image);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(volume))
        return false;
    const QByteArray boot = f.read(512);
    const qint64 bps = readLe(boot, 11, 2), reserved = readLe(boot, 14, 2), fatLen = readLe(boot, 22, 2);
    const int fats = quint8(boot[16]), rootEntries = int(readLe(boot, 17, 2));
    f.seek(volume + (reserved + fats * fatLen) * bps);
    const QByteArray root = f.read(rootEntries * 32);
    for (int i = 0; i < rootEntries; ++i) {
        if (root.mid(i * 32, 11) != name83)
            continue;
        const quint32 first = readLe(root, i * 32 + 26, 2);
        for (int k = 0; k < fats; ++k) {
            f.seek(volume + (reserved + k * fatLen) * bps + (first + 1) * 2);
            f.write(QByteArray(1, char(first & 0xFF)) + char(first >> 8));
        }
        return true;
    }
    return false;
}

const char* descriptor = "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\ncreateType=\"%1\"\n\n"
                         "# Extent description\n%2\n\n# The Disk Data Base\nddb.virtualHWVersion = \"4\"\n";

}  // namespace

class TestImageFaults : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString raw_;  // MBR disk, FAT16 partition at 1 MiB, WINDOWS\ and SAMPLE.BMP
    qint64 at_ = 0;

    QString path(const QString& name) const { return tmp_.filePath(name); }
    QString copyOfRaw(const QString& to) const
    {
        QFile::remove(to);
        QFile::copy(raw_, to);
        return to;
    }
    QString rowDir() const
    {
        const QString dir = path(QString::fromLatin1(QTest::currentTestFunction()) + u'-'
                                 + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return dir;
    }
    // Runs this test program as a child with `path` as its PATH; its standard output.
    QByteArray child(const QString& path, const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PATH"_qs, path);
        env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), args);
        if (!p.waitForFinished(120000))
            return "child did not finish";
        return p.readAllStandardOutput() + p.readAllStandardError();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        raw_ = path(u"base.img"_qs);
        at_ = makeDisk(raw_);
        QVERIFY(at_ > 0);
        QVERIFY(put(raw_, at_, u"::/SAMPLE.BMP"_qs, "BM sample"));
        // A whole disk beside every row's folder, for extents that reach out to it.
        copyOfRaw(path(u"outside.img"_qs));
    }

    // One FLAT extent is a drive whatever the createType; it must lie in the
    // descriptor's folder, and its numbers must be whole.
    void vmdkDescriptors_data()
    {
        QTest::addColumn<QString>("createType");
        QTest::addColumn<QString>("extents");  // ABS stands for the outside disk's absolute path
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("detail");  // expected in the problem's details

        const auto row = [](const char* name, const char* type, const char* extents, Why why,
                            const QString& detail = {}) {
            QTest::newRow(name) << QString::fromLatin1(type) << QString::fromLatin1(extents) << int(why) << detail;
        };
        row("monolithicFlat", "monolithicFlat", "RW 65536 FLAT \"disk-flat.img\" 0", Why::None);
        row("twoGbMaxExtentFlat with one extent", "twoGbMaxExtentFlat", "RW 65536 FLAT \"disk-flat.img\" 0", Why::None);
        row("no offset given", "monolithicFlat", "RW 65536 FLAT \"disk-flat.img\"", Why::None);
        row("extent in a subfolder", "monolithicFlat", "RW 65536 FLAT \"data/disk-flat.img\" 0", Why::None);
        row("two flat extents", "twoGbMaxExtentFlat",
            "RW 32768 FLAT \"disk-flat.img\" 0\nRW 32768 FLAT \"disk-flat.img\" 32768", Why::ImageSparseVmdk);
        row("extent up the tree", "monolithicFlat", "RW 65536 FLAT \"../outside.img\" 0", Why::ImageExtentOutside,
            u"../outside.img"_qs);
        row("extent up and back", "monolithicFlat", "RW 65536 FLAT \"data/../../outside.img\" 0",
            Why::ImageExtentOutside, u"data/../../outside.img"_qs);
        row("absolute extent", "monolithicFlat", "RW 65536 FLAT \"ABS\" 0", Why::ImageExtentOutside, u"outside.img"_qs);
        row("link leading out", "monolithicFlat", "RW 65536 FLAT \"link.img\" 0", Why::ImageExtentOutside,
            u"link.img"_qs);
        row("missing extent", "monolithicFlat", "RW 65536 FLAT \"gone.img\" 0", Why::ImageUnreadable,
            u"gone.img|"_qs + systemWords(ENOENT));
        row("size past 64 bits", "monolithicFlat", "RW 99999999999999999999 FLAT \"disk-flat.img\" 0",
            Why::ImageBadDescriptor, u"99999999999999999999"_qs);
        row("offset past 64 bits", "monolithicFlat", "RW 65536 FLAT \"disk-flat.img\" 18446744073709551616",
            Why::ImageBadDescriptor, u"18446744073709551616"_qs);
        row("offset past 63 bits in bytes", "monolithicFlat", "RW 65536 FLAT \"disk-flat.img\" 36028797018963968",
            Why::ImageBadDescriptor, u"36028797018963968"_qs);
        row("size and offset past 63 bits together", "monolithicFlat",
            "RW 9007199254740992 FLAT \"disk-flat.img\" 9007199254740992", Why::ImageBadDescriptor,
            u"9007199254740992"_qs);
        row("negative offset", "monolithicFlat", "RW 65536 FLAT \"disk-flat.img\" -1", Why::ImageBadDescriptor,
            u"-1"_qs);
        row("no file name", "monolithicFlat", "RW 65536 FLAT", Why::ImageBadDescriptor, u"RW 65536 FLAT"_qs);
    }

    void vmdkDescriptors()
    {
        QFETCH(QString, createType);
        QFETCH(QString, extents);
        QFETCH(int, problem);
        QFETCH(QString, detail);
        const QString dir = rowDir();
        QDir(dir).mkpath(u"data"_qs);
        copyOfRaw(dir + u"/disk-flat.img"_qs);
        copyOfRaw(dir + u"/data/disk-flat.img"_qs);
        QVERIFY(QFile::link(u"../outside.img"_qs, dir + u"/link.img"_qs));
        extents.replace(u"ABS"_qs, path(u"outside.img"_qs));
        const QString vmdk = dir + u"/disk.vmdk"_qs;
        writeFile(vmdk, QString::fromLatin1(descriptor).arg(createType, extents).toUtf8());

        const DiskImage found = probeDiskImage(vmdk);
        QCOMPARE(int(found.format), int(ImageFormat::Vmdk));
        QCOMPARE(int(found.problem), problem);
        QVERIFY2(found.details.join(u'|').contains(detail), qPrintable(found.details.join(u'|')));
        if (problem != int(Why::None))
            return;
        QVERIFY(found.dataPath.startsWith(QFileInfo(dir).canonicalFilePath() + u'/'));
        QVERIFY(FatImage(vmdk, found).list({}).value.folders.contains(u"WINDOWS"_qs));
    }

    // A VDI header is believed only as far as the file bears it out: a block
    // count of 0xFFFFFFFF once asked for 16 GiB before any check.
    void vdiBlockCounts_data()
    {
        QTest::addColumn<quint32>("blocks");
        QTest::addColumn<bool>("usable");
        QTest::newRow("as made") << 0u << true;
        QTest::newRow("0xFFFFFFFF") << 0xFFFFFFFFu << false;
        QTest::newRow("one past the bound") << (1u << 24) + 1 << false;
        QTest::newRow("within the bound, map past the end") << (1u << 24) << false;
    }

    void vdiBlockCounts()
    {
        QFETCH(quint32, blocks);
        QFETCH(bool, usable);
        const QString vdi = rowDir() + u"/disk.vdi"_qs;
        QVERIFY(ok(u"qemu-img"_qs,
                   {u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, u"vdi"_qs, u"-o"_qs, u"static=on"_qs, raw_, vdi}));
        if (blocks != 0)
            QVERIFY(patch(vdi, 0x180, le32(blocks)));
        const DiskImage found = probeDiskImage(vdi);
        QCOMPARE(int(found.format), int(ImageFormat::Vdi));
        QCOMPARE(found.usable(), usable);
        if (!usable)
            QCOMPARE(int(found.problem), int(Why::ImageDynamicVdi));
    }

    // GRUB's installer leaves the old BPB in front of its code: the MBR looks
    // like a boot sector, yet the FAT partition is the drive.
    void mbrKeepingAnOldBpb()
    {
        const QString img = copyOfRaw(path(u"grub.img"_qs));
        const QByteArray disk = bytesOf(img);
        QVERIFY(patch(img, 0, disk.mid(at_, 90)));  // jump, OEM name and BPB of the partition's boot sector
        const DiskImage found = probeDiskImage(img);
        QVERIFY(found.usable());
        QCOMPARE(found.offset, at_);
        QCOMPARE(FatImage(img, found).readFile({u"SAMPLE.BMP"_qs}).value, QByteArray("BM sample"));

        // The same sector with no sound entry behind it is a superfloppy.
        QVERIFY(patch(img, 446, QByteArray(64, '\0')));
        QCOMPARE(probeDiskImage(img).offset, 0);
    }

    // A boot sector whose numbers do not hold together is not a drive; one
    // that merely claims more than its partition can still be browsed.
    void bootSectorGeometry_data()
    {
        QTest::addColumn<QVariantMap>("patches");  // byte of the disk -> what is written there
        QTest::addColumn<int>("problem");
        const auto boot = [&](int field) { return QString::number(at_ + field); };
        QTest::newRow("as made") << QVariantMap{} << int(Why::None);
        QTest::newRow("0xFFFFFFFF sectors")
            << QVariantMap{{boot(19), QByteArray(2, '\0')}, {boot(32), le32(0xFFFFFFFF)}} << int(Why::FatDamaged);
        QTest::newRow("FATs past the end of the file")
            << QVariantMap{{boot(22), QByteArray("\xFF\xFF", 2)}} << int(Why::FatDamaged);
        QTest::newRow("fewer sectors than the FATs take")
            << QVariantMap{{boot(19), QByteArray("\x40\x00", 2)}} << int(Why::FatDamaged);
        // The partition entry's size, shrunk to a quarter: writing there is
        // another matter, reading is safe.
        QTest::newRow("past its partition") << QVariantMap{{u"458"_qs, le32(16384)}} << int(Why::None);
    }

    void bootSectorGeometry()
    {
        QFETCH(QVariantMap, patches);
        QFETCH(int, problem);
        const QString img = copyOfRaw(rowDir() + u"/disk.img"_qs);
        for (auto it = patches.cbegin(); it != patches.cend(); ++it)
            QVERIFY(patch(img, it.key().toLongLong(), it.value().toByteArray()));
        const DiskImage found = probeDiskImage(img);
        QCOMPARE(int(found.problem), problem);
        if (problem == int(Why::None))
            QVERIFY(FatImage(img, found).list({}).value.folders.contains(u"WINDOWS"_qs));
    }

    // FAT32 keeps its FAT length in 32 bits; 0xFFFFFFFF of it is no drive either.
    void fat32LengthPastTheFile()
    {
        const QString img = path(u"fat32.img"_qs);
        QFile::remove(img);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-F"_qs, u"32"_qs, u"-C"_qs, img, u"40000"_qs}));
        QVERIFY(probeDiskImage(img).usable());
        QVERIFY(patch(img, 36, le32(0xFFFFFFFF)));
        QCOMPARE(int(probeDiskImage(img).problem), int(Why::FatDamaged));
    }

    // mtools reads "@@" as an offset and hands $, `, ~, * ... to a shell; such
    // a name must still name this image and no other file, and run nothing.
    void namesMtoolsWouldMisread_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("at signs") << u"c@@1048576.img"_qs;
        QTest::newRow("a command") << u"a$(touch PWNED)b.img"_qs;
        QTest::newRow("back quotes") << u"a`touch PWNED`b.img"_qs;
        QTest::newRow("tilde, star, question mark") << u"~x*y?.img"_qs;
        QTest::newRow("spaces, quotes, colon") << u"my \"disk's\" c:.img"_qs;
    }

    void namesMtoolsWouldMisread()
    {
        QFETCH(QString, name);
        const QString dir = rowDir();
        const QString img = copyOfRaw(dir + u'/' + name);
        // What mtools would open for "c@@...": another disk.
        const QString decoy = copyOfRaw(dir + u"/c"_qs);
        QVERIFY(put(decoy, at_, u"::/DECOY.TXT"_qs, "decoy"));
        const QByteArray decoyBefore = bytesOf(decoy);
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir);
        const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
        {
            FatImage fat(img, probeDiskImage(img));
            const Result<DosListing> root = fat.list({});
            QVERIFY2(root.ok(), qPrintable(reasonText(SharedState{}, root.err)));
            QCOMPARE(root.value.files, QStringList{u"SAMPLE.BMP"_qs});
            QCOMPARE(fat.readFile({u"SAMPLE.BMP"_qs}).value, QByteArray("BM sample"));
            QVERIFY(!fat.replaceFile({u"LOGO.SYS"_qs}, "logo").failed());
        }
        // Checked through a name of the test's own that mtools reads as it is.
        QVERIFY(QFile::link(img, dir + u"/plain.img"_qs));
        QCOMPARE(fileIn(dir + u"/plain.img"_qs, at_, u"::/LOGO.SYS"_qs), QByteArray("logo"));
        QVERIFY(bytesOf(decoy) == decoyBefore);
        QVERIFY(!QFileInfo::exists(dir + u"/PWNED"_qs));
    }

    // A loop device bypasses every lock: one attached to the image refuses
    // the write (70), named. The kernel's list is faked with a folder.
    void loopDevice()
    {
        const QString img = copyOfRaw(path(u"looped.img"_qs));
        const QString twin = path(u"twin.img"_qs);
        QFile::remove(twin);
        QVERIFY(QFile::link(img, twin));  // another name for the same file
        const QString sys = path(u"sys"_qs);
        QDir(sys).removeRecursively();
        const auto attach = [&](const QString& loop, const QByteArray& backing) {
            QDir().mkpath(sys + u"/block/"_qs + loop + u"/loop"_qs);
            writeFile(sys + u"/block/"_qs + loop + u"/loop/backing_file"_qs, backing);
        };
        QDir().mkpath(sys + u"/block/loop0"_qs);  // a loop device with nothing attached
        attach(u"loop2"_qs, QFile::encodeName(path(u"outside.img"_qs)) + '\n');
        QVERIFY(loopDevicesOf(img, sys).isEmpty());
        std::unique_ptr<DiskWriteLock> lock;
        QVERIFY(!DiskWriteLock::take({img}, lock, sys).failed());
        lock.reset();

        attach(u"loop7"_qs, QFile::encodeName(twin) + '\n');
        QCOMPARE(loopDevicesOf(img, sys), QStringList{u"/dev/loop7"_qs});
        const Err err = DiskWriteLock::take({img}, lock, sys);
        QCOMPARE(err.number, errnum::PermissionDenied);
        QCOMPARE(int(err.why), int(Why::DiskLoopDevice));
        QCOMPARE(err.details, QStringList{u"/dev/loop7"_qs});
        QVERIFY(!lock);
        SharedState eng;
        eng.lang = u"eng"_qs;
        QCOMPARE(reasonText(eng, err),
                 u"attached to /dev/loop7: stop what uses it and detach it first (losetup -d /dev/loop7)"_qs);

        // And the kernel's own list, where a loop device can be made.
        const QByteArray device = tool(u"losetup"_qs, {u"-f"_qs, u"--show"_qs, img}).trimmed();
        if (device.isEmpty())
            QSKIP("no loop device can be attached here (losetup -f failed)");
        const auto detach = qScopeGuard([&] { (void)ok(u"losetup"_qs, {u"-d"_qs, QString::fromLatin1(device)}); });
        FatImage fat(img, probeDiskImage(img));
        const QByteArray before = bytesOf(img);
        const Err real = fat.replaceFile({u"LOGO.SYS"_qs}, "logo");
        QCOMPARE(real.number, errnum::PermissionDenied);
        QCOMPARE(real.details, QStringList{QString::fromLatin1(device)});
        QVERIFY(bytesOf(img) == before);
    }

    // Reading a folder as a file is 75, as on a host folder, by its long
    // name or its 8.3 alias.
    void readingFolders_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("bytes");
        const auto row = [](const char* name, const QStringList& names, int number, const QByteArray& bytes = {}) {
            QTest::newRow(name) << names << number << bytes;
        };
        row("a folder with files", {u"WINDOWS"_qs}, errnum::PathFileAccess);
        row("a folder in a folder", {u"windows"_qs, u"system"_qs}, errnum::PathFileAccess);
        row("an empty folder", {u"EMPTY"_qs}, errnum::PathFileAccess);
        row("a folder by its short name", {u"LONGFO~1"_qs}, errnum::PathFileAccess);
        row("a file", {u"WINDOWS"_qs, u"WIN.INI"_qs}, errnum::None, "[windows]");
        row("a file by its short name", {u"LONGFI~1.TXT"_qs}, errnum::None, "long");
        row("a missing file", {u"WINDOWS"_qs, u"NONE.INI"_qs}, errnum::FileNotFound);
        row("a file below a file", {u"SAMPLE.BMP"_qs, u"X"_qs}, errnum::PathNotFound);
    }

    void readingFolders()
    {
        QFETCH(QStringList, names);
        QFETCH(int, number);
        QFETCH(QByteArray, bytes);
        static QString img;
        if (img.isEmpty()) {
            img = copyOfRaw(path(u"folders.img"_qs));
            QVERIFY(ok(u"mmd"_qs,
                       {u"-i"_qs, at(img, at_), u"::/EMPTY"_qs, u"::/WINDOWS/SYSTEM"_qs, u"::/Long folder name"_qs}));
            QVERIFY(put(img, at_, u"::/WINDOWS/WIN.INI"_qs, "[windows]"));
            QVERIFY(put(img, at_, u"::/WINDOWS/SYSTEM/A.DRV"_qs, "driver"));
            QVERIFY(put(img, at_, u"::/Long folder name/Inner.txt"_qs, "inner"));
            QVERIFY(put(img, at_, u"::/Long file name.txt"_qs, "long"));
        }
        const Result<QByteArray> read = FatImage(img, probeDiskImage(img)).readFile(names);
        QCOMPARE(read.err.number, number);
        QCOMPARE(read.value, bytes);
    }

    // The image road starts no child process: with stand-ins for the mtools
    // commands first on the PATH (each leaves a mark and stops itself), a
    // listing, a change of folder, a read, an install and a removal all
    // work, and no stand-in ran.
    void noChildProcess()
    {
        const QString fake = path(u"stand-ins"_qs);
        QDir().mkpath(fake);
        for (const QString& tool : {u"mtools"_qs, u"mdir"_qs, u"mcopy"_qs, u"mtype"_qs, u"mattrib"_qs, u"mren"_qs,
                                    u"mdel"_qs, u"mmd"_qs, u"minfo"_qs}) {
            writeFile(fake + u'/' + tool, "#!/bin/sh\ntouch \"$0.ran\"\nkill -STOP $$\n");
            QFile::setPermissions(fake + u'/' + tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QString img = copyOfRaw(path(u"nochild.img"_qs));
        const QByteArray out = child(fake + u":/usr/bin:/bin"_qs, {u"--nochild"_qs, img, path(u"prefix"_qs)});
        for (const char* step :
             {"list: 0 WINDOWS|SAMPLE.BMP", "chdir: 0", "read: 0 BM sample", "install: 0 logo", "remove: 0 53"})
            QVERIFY2(out.contains(step), out.constData());
        QVERIFY2(QDir(fake).entryList({u"*.ran"_qs}).isEmpty(), out.constData());
        QVERIFY(fsckClean(img, at_));
    }

    // A FAT12 root folder cannot grow: full, it refuses a new logo as a full disk.
    void fullRootFolder()
    {
        const QString img = path(u"fullroot.img"_qs);
        QFile::remove(img);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-C"_qs, img, u"1440"_qs}));
        const QString files = path(u"many"_qs);
        QDir().mkpath(files);
        QStringList args{u"-i"_qs, img};
        for (int i = 0; i < 224; ++i) {  // the root entries a 1.44 MB floppy has
            writeFile(files + u"/F%1.TXT"_qs.arg(i), "x");
            args << files + u"/F%1.TXT"_qs.arg(i);
        }
        QVERIFY(ok(u"mcopy"_qs, args << u"::/"_qs));
        FatImage fat(img, probeDiskImage(img));
        const Err err = fat.replaceFile({u"LOGO.SYS"_qs}, "logo");
        QCOMPARE(err.number, errnum::DiskFull);
        QCOMPARE(fat.list({}).value.files.size(), 224);
    }

    // The program's own words in the drive list and the boxes, never mtools'.
    void wordsOfAFailure()
    {
        const QString prefix = path(u"words"_qs);
        QDir(prefix).removeRecursively();
        QDir().mkpath(prefix + u"/dosdevices"_qs);
        QDir().mkpath(prefix + u"/vm"_qs);
        writeFile(prefix + u"/vm/out.vmdk"_qs,
                  QString::fromLatin1(descriptor)
                      .arg(u"monolithicFlat"_qs, u"RW 65536 FLAT \"../../outside.img\" 0"_qs)
                      .toUtf8());
        writeFile(prefix + u"/vm/gone.vmdk"_qs, QString::fromLatin1(descriptor)
                                                    .arg(u"monolithicFlat"_qs, u"RW 65536 FLAT \"gone-flat.img\" 0"_qs)
                                                    .toUtf8());
        const QString huge = copyOfRaw(prefix + u"/huge.img"_qs);
        QVERIFY(patch(huge, at_ + 19, QByteArray(2, '\0')) && patch(huge, at_ + 32, le32(0xFFFFFFFF)));
        const QString loop = copyOfRaw(prefix + u"/loop.img"_qs);
        QVERIFY(put(loop, at_, u"::/LOOP.BIN"_qs, QByteArray(3 * 2048 + 1, 'l')));
        QVERIFY(loopChain(loop, at_, "LOOP    BIN"));
        const QString vanishing = copyOfRaw(prefix + u"/vanishing.img"_qs);
        const QStringList links{u"d:vm/out.vmdk"_qs, u"e:vm/gone.vmdk"_qs, u"f:huge.img"_qs, u"g:loop.img"_qs,
                                u"h:vanishing.img"_qs};
        for (const QString& l : links)
            QVERIFY(QFile::link(prefix + u'/' + l.mid(2), prefix + u"/dosdevices/"_qs + l.left(2)));
        DosFileServices fs(prefix);
        QVERIFY(QFile::remove(vanishing));

        SharedState eng;
        eng.lang = u"eng"_qs;
        const SharedState slov;
        const auto text = [&](const SharedState& s, QChar letter) { return driveText(s, *fs.drive(letter)); };
        QCOMPARE(text(eng, u'd'),
                 u"d: [out.vmdk: its data file ../../outside.img lies outside the descriptor's folder]"_qs);
        QCOMPARE(text(slov, u'd'),
                 u"d: [out.vmdk: jeho dátový súbor ../../outside.img leží mimo priečinka popisovača]"_qs);
        QCOMPARE(text(eng, u'e'), u"e: [gone.vmdk: gone-flat.img cannot be read: "_qs + systemWords(ENOENT) + u"]"_qs);
        QCOMPARE(text(slov, u'e'), u"e: [gone.vmdk: gone-flat.img sa nedá čítať: súbor ani priečinok neexistuje]"_qs);
        const QString damaged =
            u"the FAT file system of this image is damaged: run a disk check in Windows or fsck.fat"_qs;
        QCOMPARE(text(eng, u'f'), u"f: [huge.img: "_qs + damaged + u"]"_qs);
        QCOMPARE(
            text(slov, u'f'),
            u"f: [huge.img: súborový systém FAT tohto obrazu je poškodený: spusti kontrolu disku vo Windows alebo fsck.fat]"_qs);

        const Result<DosListing> outside = fs.list(u"d:\\"_qs);
        QCOMPARE(outside.err.number, errnum::DiskNotReady);
        QCOMPARE(reasonText(eng, outside.err),
                 u"its data file ../../outside.img lies outside the descriptor's folder"_qs);
        const Result<QByteArray> looped = fs.readFile(u"g:\\LOOP.BIN"_qs);
        QCOMPARE(looped.err.number, errnum::PathFileAccess);
        QCOMPARE(reasonText(eng, looped.err), damaged);
        const Result<DosListing> gone = fs.list(u"h:\\"_qs);
        QCOMPARE(gone.err.number, errnum::DiskNotReady);
        QCOMPARE(reasonText(eng, gone.err), u"vanishing.img cannot be read: "_qs + systemWords(ENOENT));
    }
};

namespace {

// The child of noChildProcess: every road into an image drive, with only
// stand-ins for mtools on the PATH.
int noChildChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString img = QString::fromLocal8Bit(argv[2]);
    DosFileServices fs(QString::fromLocal8Bit(argv[3]), img);
    const Result<DosListing> root = fs.list(u"c:\\"_qs);
    std::printf("list: %d %s\n", root.err.number, qPrintable((root.value.folders + root.value.files).join(u'|')));
    std::printf("chdir: %d\n", fs.chdir(u"c:\\WINDOWS"_qs).number);
    const Result<QByteArray> read = fs.readFile(u"c:\\SAMPLE.BMP"_qs);
    std::printf("read: %d %s\n", read.err.number, read.value.constData());
    FatImage fat(img, probeDiskImage(img));
    const Err installed = fat.replaceFile({u"WINDOWS"_qs, u"LOGOW.SYS"_qs}, "logo");
    std::printf("install: %d %s\n", installed.number, fs.readFile(u"c:\\WINDOWS\\LOGOW.SYS"_qs).value.constData());
    const Err removed = fat.remove({u"WINDOWS"_qs, u"LOGOW.SYS"_qs});
    std::printf("remove: %d %d\n", removed.number, fs.readFile(u"c:\\WINDOWS\\LOGOW.SYS"_qs).err.number);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--nochild") == 0)
        return noChildChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestImageFaults t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_imagefaults.moc"
