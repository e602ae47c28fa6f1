// The image drive's own FAT writer on FAT12, FAT16 and FAT32 images, driven
// through the command line (morvanta --install / --remove IMAGE) and judged by
// fsck.fat and mtools: a kill before every write call leaves the old logo or
// the new one and nothing worse than lost clusters; a damaged FAT is not
// written at all; leftovers of the older temporary-name road go, a user's
// lookalike stays; the image is synced; the listing follows other programs.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "core/state.h"
#include "images/diskimage.h"
#include "images/fatimage.h"
#include "images.h"
#include "logobmp.h"

using namespace images;

namespace {

enum class Kind { Fat12, Fat16, Fat32 };
enum class Op { Replace, Remove, Install };

QByteArray pattern(char seed, int size = 129078)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7 + i / 511);
    return b;
}

const QByteArray oldLogo = pattern('o');
const QByteArray newLogo = makeBmp({});

struct Volume {
    QString image;
    qint64 offset = 0;
    qint64 length = 0;
    int clusterBytes = 0;
};

// A volume of the kind with an empty WINDOWS\ and IO.SYS in the root; FAT16
// and FAT32 on an MBR disk, FAT12 as a floppy. On FAT12 the logo's chain in
// the root then runs over cluster 341, whose entry straddles two sectors.
Volume makeVolume(const QString& image, Kind kind)
{
    Volume v{image, 0, 0, 0};
    QFile::remove(image);
    const int mib = kind == Kind::Fat12 ? 4 : kind == Kind::Fat16 ? 32 : 48;
    {
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(mib) << 20))
            return {};
    }
    QStringList mkfs;
    if (kind == Kind::Fat12) {
        v.length = qint64(mib) << 20;
        mkfs = {u"-F"_qs, u"12"_qs, image};
    } else {
        v.offset = 2048 * 512;
        v.length = (qint64(mib) << 20) - v.offset;
        if (!ok(u"sfdisk"_qs, {u"-q"_qs, image}, "label: dos\nstart=2048, type=c, bootable\n"))
            return {};
        mkfs = kind == Kind::Fat16 ? QStringList{u"-F"_qs, u"16"_qs}
                                   : QStringList{u"-F"_qs, u"32"_qs, u"-s"_qs, u"1"_qs};
        mkfs += {u"--offset"_qs, u"2048"_qs, image, QString::number(v.length / 1024)};
    }
    if (!ok(u"mkfs.fat"_qs, mkfs) || !ok(u"mmd"_qs, {u"-i"_qs, at(image, v.offset), u"::/WINDOWS"_qs})
        || !put(image, v.offset, u"::/IO.SYS"_qs, pattern('i', kind == Kind::Fat12 ? 600000 : 40000)))
        return {};
    QFile f(image);
    f.open(QIODevice::ReadOnly);
    f.seek(v.offset + 11);
    const QByteArray bpb = f.read(3);
    v.clusterBytes = (uchar(bpb[0]) | uchar(bpb[1]) << 8) * uchar(bpb[2]);
    return v;
}

// Small files into a folder, in one mcopy.
bool fill(const Volume& v, const QString& dir, int count)
{
    QTemporaryDir host;
    QStringList args{u"-i"_qs, at(v.image, v.offset)};
    for (int i = 0; i < count; ++i) {
        const QString name = host.filePath(u"F%1.TXT"_qs.arg(i, 4, 10, QLatin1Char('0')));
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
            return false;
        args << name;
    }
    return ok(u"mcopy"_qs, args << dir);
}

// What fsck.fat -n finds, without its own chatter; its exit status says little.
QStringList findings(const Volume& v)
{
    QFile in(v.image);
    if (!in.open(QIODevice::ReadOnly))
        return {u"no image"_qs};
    in.seek(v.offset);
    const QString copy = v.image + u".part"_qs;
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(in.read(v.length)) != v.length)
        return {u"no copy"_qs};
    out.close();
    QProcess p;
    p.start(u"fsck.fat"_qs, {u"-n"_qs, copy});
    p.waitForFinished(-1);
    QFile::remove(copy);
    QStringList said;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).split(u'\n')) {
        const QString l = line.trimmed();
        if (l.isEmpty() || l.startsWith(u"fsck.fat "_qs) || l.startsWith(copy)
            || l == u"Leaving filesystem unchanged."_qs)
            continue;
        said << l;
    }
    return said;
}

