// Chains of images, made by qemu-img as users' machines have them: a parent
// with a child built on it (a qcow2 overlay named as libvirt names a
// disk-only snapshot, a VMware delta, a VirtualBox differencing VDI, a
// differencing VHD) is never written, in the file services and on the
// command line; the leaf is written where QEMU can, with the parent byte for
// byte as it was; and an image that names files outside its folder (or no
// file at all) is refused before any daemon starts, every outside file
// untouched.

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include "core/state.h"
#include "dos/dosfs.h"
#include "images/diskimage.h"
#include "images/imagechain.h"
#include "images/imagerefs.h"
#include "images/qemuexport.h"
#include "images.h"
#include "logobmp.h"
#include "program.h"

using namespace images;

namespace {

int status(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString procText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().replace('\0', ' ')) : QString();
}

// qemu-storage-daemon processes whose command line names `text`.
int daemonsNaming(const QString& text)
{
    int found = 0;
    for (const QString& pid : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        const QString cmdline = procText(u"/proc/"_qs + pid + u"/cmdline"_qs);
        if (cmdline.contains(u"qemu-storage-daemon"_qs) && cmdline.contains(text)
            && !procText(u"/proc/"_qs + pid + u"/stat"_qs).contains(u") Z "_qs))
            ++found;
    }
    return found;
}

bool qemuImg(const QStringList& args) { return ok(u"qemu-img"_qs, args); }

quint32 vhdChecksum(const QByteArray& b, int field)
{
    quint32 sum = 0;
    for (int i = 0; i < b.size(); ++i)
        if (i < field || i >= field + 4)
            sum += quint8(b[i]);
    return ~sum;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

const QByteArray logo = makeBmp({}, [](int x, int y) { return (x ^ y) % 256; });

}  // namespace