// Findings a crash may leave; after the next write only lost clusters and the
// free-count hint may stay, with the FAT copies equal again.
QStringList beyond(const QStringList& said, bool copiesMayDiffer)
{
    static const QRegularExpression lost(
        u"^Reclaimed \\d+ unused clusters? \\(\\d+ bytes\\)( in \\d+ chains?)?\\.$"_qs);
    static const QRegularExpression hint(u"^Free cluster summary uninitialized \\(should be \\d+\\)$"_qs);
    QStringList left;
    for (const QString& l : said) {
        const bool differ = l == u"FATs differ but appear to be intact."_qs || l == u"Using first FAT."_qs;
        if (!lost.match(l).hasMatch() && !hint.match(l).hasMatch() && !(differ && copiesMayDiffer))
            left << l;
    }
    return left;
}

int run(const QStringList& args, QByteArray* err = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"WINEPREFIX"_qs, u"/nonexistent"_qs);
    p.setProcessEnvironment(env);
    p.start(args.first(), args.mid(1));
    p.waitForFinished(-1);
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The program's own command line, with the image as C:; the waiting logo
// lives in C:\WINDOWS, the start-up logo in the root.
QStringList writeArgs(const Volume& v, Op op, bool inFolder, const QString& picture)
{
    QStringList args{QStringLiteral(MORVANTA_BIN)};
    args << (op == Op::Remove ? QStringList{u"--remove"_qs} : QStringList{u"--install"_qs});
    args << (inFolder ? u"waiting"_qs : u"starting"_qs);
    if (op != Op::Remove)
        args << picture;
    if (inFolder)
        args << u"--windir"_qs << u"C:\\WINDOWS"_qs;
    return args << v.image;
}

bool haveStrace() { return run({u"strace"_qs, u"-f"_qs, u"-qq"_qs, u"-e"_qs, u"trace=none"_qs, u"true"_qs}) == 0; }

// Where things are in a FAT12/16 volume, read from its boot sector, for
// making damage by hand.
struct Layout {
    qint64 fatAt = 0, fatBytes = 0, rootAt = 0, dataAt = 0;
    int fats = 0, clusterBytes = 0;
};

quint32 le(const QByteArray& b, qint64 at, int n)
{
    quint32 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | uchar(b[at + i]);
    return v;
}

void setLe(QByteArray& b, qint64 at, int n, quint32 v)
{
    for (int i = 0; i < n; ++i, v >>= 8)
        b[at + i] = char(v);
}

Layout layoutOf(const QByteArray& img, qint64 offset)
{
    Layout l;
    l.fats = uchar(img[offset + 16]);
    l.fatAt = offset + qint64(le(img, offset + 14, 2)) * 512;
    l.fatBytes = qint64(le(img, offset + 22, 2)) * 512;
    l.rootAt = l.fatAt + l.fats * l.fatBytes;
    l.dataAt = l.rootAt + qint64(le(img, offset + 17, 2)) * 32;
    l.clusterBytes = uchar(img[offset + 13]) * 512;
    return l;
}

// The byte of a root entry with this 11-byte name, or -1.
qint64 rootEntry(const QByteArray& img, const Layout& l, const QByteArray& name)
{
    for (qint64 at = l.rootAt; at < l.dataAt; at += 32)
        if (img.mid(at, 11) == name)
            return at;
    return -1;
}