class TestImageChain : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString raw_;  // MBR disk with a FAT16 partition holding WINDOWS\ and MSDOS.SYS
    qint64 at_ = 0;
    QString logoFile_;
    SharedState eng_, slov_;

    QString path(const QString& name) const { return tmp_.filePath(name); }

    QString freshFolder(const QString& name)
    {
        const QString dir = path(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return dir;
    }

    // A differencing VHD over `parent` (a dynamic VHD): qemu-img's dynamic
    // VHD of the same disk with its type set to 4 in both copies of the
    // footer, the parent's unique id and file name in its header, and the
    // checksums made again.
    bool differencingVhd(const QString& parent, const QString& child, bool empty = false)
    {
        if (!(empty ? qemuImg({u"create"_qs, u"-q"_qs, u"-f"_qs, u"vpc"_qs, child, u"32M"_qs})
                    : qemuImg({u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, u"vpc"_qs, raw_, child})))
            return false;
        const QByteArray parentFooter = bytesOf(parent).left(512);
        QByteArray file = bytesOf(child);
        QByteArray footer = file.left(512);
        footer.replace(60, 4, be32(4));
        footer.replace(68, 16, QByteArray(16, '\x5a'));
        footer.replace(64, 4, be32(vhdChecksum(footer, 64)));
        const qint64 headerAt = qFromBigEndian<quint64>(footer.constData() + 16);
        QByteArray header = file.mid(headerAt, 1024);
        header.replace(40, 16, parentFooter.mid(68, 16));
        const QString name = QFileInfo(parent).fileName();
        QByteArray utf16;
        for (const QChar c : name)
            utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
        header.replace(64, utf16.size(), utf16);
        header.replace(36, 4, be32(vhdChecksum(header, 36)));
        file.replace(0, 512, footer);
        file.replace(file.size() - 512, 512, footer);
        file.replace(headerAt, 1024, header);
        QFile f(child);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(file) == file.size();
    }

    // A differencing VDI over `parent`, as VirtualBox makes one in Snapshots:
    // the parent's header with type 4, a UUID of its own and the parent's as
    // its link, over an empty block map.
    bool differencingVdi(const QString& parent, const QString& child)
    {
        const QString dynamic = child + u".tmp"_qs;
        if (!qemuImg({u"create"_qs, u"-q"_qs, u"-f"_qs, u"vdi"_qs, dynamic, u"32M"_qs}))
            return false;
        QByteArray bytes = bytesOf(dynamic);
        QFile::remove(dynamic);
        bytes[0x4C] = 4;
        bytes.replace(0x188, 16, QByteArray(16, '\x77'));
        bytes.replace(0x1A8, 16, bytesOf(parent).mid(0x188, 16));
        QFile f(child);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    // `make` a chain in a folder of its own: {parent, child}.
    QStringList makeChain(const QString& make)
    {
        const QString dir = freshFolder(make);
        const auto convert = [&](const QString& format, const QString& out, const QStringList& options = {}) {
            QStringList args{u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, format};
            if (!options.isEmpty())
                args << u"-o"_qs << options.join(u',');
            return qemuImg(args << raw_ << out);
        };
        const auto overlay = [&](const QString& format, const QString& parent, const QString& child) {
            return qemuImg({u"create"_qs, u"-q"_qs, u"-f"_qs, format, u"-b"_qs, QFileInfo(parent).fileName(),
                            u"-F"_qs, format == u"qcow2"_qs && parent.endsWith(u".img"_qs) ? u"raw"_qs : format,
                            child});
        };
        if (make == u"libvirt"_qs) {
            const QString parent = dir + u"/win98.qcow2"_qs, child = dir + u"/win98.snap1"_qs;
            return convert(u"qcow2"_qs, parent) && overlay(u"qcow2"_qs, parent, child) ? QStringList{parent, child}
                                                                                      : QStringList{};
        }
        if (make == u"raw"_qs) {
            const QString parent = dir + u"/win98.img"_qs, child = dir + u"/win98-overlay.qcow2"_qs;
            return QFile::copy(raw_, parent) && overlay(u"qcow2"_qs, parent, child) ? QStringList{parent, child}
                                                                                   : QStringList{};
        }
        if (make == u"vmware"_qs) {
            const QString parent = dir + u"/Win98.vmdk"_qs, child = dir + u"/Win98-000001.vmdk"_qs;
            return convert(u"vmdk"_qs, parent) && overlay(u"vmdk"_qs, parent, child) ? QStringList{parent, child}
                                                                                    : QStringList{};
        }
        if (make == u"virtualbox"_qs) {
            QDir().mkpath(dir + u"/Snapshots"_qs);
            const QString parent = dir + u"/Win95.vdi"_qs;
            const QString child = dir + u"/Snapshots/{8d1b3c2e-5f00-4a8c-9d0e-1c2b3a4d5e6f}.vdi"_qs;
            return convert(u"vdi"_qs, parent) && differencingVdi(parent, child) ? QStringList{parent, child}
                                                                               : QStringList{};
        }
        if (make == u"vhd"_qs) {
            const QString parent = dir + u"/win95.vhd"_qs, child = dir + u"/win95-diff.vhd"_qs;
            return convert(u"vpc"_qs, parent) && differencingVhd(parent, child) ? QStringList{parent, child}
                                                                               : QStringList{};
        }
        return {};
    }

    ProgramRun install(const QString& image, const QString& language = u"C.UTF-8"_qs)
    {
        return runClean({QStringLiteral(MORVANTA_BIN), u"--install"_qs, u"starting"_qs, logoFile_, image},
                        {u"LC_ALL="_qs + language, u"XDG_RUNTIME_DIR="_qs + path(u"run"_qs)});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        QDir().mkpath(path(u"run"_qs));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(u"run"_qs)));
        eng_.lang = u"eng"_qs;
        raw_ = path(u"base.img"_qs);
        at_ = makeDisk(raw_);
        QVERIFY(at_ > 0);
        QVERIFY(put(raw_, at_, u"::/MSDOS.SYS"_qs, "[Paths]\r\nWinDir=C:\\WINDOWS\r\n"));
        QVERIFY(put(raw_, at_, u"::/WINDOWS/WIN.COM"_qs, "stand-in"));
        logoFile_ = path(u"logo.bmp"_qs);
        QFile f(logoFile_);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(logo) == logo.size());
        if (!QemuEngine::current().missing().isEmpty())
            QSKIP("qemu-storage-daemon or FUSE is not available here (./test installs qemu-system-common and fuse3)");
    }

    void cleanup() { QCOMPARE(daemonsNaming(tmp_.path()), 0); }

    // What is read of each kind of image: what it names, and the ids that
    // tie a child to its parent.
    void refsRead()
    {
        const QStringList libvirt = makeChain(u"libvirt"_qs);
        QVERIFY(!libvirt.isEmpty());
        ImageRefs refs = readImageRefs(libvirt[1]);
        QCOMPARE(int(refs.format), int(ImageFormat::Qcow2));
        QCOMPARE(refs.backing, u"win98.qcow2"_qs);
        QCOMPARE(refs.backingFormat, u"qcow2"_qs);

        const QStringList vmware = makeChain(u"vmware"_qs);
        QVERIFY(!vmware.isEmpty());
        const ImageRefs parent = readImageRefs(vmware[0]);
        refs = readImageRefs(vmware[1]);
        QCOMPARE(refs.backing, u"Win98.vmdk"_qs);
        QVERIFY(!parent.cid.isEmpty());
        QCOMPARE(refs.parentCid, parent.cid);

        const QStringList vbox = makeChain(u"virtualbox"_qs);
        QVERIFY(!vbox.isEmpty());
        refs = readImageRefs(vbox[1]);
        QVERIFY(refs.differencing);
        QCOMPARE(refs.parentUuid, readImageRefs(vbox[0]).uuid);

        const QStringList vhd = makeChain(u"vhd"_qs);
        QVERIFY(!vhd.isEmpty());
        refs = readImageRefs(vhd[1]);
        QVERIFY(refs.differencing);
        QCOMPARE(refs.parentUuid, readImageRefs(vhd[0]).uuid);
        QCOMPARE(refs.parentNames.value(0), u"win95.vhd"_qs);

        const QString dir = freshFolder(u"refs-qed"_qs);
        QVERIFY(qemuImg({u"create"_qs, u"-q"_qs, u"-f"_qs, u"qed"_qs, u"-u"_qs, u"-b"_qs, u"parent.img"_qs, u"-F"_qs,
                         u"raw"_qs, dir + u"/child.qed"_qs, u"32M"_qs}));
        refs = readImageRefs(dir + u"/child.qed"_qs);
        QCOMPARE(refs.backing, u"parent.img"_qs);
        QCOMPARE(refs.backingFormat, u"raw"_qs);
    }

    // A parent with a child: browsing and reading work, a write is refused
    // naming the child, in both languages and on the command line (exit 1),
    // and the parent is byte for byte as it was.
    void parentRefused_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("child");
        QTest::newRow("qcow2 under a libvirt snapshot") << u"libvirt"_qs << u"win98.snap1"_qs;
        QTest::newRow("raw image under a qcow2 overlay") << u"raw"_qs << u"win98-overlay.qcow2"_qs;
        QTest::newRow("VMware parent under its delta") << u"vmware"_qs << u"Win98-000001.vmdk"_qs;
        QTest::newRow("VirtualBox disk under a snapshot")
            << u"virtualbox"_qs << u"Snapshots/{8d1b3c2e-5f00-4a8c-9d0e-1c2b3a4d5e6f}.vdi"_qs;
        QTest::newRow("dynamic VHD under a differencing one") << u"vhd"_qs << u"win95-diff.vhd"_qs;
    }

    void parentRefused()
    {
        QFETCH(QString, make);
        QFETCH(QString, child);
        const QStringList chain = makeChain(make);
        QVERIFY(!chain.isEmpty());
        const QString parent = chain[0], name = QFileInfo(parent).fileName();
        const QByteArray before = bytesOf(parent), childBefore = bytesOf(chain[1]);

        QCOMPARE(childrenByContent(parent).size(), 1);
        QCOMPARE(childrenByContent(chain[1]).size(), 0);
        {
            DosFileServices fs(path(u"noprefix"_qs), parent);
            QVERIFY(fs.drive(u'c') && fs.drive(u'c')->ready);
            QCOMPARE(fs.list(u"c:\\"_qs).value.folders, QStringList{u"WINDOWS"_qs});
            const Err err = fs.replaceFile(u"c:\\logo.sys"_qs, logo);
            QCOMPARE(err.number, errnum::PermissionDenied);
            QCOMPARE(int(err.why), int(Why::ImageHasSnapshot));
            QCOMPARE(reasonText(eng_, err),
                     u"%1 has a snapshot (%2), which the machine runs from; writing into %1 would damage it: choose "
                     "the machine's current disk, or delete the snapshots first"_qs.arg(name, child));
            QCOMPARE(reasonText(slov_, err),
                     u"%1 má snímku (%2), z ktorej virtuálny počítač beží; zápis do %1 by ho poškodil: vyber "
                     "aktuálny disk počítača alebo najprv vymaž snímky"_qs.arg(name, child));
            QCOMPARE(fs.remove(u"c:\\msdos.sys"_qs).why, Why::ImageHasSnapshot);
        }
        const ProgramRun run = install(parent);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(child.toUtf8()) && run.err.contains("has a snapshot"), run.err.constData());
        const ProgramRun slovak = install(parent, u"sk_SK.UTF-8"_qs);
        QCOMPARE(slovak.status, 1);
        QVERIFY2(QString::fromUtf8(slovak.err).contains(u"má snímku (%1)"_qs.arg(child)), slovak.err.constData());
        QVERIFY2(bytesOf(parent) == before, "the parent changed");
        QVERIFY2(bytesOf(chain[1]) == childBefore, "the child changed");

        // A child an emulator's record names is refused the same way, with whose record it is.
        const Err recorded = refuseUnderChild(parent, {{chain[1], u"VirtualBox"_qs}});
        QCOMPARE(reasonText(eng_, recorded),
                 u"%1 has a snapshot in VirtualBox (%2), which the machine runs from; writing into %1 would damage "
                 "it: choose the machine's current disk, or delete the snapshots in VirtualBox first"_qs.arg(name,
                                                                                                              child));
        QCOMPARE(reasonText(slov_, recorded),
                 u"%1 má snímku v programe VirtualBox (%2), z ktorej virtuálny počítač beží; zápis do %1 by ho "
                 "poškodil: vyber aktuálny disk počítača alebo najprv vymaž snímky v programe VirtualBox"_qs.arg(
                     name, child));
    }

    // The leaf is the drive, by its content whatever its name: QEMU writes
    // into it, the parent stays as it was, and the chain still reads
    // (qemu-img compare finds the new logo, no error).
    void leafWritten_data()
    {
        QTest::addColumn<QString>("make");
        QTest::newRow("libvirt snapshot win98.snap1") << u"libvirt"_qs;
        QTest::newRow("qcow2 overlay over a raw image") << u"raw"_qs;
        QTest::newRow("VMware delta") << u"vmware"_qs;
    }

    void leafWritten()
    {
        QFETCH(QString, make);
        const QStringList chain = makeChain(make);
        QVERIFY(!chain.isEmpty());
        const QString parent = chain[0], leaf = chain[1];
        const QByteArray before = bytesOf(parent);
        QVERIFY(!probeDiskImage(leaf).qemuDriver.isEmpty());
        {
            DosFileServices fs(path(u"noprefix"_qs), leaf);
            QVERIFY(fs.drive(u'c') && fs.drive(u'c')->ready);
            const Err err = fs.replaceFile(u"c:\\logo.sys"_qs, logo);
            QVERIFY2(!err.failed(), qPrintable(reasonText(eng_, err)));
            QCOMPARE(fs.readFile(u"c:\\logo.sys"_qs).value, logo);
        }
        const ProgramRun run = install(leaf);
        QVERIFY2(run.status == 0, run.err.constData());
        QVERIFY2(bytesOf(parent) == before, "the parent changed");
        QCOMPARE(status(u"qemu-img"_qs, {u"check"_qs, leaf}), 0);
        // 1: the two differ (the logo); 2 would be the chain broken.
        QCOMPARE(status(u"qemu-img"_qs, {u"compare"_qs, leaf, parent}), 1);
        const QString flat = path(u"leaf.raw"_qs);
        QFile::remove(flat);
        QVERIFY(qemuImg({u"convert"_qs, u"-O"_qs, u"raw"_qs, leaf, flat}));
        QCOMPARE(fileIn(flat, at_, u"::/LOGO.SYS"_qs), logo);
    }

    // A qcow2 whose clusters lie in an external data file beside it: QEMU
    // gets the data file from us, and the write lands there. (qemu-img 7.2
    // takes a relative data file name from its working directory, so the
    // test names it whole.)
    void dataFileBeside()
    {
        const QString dir = freshFolder(u"datafile"_qs);
        const QString image = dir + u"/disk.qcow2"_qs;
        QVERIFY(qemuImg({u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, u"qcow2"_qs, u"-o"_qs,
                         u"data_file="_qs + dir + u"/disk.data"_qs, raw_, image}));
        const Result<QList<ChainNode>> chain = imageChain(image, u"qcow2"_qs);
        QVERIFY2(chain.ok(), qPrintable(chain.err.details.join(u", "_qs)));
        QCOMPARE(chain.value.value(0).dataFile, QFileInfo(dir + u"/disk.data"_qs).canonicalFilePath());
        DosFileServices fs(path(u"noprefix"_qs), image);
        QVERIFY(fs.drive(u'c')->ready);
        QVERIFY(!fs.replaceFile(u"c:\\logo.sys"_qs, logo).failed());
        QCOMPARE(fileIn(dir + u"/disk.data"_qs, at_, u"::/LOGO.SYS"_qs), logo);
    }

    // A leaf QEMU cannot serve with its parent is no drive, says why and what
    // to do, and nothing is written through its parent.
    void leafQemuCannotWrite()
    {
        const QStringList vhd = makeChain(u"vhd"_qs);
        QVERIFY(!vhd.isEmpty());
        const QByteArray parentBefore = bytesOf(vhd[0]), leafBefore = bytesOf(vhd[1]);
        {
            DosFileServices fs(path(u"noprefix"_qs), vhd[1]);
            QVERIFY(!fs.drive(u'c')->ready);
            QCOMPARE(driveText(eng_, *fs.drive(u'c')),
                     u"c: [win95-diff.vhd: differencing VHD image, which holds only the changes to win95.vhd, and "
                     "QEMU cannot read it together with its parent; merge it into win95.vhd in the program that made "
                     "it first, then choose win95.vhd]"_qs);
            QCOMPARE(driveText(slov_, *fs.drive(u'c')),
                     u"c: [win95-diff.vhd: rozdielový obraz VHD, ktorý má len zmeny voči win95.vhd, a QEMU ho nevie "
                     "čítať spolu s jeho rodičom; najprv ho zlúč do win95.vhd v programe, ktorý ho vytvoril, a potom "
                     "vyber win95.vhd]"_qs);
            QVERIFY(fs.replaceFile(u"c:\\logo.sys"_qs, logo).failed());
        }
        const ProgramRun run = install(vhd[1]);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("differencing VHD"), run.err.constData());
        // Why: QEMU reads a differencing VHD as if it had no parent. One that
        // holds no changes yet differs from its parent at the first sector;
        // should QEMU one day read through to the parent, this fails, and the
        // refusal can give way to a write.
        const QString empty = path(u"vhd/empty-diff.vhd"_qs);
        QVERIFY(differencingVhd(vhd[0], empty, true));
        QCOMPARE(status(u"qemu-img"_qs, {u"compare"_qs, u"-f"_qs, u"vpc"_qs, u"-F"_qs, u"vpc"_qs, empty, vhd[0]}), 1);
        QFile::remove(empty);

        const QStringList vdi = makeChain(u"virtualbox"_qs);
        QVERIFY(!vdi.isEmpty());
        const QByteArray vdiParent = bytesOf(vdi[0]);
        const ProgramRun snapshot = install(vdi[1]);
        QCOMPARE(snapshot.status, 1);
        QVERIFY2(snapshot.err.contains("delete the snapshots in VirtualBox"), snapshot.err.constData());
        QVERIFY(bytesOf(vhd[0]) == parentBefore && bytesOf(vhd[1]) == leafBefore && bytesOf(vdi[0]) == vdiParent);
    }

    // Images that name files outside their folder, or no file at all: no
    // daemon starts, the drive and the write say which file, and every file
    // outside stays as it was.
    void craftedRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named");  // what the words name; OUTSIDE: the outside file's path
        QTest::addColumn<QString>("words");
        QTest::newRow("VMDK extent by absolute path")
            << u"vmdk-absolute"_qs << u"OUTSIDE"_qs << u"it points at %1, outside the image's folder"_qs;
        QTest::newRow("VMDK extent by ../") << u"vmdk-up"_qs << u"../outside/thesis.txt"_qs
                                             << u"it points at %1, outside the image's folder"_qs;
        QTest::newRow("qcow2 backing json:")
            << u"json"_qs << u"json:"_qs << u"which is no file but a connection or QEMU's own options"_qs;
        QTest::newRow("qcow2 backing nbd:") << u"nbd"_qs << u"nbd://localhost:10809/disk"_qs
                                             << u"which is no file but a connection or QEMU's own options"_qs;
        QTest::newRow("qcow2 backing on a device")
            << u"device"_qs << u"/dev/null"_qs << u"which is not a regular file"_qs;
        QTest::newRow("qcow2 backing by absolute path elsewhere")
            << u"backing-outside"_qs << u"OUTSIDE"_qs << u"it points at %1, outside the image's folder"_qs;
        QTest::newRow("qcow2 backing through a link out")
            << u"backing-link"_qs << u"link.img"_qs << u"it points at %1, outside the image's folder"_qs;
        QTest::newRow("qcow2 data file elsewhere")
            << u"datafile-outside"_qs << u"OUTSIDE"_qs << u"it points at %1, outside the image's folder"_qs;
    }

    void craftedRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        QFETCH(QString, words);
        const QString outsideDir = freshFolder(u"outside"_qs);
        const QString dir = freshFolder(u"crafted"_qs);
        const QString thesis = outsideDir + u"/thesis.txt"_qs;
        {
            QFile f(thesis);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(32768 * 512, 'T'));
        }
        const QString outsideDisk = outsideDir + u"/other.img"_qs;
        QVERIFY(QFile::copy(raw_, outsideDisk));
        QString image = dir + u"/Win95.qcow2"_qs;
        const auto backed = [&](const QString& backing, const QString& format) {
            return qemuImg({u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, u"-u"_qs, u"-b"_qs, backing, u"-F"_qs,
                            format, image, u"32M"_qs});
        };
        if (kind.startsWith(u"vmdk"_qs)) {
            image = dir + u"/Win95.vmdk"_qs;
            QVERIFY(QFile::copy(raw_, dir + u"/fat.bin"_qs));
            const QString second = kind == u"vmdk-up"_qs ? u"../outside/thesis.txt"_qs : thesis;
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\ncreateType=\"monolithicFlat\"\n"
                    "RW 65536 FLAT \"fat.bin\" 0\nRW 32768 FLAT \""
                    + QFile::encodeName(second) + "\" 0\n");
        } else if (kind == u"json"_qs) {
            QVERIFY(backed(u"json:{\"driver\":\"raw\",\"file\":{\"driver\":\"file\",\"filename\":\"%1\"}}"_qs.arg(
                               outsideDisk),
                           u"raw"_qs));
        } else if (kind == u"nbd"_qs) {
            QVERIFY(backed(named, u"raw"_qs));
        } else if (kind == u"device"_qs) {
            QVERIFY(backed(u"/dev/null"_qs, u"raw"_qs));
        } else if (kind == u"backing-outside"_qs) {
            QVERIFY(backed(outsideDisk, u"raw"_qs));
        } else if (kind == u"backing-link"_qs) {
            QVERIFY(QFile::link(outsideDisk, dir + u"/link.img"_qs));
            QVERIFY(backed(u"link.img"_qs, u"raw"_qs));
        } else if (kind == u"datafile-outside"_qs) {
            QVERIFY(qemuImg({u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, u"qcow2"_qs, u"-o"_qs,
                             u"data_file="_qs + outsideDir + u"/data.raw"_qs, raw_, image}));
            named = outsideDir + u"/data.raw"_qs;
        }
        if (named == u"OUTSIDE"_qs)
            named = kind.startsWith(u"vmdk"_qs) ? thesis : outsideDisk;
        const QString expected = words.contains(u"%1"_qs) ? words.arg(named) : words;

        QMap<QString, QByteArray> outside;
        for (const QString& name : QDir(outsideDir).entryList(QDir::Files))
            outside.insert(name, bytesOf(outsideDir + u'/' + name));
        const QByteArray imageBefore = bytesOf(image);
        {
            DosFileServices fs(path(u"noprefix"_qs), image);
            QVERIFY(!fs.drive(u'c')->ready);
            const QString text = driveText(eng_, *fs.drive(u'c'));
            QVERIFY2(text.contains(expected) && text.contains(named), qPrintable(text));
            QVERIFY2(driveText(slov_, *fs.drive(u'c')).contains(u"odkazuje na"_qs)
                         || driveText(slov_, *fs.drive(u'c')).contains(u"neotvorí"_qs),
                     qPrintable(driveText(slov_, *fs.drive(u'c'))));
            QVERIFY(fs.replaceFile(u"c:\\logo.sys"_qs, logo).failed());
            QCOMPARE(daemonsNaming(tmp_.path()), 0);
        }
        // Started directly, for browsing and for a write alike.
        for (const bool writable : {false, true}) {
            const Result<std::unique_ptr<QemuExport>> started =
                QemuExport::start(image, probeDiskImage(image).qemuDriver, writable);
            QVERIFY(!started.ok());
            QCOMPARE(int(started.err.why), int(Why::ImageNamesOutside));
            QVERIFY2(reasonText(eng_, started.err).contains(named), qPrintable(reasonText(eng_, started.err)));
        }
        const ProgramRun run = install(image);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(named.toUtf8()), run.err.constData());
        // A picture that needs a ready copy is refused the same, before the copy is made.
        const QString photo = path(u"photo.png"_qs);
        if (!QFile::exists(photo))
            QVERIFY(QImage(64, 48, QImage::Format_RGB32).save(photo));
        const ProgramRun fromPhoto = runClean({QStringLiteral(MORVANTA_BIN), u"--install"_qs, u"starting"_qs, photo, image},
                                              {u"LC_ALL=C.UTF-8"_qs, u"XDG_RUNTIME_DIR="_qs + path(u"run"_qs)});
        QCOMPARE(fromPhoto.status, 1);
        QCOMPARE(fromPhoto.err.count('\n'), 1);
        QVERIFY2(fromPhoto.err.contains(named.toUtf8()), fromPhoto.err.constData());
        for (auto it = outside.cbegin(); it != outside.cend(); ++it)
            QVERIFY2(bytesOf(outsideDir + u'/' + it.key()) == it.value(), qPrintable(it.key()));
        QVERIFY(bytesOf(image) == imageBefore);
        QCOMPARE(daemonsNaming(tmp_.path()), 0);
    }

    // What the emulators' records say counts as well, through the lookup
    // their reader registers: a child only a record names refuses the write
    // with whose record it is, and a machine's folder lets a registered
    // snapshot in a subfolder reach its parent one up.
    void recordsLookup()
    {
        const QString dir = freshFolder(u"recorded"_qs);
        QDir().mkpath(dir + u"/snapshots"_qs);
        const QString base = dir + u"/disk.qcow2"_qs, top = dir + u"/snapshots/now.qcow2"_qs;
        QVERIFY(qemuImg({u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, u"qcow2"_qs, raw_, base}));
        QVERIFY(qemuImg({u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, u"-b"_qs, u"../disk.qcow2"_qs, u"-F"_qs,
                         u"qcow2"_qs, top}));
        const QByteArray baseBefore = bytesOf(base);
        {
            DosFileServices fs(path(u"noprefix"_qs), top);
            QVERIFY(!fs.drive(u'c')->ready);
            QVERIFY(driveText(eng_, *fs.drive(u'c')).contains(u"it points at ../disk.qcow2, outside"_qs));
        }
        const QString canonicalBase = QFileInfo(base).canonicalFilePath();
        setImageRecords([&](const QString& image) {
            RecordedImage r;
            r.machineFolders = QStringList{dir};
            if (image == canonicalBase)
                r.children.append({top, u"libvirt"_qs});
            return r;
        });
        {
            DosFileServices fs(path(u"noprefix"_qs), base);
            const Err err = fs.replaceFile(u"c:\\logo.sys"_qs, logo);
            QCOMPARE(int(err.why), int(Why::ImageHasSnapshot));
            QVERIFY2(reasonText(eng_, err).startsWith(u"disk.qcow2 has a snapshot in libvirt (snapshots/now.qcow2)"_qs),
                     qPrintable(reasonText(eng_, err)));
        }
        {
            DosFileServices fs(path(u"noprefix"_qs), top);
            QVERIFY(fs.drive(u'c')->ready);
            const Err err = fs.replaceFile(u"c:\\logo.sys"_qs, logo);
            QVERIFY2(!err.failed(), qPrintable(reasonText(eng_, err)));
            QCOMPARE(fs.readFile(u"c:\\logo.sys"_qs).value, logo);
        }
        setImageRecords({});
        QVERIFY(bytesOf(base) == baseBefore);
    }

    // A registered chain may reach into the machine's folder: a snapshot in
    // a subfolder over the disk one up is opened when that folder is allowed.
    void allowedFolder()
    {
        const QString dir = freshFolder(u"machine"_qs);
        QDir().mkpath(dir + u"/snapshots"_qs);
        const QString base = dir + u"/disk.qcow2"_qs, top = dir + u"/snapshots/now.qcow2"_qs;
        QVERIFY(qemuImg({u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, u"qcow2"_qs, raw_, base}));
        QVERIFY(qemuImg({u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, u"-b"_qs, u"../disk.qcow2"_qs, u"-F"_qs,
                         u"qcow2"_qs, top}));
        QVERIFY(!imageChain(top, u"qcow2"_qs).ok());
        const Result<QList<ChainNode>> chain = imageChain(top, u"qcow2"_qs, {dir});
        QVERIFY(chain.ok());
        QCOMPARE(chain.value.size(), 2);
        QCOMPARE(chain.value[1].path, QFileInfo(base).canonicalFilePath());
        QCOMPARE(chain.value[1].driver, u"qcow2"_qs);
    }
};

QTEST_GUILESS_MAIN(TestImageChain)
#include "tst_imagechain.moc"