void setFat16(QByteArray& img, const Layout& l, quint32 cluster, quint32 value)
{
    for (int k = 0; k < l.fats; ++k)
        setLe(img, l.fatAt + k * l.fatBytes + 2 * cluster, 2, value);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class TestFatWriter : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString path(const QString& name) const { return tmp_.filePath(name); }

private slots:
    // A kill before each pwrite of one replace, one removal and one first
    // install, until the run gets through; the count of writes is the one the
    // write order gives.
    void killedAtEveryWrite_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("inFolder");
        QTest::addColumn<Op>("op");
        QTest::addColumn<int>("writes");
        // FAT writes go to both copies; FAT32 first marks its free count unknown.
        const struct {
            const char* name;
            Kind kind;
        } kinds[] = {{"FAT12", Kind::Fat12}, {"FAT16", Kind::Fat16}, {"FAT32", Kind::Fat32}};
        for (const auto& k : kinds) {
            const int info = k.kind == Kind::Fat32 ? 1 : 0;
            for (const bool inFolder : {false, true}) {
                const QByteArray where = inFolder ? " in a full folder of two clusters" : " in the root";
                // chain (2 copies), data, switch, old chain freed (2 copies)
                QTest::newRow(QByteArray(k.name) + " replace" + where) << k.kind << inFolder << Op::Replace << info + 6;
                // 8.3 entry, chain freed (2 copies)
                QTest::newRow(QByteArray(k.name) + " remove" + where) << k.kind << inFolder << Op::Remove << info + 3;
                // chain (2 copies), data (and the zeroed folder cluster), [link (2 copies)], entry
                QTest::newRow(QByteArray(k.name) + " install" + where)
                    << k.kind << inFolder << Op::Install << info + (inFolder ? 6 : 4);
            }
        }
    }
    void killedAtEveryWrite()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, inFolder);
        QFETCH(Op, op);
        QFETCH(int, writes);
        if (!haveStrace())
            QSKIP("strace is not installed or cannot trace here");
        Volume base = makeVolume(path(u"base.img"_qs), kind);
        QVERIFY(base.clusterBytes > 0);
        const QString mpath = inFolder ? u"::/WINDOWS/LOGOW.SYS"_qs : u"::/LOGO.SYS"_qs;
        if (inFolder) {
            // Two clusters' worth of slots less "." and ".."; with the logo, full.
            const int free = 2 * base.clusterBytes / 32 - 2;
            QVERIFY(fill(base, u"::/WINDOWS"_qs, op == Op::Install ? free : free - 1));
        }
        if (op != Op::Install) {
            QVERIFY(put(base.image, base.offset, mpath, oldLogo));
            QVERIFY(ok(u"mattrib"_qs, {u"-i"_qs, at(base.image, base.offset), u"+h"_qs, u"+s"_qs, mpath}));
        }
        QVERIFY2(findings(base).isEmpty(), qPrintable(findings(base).join(u'\n')));
        const QString picture = path(u"new.bmp"_qs);
        QFile pf(picture);
        QVERIFY(pf.open(QIODevice::WriteOnly) && pf.write(newLogo) == newLogo.size());
        pf.close();

        Volume work = base;
        work.image = path(u"work.img"_qs);
        // The logo as mtools reads it; null when there is none.
        const auto logoIn = [&](const Volume& v) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"MTOOLSRC"_qs, u"/dev/null"_qs);
            env.insert(u"MTOOLS_SKIP_CHECK"_qs, u"1"_qs);
            p.setProcessEnvironment(env);
            p.start(u"mcopy"_qs, {u"-i"_qs, at(v.image, v.offset), mpath, u"-"_qs});
            p.waitForFinished(-1);
            return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
        };
        int n = 1;
        for (;; ++n) {
            QFile::remove(work.image);
            QVERIFY(QFile::copy(base.image, work.image));
            const int status = run(QStringList{u"strace"_qs, u"-f"_qs, u"-qq"_qs, u"-o"_qs, u"/dev/null"_qs, u"-e"_qs,
                                               u"trace=pwrite64"_qs, u"-e"_qs,
                                               u"inject=pwrite64:signal=KILL:when=%1"_qs.arg(n)}
                                   + writeArgs(work, op, inFolder, picture));
            if (status == 0)
                break;
            QVERIFY2(n <= writes + 1, "the write never finished");
            const QString at = u"killed at write %1: "_qs.arg(n);

            const QStringList crash = beyond(findings(work), true);
            QVERIFY2(crash.isEmpty(), qPrintable(at + crash.join(u" / "_qs)));
            const QByteArray logo = logoIn(work);
            const bool wasThere = op != Op::Install;
            if (logo.isNull())
                QVERIFY2(op != Op::Replace, qPrintable(at + u"the logo is gone"_qs));
            else
                QVERIFY2(logo == (wasThere ? oldLogo : newLogo) || (op == Op::Replace && logo == newLogo),
                         qPrintable(at + u"the logo is neither the old nor the new one"_qs));
            if (!logo.isNull() && wasThere) {
                const QString attributes = attributesOf(work.image, work.offset, mpath);
                QVERIFY2(attributes.contains(u'H') && attributes.contains(u'S'), qPrintable(at + attributes));
            }

            // The next write goes through and leaves only what the crash lost.
            QByteArray err;
            QCOMPARE(run(writeArgs(work, Op::Install, inFolder, picture), &err), 0);
            QCOMPARE(logoIn(work), newLogo);
            const QStringList after = beyond(findings(work), false);
            QVERIFY2(after.isEmpty(), qPrintable(at + u"after the next write: "_qs + after.join(u" / "_qs)));
        }
        QCOMPARE(n - 1, writes);
        QCOMPARE(beyond(findings(work), false), QStringList{});
        QCOMPARE(logoIn(work), op == Op::Remove ? QByteArray() : newLogo);
        if (op == Op::Replace) {
            const QString attributes = attributesOf(work.image, work.offset, mpath);
            QVERIFY2(attributes.contains(u'H') && attributes.contains(u'S'), qPrintable(attributes));
        }
    }

    // The order of writes and syncs, as strace sees them: data synced before
    // the switch, the switch synced before the old chain is freed, and the
    // image synced before the write returns.
    void writesAndSyncsInOrder_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("calls");
        QTest::newRow("replace") << Op::Replace << u"www f w f ww f"_qs;
        QTest::newRow("first install") << Op::Install << u"www f w f"_qs;
        QTest::newRow("removal") << Op::Remove << u"w f ww f"_qs;
    }
    void writesAndSyncsInOrder()
    {
        QFETCH(Op, op);
        QFETCH(QString, calls);
        if (!haveStrace())
            QSKIP("strace is not installed or cannot trace here");
        const Volume v = makeVolume(path(u"order.img"_qs), Kind::Fat16);
        if (op != Op::Install)
            QVERIFY(put(v.image, v.offset, u"::/LOGO.SYS"_qs, oldLogo));
        QVERIFY(writeFile(path(u"new.bmp"_qs), newLogo));
        const QString trace = path(u"order.trace"_qs);
        QCOMPARE(run(QStringList{u"strace"_qs, u"-f"_qs, u"-qq"_qs, u"-o"_qs, trace, u"-e"_qs,
                                 u"trace=pwrite64,fsync"_qs}
                     + writeArgs(v, op, false, path(u"new.bmp"_qs))),
                 0);
        QString seen;
        for (const QByteArray& line : bytesOf(trace).split('\n'))
            seen += line.contains("pwrite64(") ? u"w"_qs : line.contains("fsync(") ? u"f"_qs : QString();
        QCOMPARE(seen, QString(calls).remove(u' '));
        QVERIFY(findings(v).isEmpty());
    }

    // A FAT that fails a check is not written at all, and says so in words.
    void damagedNotWritten()
    {
        const Volume base = makeVolume(path(u"dbase.img"_qs), Kind::Fat16);
        QVERIFY(put(base.image, base.offset, u"::/LOGO.SYS"_qs, oldLogo));
        QVERIFY(put(base.image, base.offset, u"::/WINDOWS/LOGOW.SYS"_qs, oldLogo));
        const QByteArray clean = bytesOf(base.image);
        const Layout l = layoutOf(clean, base.offset);
        const qint64 logo = rootEntry(clean, l, "LOGO    SYS"), io = rootEntry(clean, l, "IO      SYS");
        QVERIFY(logo > 0 && io > 0);
        const quint32 first = le(clean, logo + 26, 2);
        const quint32 count = quint32((oldLogo.size() + l.clusterBytes - 1) / l.clusterBytes);

        // The case, and the words of the check that must refuse it.
        QList<QPair<QString, QString>> cases;
        const auto edited = [&](const QString& name, const QString& check,
                                const std::function<void(QByteArray&)>& edit) {
            QByteArray img = clean;
            edit(img);
            QVERIFY(writeFile(path(name + u".img"_qs), img));
            cases.append({name, check});
        };
        edited(u"cross-linked with IO.SYS"_qs, u"shares its clusters"_qs, [&](QByteArray& img) {
            setLe(img, logo + 26, 2, le(img, io + 26, 2));
            setLe(img, logo + 28, 4, le(img, io + 28, 4));
        });
        edited(u"a free cluster in the chain"_qs, u"a free cluster"_qs,
               [&](QByteArray& img) { setFat16(img, l, first + 1, 0); });
        edited(u"a loop"_qs, u"a loop"_qs, [&](QByteArray& img) { setFat16(img, l, first + count - 1, first); });
        edited(u"chain longer than the size"_qs, u"does not match its chain"_qs,
               [&](QByteArray& img) { setLe(img, logo + 28, 4, 100); });
        edited(u"a chain inside its own folder"_qs, u"shares its clusters"_qs, [&](QByteArray& img) {
            const qint64 windows = rootEntry(img, l, "WINDOWS    ");
            const qint64 entry = img.indexOf("LOGOW   SYS", l.dataAt);
            img.replace(entry + 26, 2, img.mid(windows + 26, 2));
            setLe(img, entry + 28, 4, quint32(l.clusterBytes));
        });
        edited(u"4 FATs"_qs, u"4 FATs"_qs, [&](QByteArray& img) { img[base.offset + 16] = 4; });
        edited(u"boot sector past the partition"_qs, u"reaches past"_qs,
               [&](QByteArray& img) { setLe(img, 446 + 12, 4, le(img, 446 + 12, 4) - 8); });
        edited(u"zeroed FAT[0]"_qs, u"FAT[0] of copy 1"_qs, [&](QByteArray& img) { setLe(img, l.fatAt, 2, 0); });
        edited(u"zeroed FAT[0] of the second copy"_qs, u"FAT[0] of copy 2"_qs,
               [&](QByteArray& img) { setLe(img, l.fatAt + l.fatBytes, 2, 0); });
        edited(u"truncated image"_qs, u"reaches past"_qs, [&](QByteArray& img) { img.chop(1 << 20); });

        // 1024-byte sectors, as mkfs.fat makes them.
        const QString big = path(u"1024-byte sectors.img"_qs);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-S"_qs, u"1024"_qs, u"-C"_qs, big, u"8192"_qs}));
        cases.append({u"1024-byte sectors"_qs, u"sectors of 1024 bytes"_qs});

        // A floppy in a fixed VHD whose boot sector claims the footer too.
        const QString floppy = path(u"floppy.raw"_qs), vhd = path(u"past a fixed VHD's data.img"_qs);
        QFile::remove(floppy);
        QFile::remove(vhd);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-F"_qs, u"16"_qs, u"-C"_qs, floppy, u"16384"_qs}));
        QVERIFY(put(floppy, 0, u"::/LOGO.SYS"_qs, oldLogo));
        QVERIFY(ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"vpc"_qs, u"-o"_qs, u"subformat=fixed"_qs, floppy, vhd}));
        QByteArray img = bytesOf(vhd);
        setLe(img, 19, 2, 0);
        setLe(img, 32, 4, quint32((img.size() - 512) / 512 + 1));
        QVERIFY(writeFile(vhd, img));
        cases.append({u"past a fixed VHD's data"_qs, u"reaches past"_qs});

        for (const auto& [name, check] : std::as_const(cases)) {
            const QString file = path(name + u".img"_qs);
            const QByteArray before = bytesOf(file);
            FatImage fat(file, probeDiskImage(file));
            const QStringList target = name.contains(u"folder"_qs) ? QStringList{u"WINDOWS"_qs, u"LOGOW.SYS"_qs}
                                                                   : QStringList{u"LOGO.SYS"_qs};
            for (const Err& err : {fat.replaceFile(target, newLogo), fat.remove(target)}) {
                QVERIFY2(err.number == errnum::PathFileAccess && err.why == Why::FatDamaged
                             && err.reason.contains(check),
                         qPrintable(name + u": "_qs + QString::number(err.number) + u" "_qs + err.reason));
            }
            QVERIFY2(bytesOf(file) == before, qPrintable(name));
        }

        SharedState eng;
        eng.lang = u"eng"_qs;
        const Err err =
            FatImage(path(u"a loop.img"_qs), probeDiskImage(path(u"a loop.img"_qs))).remove({u"LOGO.SYS"_qs});
        QCOMPARE(reasonText(eng, err),
                 u"the FAT file system of this image is damaged: run a disk check in Windows or fsck.fat"_qs);
        QCOMPARE(reasonText(SharedState(), err),
                 u"súborový systém FAT tohto obrazu je poškodený: spusti kontrolu disku vo Windows alebo fsck.fat"_qs);
    }

    // What the target and its folder may be: an empty root takes a new logo;
    // a full FAT12/16 root cannot grow (61); a folder named like the logo is
    // no file to write or remove, whatever its attributes (75); FAT copies
    // that differ are made equal from the first.
    void targetsAndFolders()
    {
        const QString empty = path(u"empty.img"_qs);
        QFile::remove(empty);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-F"_qs, u"16"_qs, u"-C"_qs, empty, u"16384"_qs}));
        QVERIFY(!FatImage(empty, probeDiskImage(empty)).replaceFile({u"logo.sys"_qs}, newLogo).failed());
        QCOMPARE(fileIn(empty, 0, u"::/LOGO.SYS"_qs), newLogo);
        QCOMPARE(findings({empty, 0, QFileInfo(empty).size(), 0}), QStringList{});

        const QString full = path(u"fullroot.img"_qs);
        QFile::remove(full);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-F"_qs, u"12"_qs, u"-r"_qs, u"16"_qs, u"-C"_qs, full, u"1440"_qs}));
        for (int i = 0; i < 16; ++i)
            QVERIFY(put(full, 0, u"::/F%1.TXT"_qs.arg(i), "x"));
        QByteArray before = bytesOf(full);
        QCOMPARE(FatImage(full, probeDiskImage(full)).replaceFile({u"LOGO.SYS"_qs}, newLogo).number, errnum::DiskFull);
        QVERIFY(bytesOf(full) == before);

        const Volume v = makeVolume(path(u"folder.img"_qs), Kind::Fat16);
        QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, at(v.image, v.offset), u"::/LOGO.SYS"_qs, u"::/WINDOWS/LOGOW.SYS"_qs}));
        QVERIFY(ok(u"mattrib"_qs, {u"-i"_qs, at(v.image, v.offset), u"+h"_qs, u"+s"_qs, u"::/LOGO.SYS"_qs}));
        before = bytesOf(v.image);
        FatImage fat(v.image, probeDiskImage(v.image));
        QCOMPARE(fat.replaceFile({u"LOGO.SYS"_qs}, newLogo).number, errnum::PathFileAccess);
        QCOMPARE(fat.replaceFile({u"windows"_qs, u"logow.sys"_qs}, newLogo).number, errnum::PathFileAccess);
        QCOMPARE(fat.remove({u"LOGO.SYS"_qs}).number, errnum::PathFileAccess);
        QCOMPARE(fat.replaceFile({u"IO.SYS"_qs, u"LOGO.SYS"_qs}, newLogo).number, errnum::PathNotFound);
        QVERIFY(bytesOf(v.image) == before);

        // The second FAT has a chain the first has not: the first rules.
        QByteArray img = bytesOf(v.image);
        const Layout l = layoutOf(img, v.offset);
        setLe(img, l.fatAt + l.fatBytes + 2 * 1000, 2, 0xFFFF);
        QVERIFY(writeFile(v.image, img));
        QCOMPARE(findings(v), (QStringList{u"FATs differ but appear to be intact."_qs, u"Using first FAT."_qs}));
        QVERIFY(!fat.replaceFile({u"WINDOWS"_qs, u"LOGOS.SYS"_qs}, newLogo).failed());
        QCOMPARE(findings(v), QStringList{});
        QCOMPARE(fileIn(v.image, v.offset, u"::/WINDOWS/LOGOS.SYS"_qs), newLogo);
    }

    // Temporary files of the older road go with the next write to their
    // folder, but only where both names are the pattern and no other entry
    // shares the chain: a user's file whose long name looks like one stays.
    void leftoversOfTheOldRoad()
    {
        const Volume v = makeVolume(path(u"left.img"_qs), Kind::Fat16);
        QVERIFY(put(v.image, v.offset, u"::/WINDOWS/MORV1A2B.TMP"_qs, "half a logo"));
        QVERIFY(put(v.image, v.offset, u"::/WINDOWS/DUMMY.TXT"_qs, "gone"));
        QVERIFY(put(v.image, v.offset, u"::/WINDOWS/MORV00~1.TMP"_qs, "the user's"));
        QVERIFY(put(v.image, v.offset, u"::/MORVCAFE.TMP"_qs, "another folder's"));
        QVERIFY(ok(u"mdel"_qs, {u"-i"_qs, at(v.image, v.offset), u"::/WINDOWS/DUMMY.TXT"_qs}));
        // The deleted slot before MORV00~1.TMP becomes its long name "MORV0000.TMP".
        QByteArray img = bytesOf(v.image);
        const Layout l = layoutOf(img, v.offset);
        qint64 entry = -1;
        for (qint64 a = l.dataAt; a < img.size() && entry < 0; a += 32)
            if (img.mid(a, 11) == "MORV00~1TMP")
                entry = a;
        QVERIFY(entry > 0 && uchar(img[entry - 32]) == 0xE5);
        uchar sum = 0;
        for (int i = 0; i < 11; ++i)
            sum = uchar(((sum & 1) << 7) + (sum >> 1) + uchar(img[entry + i]));
        QByteArray part(32, '\0');
        part[0] = char(0x41);
        part[11] = char(0x0F);
        part[13] = char(sum);
        const QString name = u"MORV0000.TMP"_qs;
        const int at13[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int i = 0; i < 13; ++i)
            setLe(part, at13[i], 2, i < name.size() ? name[i].unicode() : 0);
        img.replace(entry - 32, 32, part);
        QVERIFY(writeFile(v.image, img));
        FatImage fat(v.image, probeDiskImage(v.image));
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files, (QStringList{u"MORV0000.TMP"_qs, u"MORV1A2B.TMP"_qs}));

        QVERIFY(!fat.replaceFile({u"WINDOWS"_qs, u"LOGOW.SYS"_qs}, newLogo).failed());
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files, (QStringList{u"LOGOW.SYS"_qs, u"MORV0000.TMP"_qs}));
        QCOMPARE(fat.readFile({u"WINDOWS"_qs, u"MORV0000.TMP"_qs}).value, QByteArray("the user's"));
        QCOMPARE(fat.readFile({u"MORVCAFE.TMP"_qs}).value, QByteArray("another folder's"));
        QCOMPARE(findings(v), QStringList{});
        QVERIFY(fat.remove({u"LOGO.SYS"_qs}).number == errnum::FileNotFound);
        QVERIFY(!fat.remove({u"WINDOWS"_qs, u"LOGOW.SYS"_qs}).failed());
        QCOMPARE(fat.readFile({u"MORVCAFE.TMP"_qs}).value, QByteArray("another folder's"));

        // One that shares its clusters with another file is not freed.
        QVERIFY(put(v.image, v.offset, u"::/WINDOWS/MORV0001.TMP"_qs, "shared"));
        img = bytesOf(v.image);
        qint64 leftover = -1, user = -1;
        for (qint64 a = l.dataAt; a < img.size() && (leftover < 0 || user < 0); a += 32) {
            if (img.mid(a, 11) == "MORV0001TMP")
                leftover = a;
            if (img.mid(a, 11) == "MORV00~1TMP")
                user = a;
        }
        QVERIFY(leftover > 0 && user > 0);
        img.replace(leftover + 26, 2, img.mid(user + 26, 2));
        setLe(img, leftover + 28, 4, le(img, user + 28, 4));
        QVERIFY(writeFile(v.image, img));
        QVERIFY(!fat.replaceFile({u"WINDOWS"_qs, u"LOGOW.SYS"_qs}, newLogo).failed());
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files,
                 (QStringList{u"LOGOW.SYS"_qs, u"MORV0000.TMP"_qs, u"MORV0001.TMP"_qs}));
        QCOMPARE(fat.readFile({u"WINDOWS"_qs, u"MORV0000.TMP"_qs}).value, QByteArray("the user's"));
    }

    // The listing kept between calls is read again once another program has
    // changed the image.
    void listingFollowsOtherPrograms()
    {
        const Volume v = makeVolume(path(u"cache.img"_qs), Kind::Fat16);
        FatImage fat(v.image, probeDiskImage(v.image));
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files, QStringList{});
        QVERIFY(put(v.image, v.offset, u"::/WINDOWS/LOGOS.SYS"_qs, "theirs"));
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files, QStringList{u"LOGOS.SYS"_qs});
        QVERIFY(ok(u"mdel"_qs, {u"-i"_qs, at(v.image, v.offset), u"::/WINDOWS/LOGOS.SYS"_qs}));
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files, QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestFatWriter)
#include "tst_fatwriter.moc"
