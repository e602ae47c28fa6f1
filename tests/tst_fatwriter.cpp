// The image drive's own FAT writer on FAT12, FAT16 and FAT32 images, driven
// in-process through a recording HostIo and through the command line
// (morvanta --install / --remove IMAGE), judged by fsck.fat and mtools: every
// state a kill or a power cut leaves holds the old logo or the new one and
// nothing worse than lost clusters; a damaged FAT is not written at all;
// leftovers of the older temporary-name road go, a user's lookalike stays; the
// image is synced; the listing follows other programs.

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <vector>

#include "core/state.h"
#include "base/fd.h"
#include "crashreplay.h"
#include "images/diskimage.h"
#include "images/fatimage.h"
#include "images/fatvolume.h"
#include "faultyio.h"
#include "hostfiles.h"
#include "images.h"
#include "logobmp.h"
#include "program.h"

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
// and FAT32 on an MBR disk, FAT12 as a floppy. On FAT12 a chain that follows
// IO.SYS runs over cluster 341, whose entry straddles two sectors.
Volume makeVolume(const QString& image, Kind kind, int ioSize = 0)
{
    Volume v{image, 0, 0, 0};
    QFile::remove(image);
    const int mib = kind == Kind::Fat12 ? 4 : kind == Kind::Fat16 ? 12 : 36;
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
        || !put(image, v.offset, u"::/IO.SYS"_qs,
                pattern('i', ioSize                ? ioSize
                             : kind == Kind::Fat12 ? 565000
                                                   : 40000)))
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

// A file of these bytes with holes where they are zero, which is most of a
// fresh volume: far quicker to make than the whole.
bool writeSparse(const QString& path, QByteArrayView bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(bytes.size()))
        return false;
    constexpr qint64 chunk = 1 << 16;
    static const QByteArray zeros(chunk, '\0');
    for (qint64 at = 0; at < bytes.size(); at += chunk) {
        const QByteArrayView piece = bytes.sliced(at, qMin(chunk, bytes.size() - at));
        if (std::memcmp(piece.data(), zeros.constData(), size_t(piece.size())) == 0)
            continue;
        if (!f.seek(at) || f.write(piece.data(), piece.size()) != piece.size())
            return false;
    }
    return true;
}

// What fsck.fat -n finds, without its own chatter; its exit status says little.
QStringList findings(const Volume& v)
{
    QFile in(v.image);
    if (!in.open(QIODevice::ReadOnly))
        return {u"no image"_qs};
    in.seek(v.offset);
    const QString copy = v.image + u".part"_qs;
    if (!writeSparse(copy, in.read(v.length)))
        return {u"no copy"_qs};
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

// Findings a crash may leave: lost clusters, FAT copies that differ, and a
// FAT32 free count off by what the step changed. After the next write only
// the lost clusters may stay, with the FAT copies equal again and the free
// count that of the FAT, off only by the lost clusters that fsck.fat reclaims.
QStringList beyond(const QStringList& said, bool crash)
{
    static const QRegularExpression lost(
        u"^Reclaimed (\\d+) unused clusters? \\(\\d+ bytes\\)( in \\d+ chains?)?\\.$"_qs);
    static const QRegularExpression count(u"^Free cluster summary wrong \\((\\d+) vs\\. really (\\d+)\\)$"_qs);
    qint64 reclaimed = 0;
    for (const QString& l : said)
        if (const QRegularExpressionMatch m = lost.match(l); m.hasMatch())
            reclaimed += m.captured(1).toLongLong();
    QStringList left;
    for (qsizetype i = 0; i < said.size(); ++i) {
        const QString& l = said[i];
        const bool differ = l == u"FATs differ but appear to be intact."_qs || l == u"Using first FAT."_qs;
        const QRegularExpressionMatch m = count.match(l);
        if (m.hasMatch() && (crash || m.captured(2).toLongLong() - m.captured(1).toLongLong() == reclaimed)) {
            if (i + 1 < said.size() && said[i + 1] == u"Auto-correcting."_qs)
                ++i;  // what it would do without -n
            continue;
        }
        if (!lost.match(l).hasMatch() && !(differ && crash))
            left << l;
    }
    return left;
}

int run(const QStringList& args, QByteArray* err = nullptr)
{
    const ProgramRun r = runClean(args, {u"WINEPREFIX=/nonexistent"_qs});
    if (err)
        *err = r.err;
    return r.status;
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

// The byte of cluster 2, on any FAT.
qint64 dataStart(const QByteArray& img, qint64 offset)
{
    const qint64 fatSectors = le(img, offset + 22, 2) ? le(img, offset + 22, 2) : le(img, offset + 36, 4);
    const qint64 rootSectors = (qint64(le(img, offset + 17, 2)) * 32 + 511) / 512;
    return offset + (le(img, offset + 14, 2) + uchar(img[offset + 16]) * fatSectors + rootSectors) * 512;
}

// The byte of a root entry with this 11-byte name, or -1.
qint64 rootEntry(const QByteArray& img, const Layout& l, const QByteArray& name)
{
    for (qint64 at = l.rootAt; at < l.dataAt; at += 32)
        if (img.mid(at, 11) == name)
            return at;
    return -1;
}

// The last cluster of a root folder's chain on a FAT12 floppy.
quint32 lastClusterOf(const QByteArray& img, const QByteArray& name)
{
    const Layout l = layoutOf(img, 0);
    const qint64 entry = rootEntry(img, l, name);
    quint32 c = entry < 0 ? 0 : le(img, entry + 26, 2);
    for (int i = 0; c >= 2 && i < 4096; ++i) {
        const quint32 pair = le(img, l.fatAt + c + c / 2, 2), next = c & 1 ? pair >> 4 : pair & 0xFFF;
        if (next >= 0xFF8)
            return c;
        c = next;
    }
    return 0;
}

// The chain of the FAT12 file whose 8.3 entry is at byte `entry`, on a floppy.
QList<quint32> fat12Chain(const QByteArray& img, qint64 entry)
{
    const Layout l = layoutOf(img, 0);
    QList<quint32> chain;
    for (quint32 c = le(img, entry + 26, 2); c >= 2 && c < 0xFF0 && chain.size() < 4096;) {
        chain.append(c);
        const quint32 pair = le(img, l.fatAt + c + c / 2, 2);
        c = c & 1 ? pair >> 4 : pair & 0xFFF;
    }
    return chain;
}

void setFat16(QByteArray& img, const Layout& l, quint32 cluster, quint32 value)
{
    for (int k = 0; k < l.fats; ++k)
        setLe(img, l.fatAt + k * l.fatBytes + 2 * cluster, 2, value);
}

// fsck.fat -n on states of one volume, each distinct one once (by its
// sectors other than those of long data writes, which nothing points at yet
// in the states where they differ), a few at a time, each worker with a file
// of its own that only the sectors differing from the base are written into.
struct Fsck {
    struct Job {
        QString label;
        bool crash = true;  // FAT copies may differ
        QHash<qint64, QByteArray> sectors;
    };
    struct Worker {
        QString file;
        QSet<qint64> dirty;  // sectors not as in the base
        std::unique_ptr<QProcess> process;
        int job = -1;
    };

    QByteArray base;
    qint64 offset, length;
    std::vector<Worker> workers;
    QSet<QByteArray> seen;
    QList<Job> jobs;

    Fsck(const QString& stem, const QByteArray& b, qint64 o, qint64 l)
        : base(b)
        , offset(o)
        , length(l)
    {
        for (int i = 0; i < 3; ++i) {
            workers.push_back({stem + QString::number(i) + u".img"_qs, {}, nullptr, -1});
            writeSparse(workers.back().file, QByteArrayView(base).sliced(offset, length));
        }
    }

    void check(const MemoryIo& io, const QList<MemoryIo::Op>& log, const QString& label, bool crash)
    {
        // A write of more than one sector into the data area is a file's
        // data or a zeroed folder cluster, which nothing points at in any
        // state where it is not whole; a folder's entries go one sector at
        // a time. (A whole FAT copy made equal to the first is long too.)
        const qint64 firstData = dataStart(base, offset) / MemoryIo::Sector;
        QSet<qint64> data;
        for (const MemoryIo::Op& w : log)
            if (w.bytes.size() > MemoryIo::Sector)
                for (qint64 s = w.at / MemoryIo::Sector; s * MemoryIo::Sector < w.at + w.bytes.size(); ++s)
                    if (s >= firstData)
                        data.insert(s);
        QList<qint64> changed;
        for (auto it = io.sectors().cbegin(); it != io.sectors().cend(); ++it)
            if (!data.contains(it.key()) && it.value() != base.mid(it.key() * MemoryIo::Sector, MemoryIo::Sector))
                changed.append(it.key());
        std::sort(changed.begin(), changed.end());
        QCryptographicHash key(QCryptographicHash::Sha1);
        key.addData(crash ? "crash" : "after");
        Job job{label, crash, {}};
        for (const qint64 s : std::as_const(changed)) {
            key.addData(QByteArrayView(reinterpret_cast<const char*>(&s), sizeof s));
            key.addData(io.sectors().value(s));
            job.sectors.insert(s, io.sectors().value(s));
        }
        if (!seen.contains(key.result())) {
            seen.insert(key.result());
            jobs.append(job);
        }
    }

    // What fsck.fat found beyond what the job may show, one line a job.
    QStringList run()
    {
        QStringList failed;
        int next = 0, running = 0;
        while (next < jobs.size() || running > 0) {
            for (Worker& w : workers) {
                if (w.job >= 0 && w.process->state() == QProcess::NotRunning) {
                    const QStringList left = beyond(said(w), jobs[w.job].crash);
                    if (!left.isEmpty())
                        failed << jobs[w.job].label + (jobs[w.job].crash ? u": "_qs : u": after the next write: "_qs)
                                      + left.join(u" / "_qs);
                    w.job = -1;
                    --running;
                }
                if (w.job < 0 && next < jobs.size()) {
                    start(w, next++);
                    ++running;
                }
            }
            for (Worker& w : workers)
                if (w.job >= 0) {
                    w.process->waitForFinished(2);
                    break;
                }
        }
        return failed;
    }

    int count() const { return int(jobs.size()); }

private:
    void start(Worker& w, int job)
    {
        const Job& j = jobs[job];
        QFile f(w.file);
        if (!f.open(QIODevice::ReadWrite))
            qFatal("no state file");
        const QSet<qint64> now(j.sectors.keyBegin(), j.sectors.keyEnd());
        for (const qint64 s : w.dirty | now) {
            const qint64 at = s * MemoryIo::Sector - offset;
            if (at < 0 || at >= length)
                continue;
            f.seek(at);
            f.write(now.contains(s) ? j.sectors.value(s) : base.mid(s * MemoryIo::Sector, MemoryIo::Sector));
        }
        f.close();
        w.dirty = now;
        w.job = job;
        w.process = std::make_unique<QProcess>();
        w.process->start(u"fsck.fat"_qs, {u"-n"_qs, w.file});
        w.process->waitForStarted();
    }
    static QStringList said(Worker& w)
    {
        QStringList out;
        const QByteArray all = w.process->readAllStandardOutput() + w.process->readAllStandardError();
        for (const QString& line : QString::fromUtf8(all).split(u'\n')) {
            const QString l = line.trimmed();
            if (l.isEmpty() || l.startsWith(u"fsck.fat "_qs) || l.startsWith(w.file)
                || l == u"Leaving filesystem unchanged."_qs)
                continue;
            out << l;
        }
        return out;
    }
};

}  // namespace

class TestFatVolume : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString path(const QString& name) const { return tmp_.filePath(name); }

private slots:
    // Every state a kill or a power cut during one replace, one removal and
    // one first install leaves (see crashreplay.h), in the root and in a full
    // folder of two clusters, and with a long name in the 8.3 entry's sector
    // or the sector before: fsck.fat finds at worst lost clusters, FAT copies
    // that differ and a FAT32 free count off by them; the logo is the old one
    // or the new one whole (or none, where there was none or it was being
    // removed); the next write goes through and leaves only the lost
    // clusters. On FAT12 a new chain runs over an entry across two sectors.
    void crashAtEveryPoint_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("inFolder");
        QTest::addColumn<Op>("op");
        QTest::addColumn<int>("longName");  // 0 none, 1 in the 8.3 entry's sector, 2 in the sector before
        const struct {
            const char* name;
            Kind kind;
        } kinds[] = {{"FAT12", Kind::Fat12}, {"FAT16", Kind::Fat16}, {"FAT32", Kind::Fat32}};
        for (const auto& k : kinds)
            for (const bool inFolder : {false, true}) {
                const QByteArray where = inFolder ? " in a full folder of two clusters" : " in the root";
                QTest::newRow(QByteArray(k.name) + " replace" + where) << k.kind << inFolder << Op::Replace << 0;
                QTest::newRow(QByteArray(k.name) + " remove" + where) << k.kind << inFolder << Op::Remove << 0;
                QTest::newRow(QByteArray(k.name) + " install" + where) << k.kind << inFolder << Op::Install << 0;
            }
        for (const int longName : {1, 2}) {
            const QByteArray where = longName == 1 ? ", long name in its sector" : ", long name in the sector before";
            QTest::newRow("FAT16 remove" + where) << Kind::Fat16 << false << Op::Remove << longName;
            QTest::newRow("FAT16 replace" + where) << Kind::Fat16 << false << Op::Replace << longName;
        }
    }
    void crashAtEveryPoint()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, inFolder);
        QFETCH(Op, op);
        QFETCH(int, longName);
        // On FAT12 a full WINDOWS\ then ends in cluster 341, and grows from
        // it; a new chain elsewhere ends in 341, whose end mark has a half
        // that alone reads as out of range.
        const bool fromStraddling = kind == Kind::Fat12 && inFolder && op == Op::Install;
        const bool toStraddling = kind == Kind::Fat12 && !fromStraddling && op != Op::Remove;
        const int ioSize = kind != Kind::Fat12 ? 0
                           : fromStraddling    ? 434000
                           : op == Op::Install ? 563000
                           : op == Op::Replace ? (inFolder ? 173080 : 431000)
                                               : 0;
        Volume v = makeVolume(path(u"base.img"_qs), kind, ioSize);
        QVERIFY(v.clusterBytes > 0);
        const QString mpath = inFolder ? u"::/WINDOWS/LOGOW.SYS"_qs : u"::/LOGO.SYS"_qs;
        const QStringList target = inFolder ? QStringList{u"WINDOWS"_qs, u"LOGOW.SYS"_qs} : QStringList{u"LOGO.SYS"_qs};
        if (inFolder) {
            // Two clusters' worth of slots less "." and ".."; with the logo, full.
            const int free = 2 * v.clusterBytes / 32 - 2;
            QVERIFY(fill(v, u"::/WINDOWS"_qs, op == Op::Install ? free : free - 1));
        }
        if (fromStraddling)
            QCOMPARE(lastClusterOf(bytesOf(v.image), "WINDOWS    "), 341u);
        if (longName == 2)
            QVERIFY(fill(v, u"::/"_qs, 13));  // after WINDOWS and IO.SYS, up to slot 14
        if (op != Op::Install) {
            QVERIFY(put(v.image, v.offset, longName ? u"::/Logo.sys"_qs : mpath, oldLogo));
            QVERIFY(ok(u"mattrib"_qs, {u"-i"_qs, at(v.image, v.offset), u"+h"_qs, u"+s"_qs, mpath}));
        }
        const QByteArray base = bytesOf(v.image);
        if (longName) {
            const Layout l = layoutOf(base, v.offset);
            const qint64 entry = rootEntry(base, l, "LOGO    SYS");
            QVERIFY(entry > 0 && uchar(base[entry - 21]) == 0x0F);  // one long-name part before it
            QCOMPARE((entry - l.rootAt) / 512 == (entry - 32 - l.rootAt) / 512, longName == 1);
        }
        // fsck.fat on each distinct state of the file system, the one before
        // the run too; the new logo's data, written where nothing points yet,
        // makes no state distinct.
        Fsck fsck(path(u"state"_qs), base, v.offset, v.length);
        fsck.check(MemoryIo(base), {}, u"before the run"_qs, false);

        // The run, recorded.
        MemoryIo recorded(base);
        {
            FatVolume w(0, v.offset, base.size(), recorded);
            QVERIFY(!w.load().failed());
            QVERIFY(!(op == Op::Remove ? w.remove(target) : w.replace(target, newLogo)).failed());
        }
        if (toStraddling) {
            // The new chain ends in the cluster whose entry lies across two sectors.
            const QByteArray after = recorded.bytes(0, base.size());
            const qint64 entry = inFolder ? after.indexOf("LOGOW   SYS", layoutOf(after, 0).dataAt)
                                          : rootEntry(after, layoutOf(after, 0), "LOGO    SYS");
            const QList<quint32> chain = fat12Chain(after, entry);
            QCOMPARE(chain.size(), (newLogo.size() + v.clusterBytes - 1) / v.clusterBytes);
            QCOMPARE(chain.last(), 341u);
        }
        int states = 0;
        const auto judge = [&](MemoryIo& io, const QString& how) {
            if (QTest::currentTestFailed())
                return;
            ++states;
            const QString at = how + u": "_qs;
            fsck.check(io, recorded.log, how, true);
            FatVolume w(0, v.offset, base.size(), io);
            const Err loaded = w.load();
            QVERIFY2(!loaded.failed(), qPrintable(at + loaded.reason));
            const Result<QByteArray> logo = w.read(target);
            if (!logo.ok()) {
                QVERIFY2(logo.err.number == errnum::FileNotFound, qPrintable(at + logo.err.reason));
                QVERIFY2(op != Op::Replace, qPrintable(at + u"the logo is gone"_qs));
            } else {
                QVERIFY2(logo.value == (op == Op::Install ? newLogo : oldLogo)
                             || (op == Op::Replace && logo.value == newLogo),
                         qPrintable(at + u"the logo is neither the old nor the new one"_qs));
            }

            // The next write goes through and leaves only what the crash lost.
            MemoryIo next = io;
            next.log.clear();
            FatVolume again(0, v.offset, base.size(), next);
            QVERIFY(!again.load().failed());
            const Err wrote = again.replace(target, newLogo);
            QVERIFY2(!wrote.failed(), qPrintable(at + u"the next write: "_qs + wrote.reason));
            QCOMPARE(again.read(target).value, newLogo);
            fsck.check(next, recorded.log + next.log, how, false);
        };
        crashStates(base, recorded.log, judge);
        QVERIFY(!QTest::currentTestFailed());
        const QStringList failed = fsck.run();
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(u'\n')));
        qInfo("%d crash states judged, %d distinct ones (before and after the next write) by fsck.fat", states,
              fsck.count());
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
        writeFile(path(u"new.bmp"_qs), newLogo);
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

    // A FAT that fails a check is not written at all, and says so in words;
    // what a disk check passes but the writer leaves alone (a FAT copy
    // without the media byte, an image cut short, sectors other than 512
    // bytes) is refused naming what was found.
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

        // The case, the words of the check that must refuse it, and why.
        struct Case {
            QString name, check;
            Why why = Why::FatDamaged;
        };
        QList<Case> cases;
        const auto edited = [&](const QString& name, const QString& check,
                                const std::function<void(QByteArray&)>& edit, Why why = Why::FatDamaged) {
            QByteArray img = clean;
            edit(img);
            writeFile(path(name + u".img"_qs), img);
            cases.append({name, check, why});
        };
        edited(u"cross-linked with IO.SYS"_qs, u"shares its clusters"_qs, [&](QByteArray& img) {
            setLe(img, logo + 26, 2, le(img, io + 26, 2));
            setLe(img, logo + 28, 4, le(img, io + 28, 4));
        });
        // Damage away from the target's folder counts too.
        edited(u"two other files sharing a chain"_qs, u"shares its clusters"_qs, [&](QByteArray& img) {
            const qint64 entry = img.indexOf("LOGOW   SYS", l.dataAt);
            setLe(img, entry + 26, 2, le(img, io + 26, 2));
            setLe(img, entry + 28, 4, le(img, io + 28, 4));
        });
        edited(u"a free cluster in another file's chain"_qs, u"a free cluster"_qs,
               [&](QByteArray& img) { setFat16(img, l, le(img, io + 26, 2) + 1, 0); });
        const qint64 total = le(clean, base.offset + 19, 2) ? le(clean, base.offset + 19, 2)
                                                            : le(clean, base.offset + 32, 4);
        const quint32 clusters = quint32((total * 512 - (l.dataAt - base.offset)) / l.clusterBytes);
        edited(u"a chain to the cluster past the last"_qs, u"out of range"_qs,
               [&](QByteArray& img) { setFat16(img, l, first + count - 1, clusters + 2); });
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
        const Why unwritable = Why::FatUnwritable;
        edited(u"boot sector past the partition"_qs, u"reaches past"_qs,
               [&](QByteArray& img) { setLe(img, 446 + 12, 4, le(img, 446 + 12, 4) - 8); }, unwritable);
        edited(u"zeroed FAT[0]"_qs, u"FAT[0] of copy 1"_qs, [&](QByteArray& img) { setLe(img, l.fatAt, 2, 0); },
               unwritable);
        edited(u"zeroed FAT[0] of the second copy"_qs, u"FAT[0] of copy 2"_qs,
               [&](QByteArray& img) { setLe(img, l.fatAt + l.fatBytes, 2, 0); }, unwritable);
        edited(u"truncated image"_qs, u"reaches past"_qs, [&](QByteArray& img) { img.chop(1 << 20); }, unwritable);

        // 1024-byte sectors, as mkfs.fat makes them.
        const QString big = path(u"1024-byte sectors.img"_qs);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-S"_qs, u"1024"_qs, u"-C"_qs, big, u"8192"_qs}));
        cases.append({u"1024-byte sectors"_qs, u"sectors of 1024 bytes"_qs, Why::SectorSize});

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
        writeFile(vhd, img);
        cases.append({u"past a fixed VHD's data"_qs, u"reaches past"_qs, unwritable});

        for (const auto& [name, check, why] : std::as_const(cases)) {
            const QString file = path(name + u".img"_qs);
            const QByteArray before = bytesOf(file);
            FatImage fat(file, probeDiskImage(file));
            const QStringList target = name.contains(u"folder"_qs) ? QStringList{u"WINDOWS"_qs, u"LOGOW.SYS"_qs}
                                                                   : QStringList{u"LOGO.SYS"_qs};
            for (const Err& err : {fat.replaceFile(target, newLogo), fat.remove(target)}) {
                QVERIFY2(err.number == errnum::PathFileAccess && err.why == why && err.reason.contains(check),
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

        // What was found, in both languages.
        const QString second = path(u"zeroed FAT[0] of the second copy.img"_qs);
        const Err media = FatImage(second, probeDiskImage(second)).remove({u"LOGO.SYS"_qs});
        QCOMPARE(reasonText(eng, media), u"Morvanta writes only to a FAT file system it finds whole, and here FAT "
                                         "copy 2 does not begin with the media byte of the boot sector"_qs);
        QCOMPARE(reasonText(SharedState(), media),
                 u"Morvanta zapisuje len do súborového systému FAT, ktorý je celý v poriadku, a tu sa kópia FAT č. 2 "
                 "nezačína bajtom popisovača média zo zavádzacieho sektora"_qs);
        const QString cut = path(u"truncated image.img"_qs);
        const Err short_ = FatImage(cut, probeDiskImage(cut)).remove({u"LOGO.SYS"_qs});
        QCOMPARE(reasonText(eng, short_), u"Morvanta writes only to a FAT file system it finds whole, and here the "
                                          "file system reaches past the end of the image or its partition "
                                          "(1048576 B missing)"_qs);
        QCOMPARE(reasonText(SharedState(), short_),
                 u"Morvanta zapisuje len do súborového systému FAT, ktorý je celý v poriadku, a tu siaha súborový "
                 "systém za koniec obrazu alebo svojho oddielu (chýba 1048576 B)"_qs);
        const Err sectors = FatImage(big, probeDiskImage(big)).remove({u"LOGO.SYS"_qs});
        QCOMPARE(reasonText(eng, sectors),
                 u"Morvanta writes only to disks of 512-byte sectors, and this one has sectors of 1024 bytes"_qs);
        QCOMPARE(reasonText(SharedState(), sectors),
                 u"Morvanta zapisuje len na disky s 512-bajtovými sektormi a tento má sektory s veľkosťou 1024 "
                 "bajtov"_qs);
    }

    // A floppy with just the room a logo needs, among it cluster 2730, whose
    // FAT entry lies across two sectors: an install fits, as mcopy fits it;
    // a cluster less is refused saying what is needed and what is free. A
    // replacement needs that room besides the old logo, which it frees last.
    void roomForTheLogo_data()
    {
        QTest::addColumn<int>("spare");  // free clusters beyond what the new logo needs
        QTest::addColumn<bool>("replace");
        QTest::newRow("just the room") << 0 << false;
        QTest::newRow("a cluster short") << -1 << false;
        QTest::newRow("replacing, a cluster short besides the old logo") << -1 << true;
    }
    void roomForTheLogo()
    {
        QFETCH(int, spare);
        QFETCH(bool, replace);
        const Volume v{path(u"room.img"_qs), 0, 1440 << 10, 512};
        QFile::remove(v.image);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-C"_qs, v.image, u"1440"_qs}));
        QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, v.image, u"::/WINDOWS"_qs}));
        if (replace)
            QVERIFY(put(v.image, 0, u"::/LOGO.SYS"_qs, oldLogo));
        static const QRegularExpression freeBytes(u"([\\d ]+) bytes free"_qs);
        const QString dir = QString::fromUtf8(tool(u"mdir"_qs, {u"-i"_qs, v.image, u"::/"_qs}));
        const qint64 free = freeBytes.match(dir).captured(1).remove(u' ').toLongLong() / 512;
        const qint64 needed = (newLogo.size() + 511) / 512;
        QVERIFY(free > needed);
        QVERIFY(put(v.image, 0, u"::/IO.SYS"_qs, pattern('i', int(free - needed - spare) * 512)));
        const QByteArray before = bytesOf(v.image);
        const qint64 entry2730 = layoutOf(before, 0).fatAt + 2730 + 2730 / 2;
        QCOMPARE(le(before, entry2730, 2) & 0xFFF, 0u);  // free: an even entry's low twelve bits

        FatImage fat(v.image, probeDiskImage(v.image));
        const Err err = fat.replaceFile({u"LOGO.SYS"_qs}, newLogo);
        if (spare == 0) {
            QVERIFY2(!err.failed(), qPrintable(err.reason));
            QCOMPARE(fileIn(v.image, 0, u"::/LOGO.SYS"_qs), newLogo);
            const QByteArray after = bytesOf(v.image);
            const QList<quint32> chain = fat12Chain(after, rootEntry(after, layoutOf(after, 0), "LOGO    SYS"));
            QVERIFY(chain.contains(2730u));
            QVERIFY(findings(v).isEmpty());
            return;
        }
        QCOMPARE(err.number, errnum::DiskFull);
        QCOMPARE(int(err.why), int(Why::NoRoom));
        QCOMPARE(err.details, (QStringList{QString::number(needed * 512), QString::number((needed - 1) * 512)}));
        QVERIFY(bytesOf(v.image) == before);
        SharedState eng;
        eng.lang = u"eng"_qs;
        QCOMPARE(reasonText(eng, err), u"needed: 127 KB, free: 126 KB"_qs);
        QCOMPARE(reasonText(SharedState(), err), u"potrebné: 127 KB, voľné: 126 KB"_qs);
    }

    // FAT32's free count is right after every write, as fsck.fat counts.
    void fat32FreeCount_data()
    {
        QTest::addColumn<Op>("op");
        QTest::newRow("install") << Op::Install;
        QTest::newRow("replace") << Op::Replace;
        QTest::newRow("remove") << Op::Remove;
    }
    void fat32FreeCount()
    {
        QFETCH(Op, op);
        const Volume v = makeVolume(path(u"count.img"_qs), Kind::Fat32);
        if (op != Op::Install)
            QVERIFY(put(v.image, v.offset, u"::/LOGO.SYS"_qs, oldLogo));
        QCOMPARE(findings(v), QStringList());
        FatImage fat(v.image, probeDiskImage(v.image));
        QVERIFY(!(op == Op::Remove ? fat.remove({u"LOGO.SYS"_qs}) : fat.replaceFile({u"LOGO.SYS"_qs}, newLogo))
                     .failed());
        QCOMPARE(findings(v), QStringList());
    }

    // The host's calls as a FUSE view or a failing disk make them: short and
    // interrupted writes go on; one that puts nothing, or no room, is a full
    // disk; a write that lies is caught by the read-back, of the data and of
    // the second FAT alike, before the switch. pwrite 1 and 2 are the FAT
    // copies, 3 the data.
    void hostFaults()
    {
        const Volume v = makeVolume(path(u"host.img"_qs), Kind::Fat16);
        QVERIFY(put(v.image, v.offset, u"::/LOGO.SYS"_qs, oldLogo));
        const QByteArray base = bytesOf(v.image);
        const struct {
            const char* name;
            std::function<void(FaultyIo&)> fault;
            int number;
        } cases[] = {
            {"short writes", [](FaultyIo& io) { io.writeLimit = 100; }, errnum::None},
            {"an interrupted write", [](FaultyIo& io) { io.failAt(FaultyIo::Pwrite, 3, EINTR); }, errnum::None},
            {"a write that puts nothing", [](FaultyIo& io) { io.failAt(FaultyIo::Pwrite, 3, 0); }, errnum::DiskFull},
            {"no room", [](FaultyIo& io) { io.failAt(FaultyIo::Pwrite, 2, ENOSPC); }, errnum::DiskFull},
            {"a lying data write", [](FaultyIo& io) { io.lyingPwrite = 3; }, errnum::PathFileAccess},
            {"a lying write of FAT copy 2", [](FaultyIo& io) { io.lyingPwrite = 2; }, errnum::PathFileAccess},
        };
        for (const auto& c : cases) {
            writeFile(v.image, base);
            FaultyIo io;
            c.fault(io);
            const int fd = ::open(QFile::encodeName(v.image).constData(), O_RDWR);
            QVERIFY(fd >= 0);
            FatVolume w(fd, v.offset, base.size(), io);
            QVERIFY(!w.load().failed());
            const Err err = w.replace({u"LOGO.SYS"_qs}, newLogo);
            ::close(fd);
            QVERIFY2(err.number == c.number, qPrintable(c.name + u": "_qs + err.reason));
            QVERIFY2(fileIn(v.image, v.offset, u"::/LOGO.SYS"_qs) == (c.number ? oldLogo : newLogo), c.name);
            if (c.number == errnum::PathFileAccess)
                QVERIFY2(err.reason.contains(u"differs"_qs), c.name);
            if (c.number == errnum::None)
                QVERIFY2(findings(v).isEmpty(), c.name);
        }
    }

    // A new entry is a file to archive, dated now; the dates hold within
    // what the fields can say.
    void entryStamps_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("date");
        const auto at = [](int y, int mo, int d, int h, int mi, int s) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
        };
        QTest::newRow("an odd second") << at(1995, 8, 24, 11, 30, 45) << (11 << 11 | 30 << 5 | 22)
                                       << (15 << 9 | 8 << 5 | 24);
        QTest::newRow("the last one") << at(2107, 12, 31, 23, 59, 59) << (23 << 11 | 59 << 5 | 29)
                                      << (127 << 9 | 12 << 5 | 31);
        QTest::newRow("past it") << at(2108, 1, 1, 0, 0, 0) << (23 << 11 | 59 << 5 | 29) << (127 << 9 | 12 << 5 | 31);
        QTest::newRow("far past it") << at(2300, 6, 1, 12, 0, 0) << (23 << 11 | 59 << 5 | 29)
                                     << (127 << 9 | 12 << 5 | 31);
        QTest::newRow("the first one") << at(1980, 1, 1, 0, 0, 1) << 0 << (1 << 5 | 1);
        QTest::newRow("before it") << at(1979, 12, 31, 23, 59, 59) << 0 << (1 << 5 | 1);
    }
    void entryStamps()
    {
        QFETCH(QDateTime, when);
        QFETCH(int, time);
        QFETCH(int, date);
        const FatVolume::Stamp s = FatVolume::stampOf(when);
        QCOMPARE(int(s.time), time);
        QCOMPARE(int(s.date), date);
    }
    void newEntryArchivedAndDated()
    {
        const QString image = path(u"stamp.img"_qs);
        QFile::remove(image);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-F"_qs, u"16"_qs, u"-C"_qs, image, u"16384"_qs}));
        const QDate today = QDate::currentDate();
        QVERIFY(!FatImage(image, probeDiskImage(image)).replaceFile({u"LOGO.SYS"_qs}, newLogo).failed());
        const QByteArray img = bytesOf(image);
        const Layout l = layoutOf(img, 0);
        const qint64 entry = rootEntry(img, l, "LOGO    SYS");
        QVERIFY(entry > 0);
        QCOMPARE(uchar(img[entry + 11]), uchar(0x20));
        const quint32 date = le(img, entry + 24, 2);
        QVERIFY(today == QDate::currentDate());  // not across midnight
        QCOMPARE(date, quint32(FatVolume::stampOf(today.startOfDay()).date));
        QCOMPARE(le(img, entry + 16, 2), date);  // created
        QCOMPARE(le(img, entry + 18, 2), date);  // last accessed
    }

    // The reader takes no more than it is allowed, whatever an entry claims:
    // the image drive reads CONFIG.SYS with a small bound.
    void readIsBounded()
    {
        const Volume v = makeVolume(path(u"bounded.img"_qs), Kind::Fat16);
        const QByteArray big = "country=421,852\r\n" + QByteArray(70 << 10, ';');
        QVERIFY(put(v.image, v.offset, u"::/CONFIG.SYS"_qs, big));
        const UniqueFd fd(::open(QFile::encodeName(v.image).constData(), O_RDONLY | O_CLOEXEC));
        QVERIFY(fd.valid());
        FatVolume reader(fd.get(), v.offset, v.offset + v.length);
        QVERIFY(!reader.load(false).failed());
        QCOMPARE(reader.read({u"CONFIG.SYS"_qs}).value, big);
        const Result<QByteArray> bounded = reader.read({u"CONFIG.SYS"_qs}, 64 << 10);
        QCOMPARE(bounded.err.number, errnum::PathFileAccess);
        QVERIFY(bounded.value.isEmpty());
    }

    // FAT32 keeps the four high bits of an entry it changes, as they were.
    void fat32HighBitsKept()
    {
        const Volume v = makeVolume(path(u"high.img"_qs), Kind::Fat32);
        QByteArray img = bytesOf(v.image);
        const qint64 fatAt = v.offset + qint64(le(img, v.offset + 14, 2)) * 512;
        const qint64 fatBytes = qint64(le(img, v.offset + 36, 4)) * 512;
        const int fats = uchar(img[v.offset + 16]);
        for (int k = 0; k < fats; ++k)
            for (qint64 at = fatAt + k * fatBytes + 4 * 3; at < fatAt + k * fatBytes + 4 * 2000; at += 4)
                if (le(img, at, 4) == 0)
                    setLe(img, at, 4, 0xF0000000);
        writeFile(v.image, img);
        QVERIFY(!FatImage(v.image, probeDiskImage(v.image)).replaceFile({u"LOGO.SYS"_qs}, newLogo).failed());
        QCOMPARE(fileIn(v.image, v.offset, u"::/LOGO.SYS"_qs), newLogo);
        img = bytesOf(v.image);
        quint32 c = 0;
        for (qint64 at = dataStart(img, v.offset); c == 0; at += 32)
            if (img.mid(at, 11) == "LOGO    SYS")
                c = le(img, at + 26, 2) | le(img, at + 20, 2) << 16;
        for (int n = 0; c < 0x0FFFFFF8; ++n) {
            QVERIFY(n < 1000);
            for (int k = 0; k < fats; ++k)
                QCOMPARE(le(img, fatAt + k * fatBytes + 4 * c, 4) >> 28, 0xFu);
            c = le(img, fatAt + 4 * c, 4) & 0x0FFFFFFF;
        }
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
        writeFile(v.image, img);
        QCOMPARE(findings(v), (QStringList{u"FATs differ but appear to be intact."_qs, u"Using first FAT."_qs}));
        QVERIFY(!fat.replaceFile({u"WINDOWS"_qs, u"LOGOS.SYS"_qs}, newLogo).failed());
        QCOMPARE(findings(v), QStringList{});
        QCOMPARE(fileIn(v.image, v.offset, u"::/WINDOWS/LOGOS.SYS"_qs), newLogo);
    }

    // A long-name part no 8.3 entry owns is free space, as fsck.fat has it: a
    // new entry takes its place or the free slot after it, never a slot past
    // the end mark, and the part goes. Seen by mtools, clean to fsck.fat, and
    // a second write finds the entry again rather than adding another.
    void orphanLongNameParts_data()
    {
        QTest::addColumn<bool>("beforeEnd");
        QTest::newRow("before a deleted slot") << false;
        QTest::newRow("before the end mark") << true;
    }
    void orphanLongNameParts()
    {
        QFETCH(bool, beforeEnd);
        const Volume v = makeVolume(path(u"orphan.img"_qs), Kind::Fat16);
        // WINDOWS and IO.SYS take slots 0 and 1; A.TXT (empty), B.TXT and Z.TXT 2 to 4.
        QVERIFY(put(v.image, v.offset, u"::/A.TXT"_qs, ""));
        if (!beforeEnd) {
            QVERIFY(put(v.image, v.offset, u"::/B.TXT"_qs, "deleted"));
            QVERIFY(put(v.image, v.offset, u"::/Z.TXT"_qs, "kept"));
            QVERIFY(ok(u"mdel"_qs, {u"-i"_qs, at(v.image, v.offset), u"::/B.TXT"_qs}));
        }
        QByteArray img = bytesOf(v.image);
        const Layout l = layoutOf(img, v.offset);
        const qint64 slot = rootEntry(img, l, "A       TXT");
        QCOMPARE(slot, l.rootAt + 2 * 32);
        QCOMPARE(uchar(img[slot + 32]), uchar(beforeEnd ? 0x00 : 0xE5));
        QByteArray part(32, '\0');
        part[0] = char(0x41);
        part[11] = char(0x0F);
        part[13] = char(0x5A);  // the sum of no entry here
        const QString name = u"ghost"_qs;
        const int at13[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int i = 0; i < 13; ++i)
            setLe(part, at13[i], 2, i < name.size() ? name[i].unicode() : i == name.size() ? 0 : 0xFFFF);
        img.replace(slot, 32, part);
        writeFile(v.image, img);
        QVERIFY(findings(v).join(u' ').contains(u"rphan"_qs));

        FatImage fat(v.image, probeDiskImage(v.image));
        for (int round = 0; round < 2; ++round) {
            const Err err = fat.replaceFile({u"LOGO.SYS"_qs}, newLogo);
            QVERIFY2(!err.failed(), qPrintable(err.reason));
            QCOMPARE(fileIn(v.image, v.offset, u"::/LOGO.SYS"_qs), newLogo);
            QCOMPARE(findings(v), QStringList{});
            QCOMPARE(fat.list({}).value.files.count(u"LOGO.SYS"_qs), 1);
        }
        if (!beforeEnd)
            QCOMPARE(fileIn(v.image, v.offset, u"::/Z.TXT"_qs), QByteArray("kept"));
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
        writeFile(v.image, img);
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

        // One that shares its clusters with another file is not freed: the
        // volume is not written at all.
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
        writeFile(v.image, img);
        const Err shared = fat.replaceFile({u"WINDOWS"_qs, u"LOGOW.SYS"_qs}, newLogo);
        QVERIFY2(shared.why == Why::FatDamaged && shared.reason.contains(u"shares its clusters"_qs),
                 qPrintable(shared.reason));
        QVERIFY(bytesOf(v.image) == img);
    }

    // 8.3 names are in the OEM code page of the disk's Windows, which its
    // CONFIG.SYS names (setup writes COUNTRY= for any language but US
    // English), else 437: listed, read and written in the same one, so a
    // folder with an accented name made by mtools in that code page takes a
    // logo, which mtools then reads back.
    void accentedShortNames_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("folder");
        QTest::newRow("Slovak") << QByteArray("DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\nCOUNTRY=421,852,C:\\WINDOWS\\COMMAND\\"
                                              "COUNTRY.SYS\r\n")
                                << QByteArray("852") << u"ŠKOLA"_qs;
        QTest::newRow("Western European")
            << QByteArray("rem COUNTRY=421,852\r\n  country = 049, 850,C:\\country.sys\r\n") << QByteArray("850")
            << u"ÁRBOL"_qs;
        QTest::newRow("US English, no CONFIG.SYS") << QByteArray() << QByteArray("437") << u"ÄPFEL"_qs;
    }
    void accentedShortNames()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, codePage);
        QFETCH(QString, folder);
        const Volume v = makeVolume(path(u"oem.img"_qs), Kind::Fat16);
        if (!config.isNull())
            QVERIFY(put(v.image, v.offset, u"::/CONFIG.SYS"_qs, config));
        // mtools in the disk's code page, as a user of that language would run it.
        qputenv("DEFAULT_CODEPAGE", codePage);
        const auto inPage = qScopeGuard([] { qunsetenv("DEFAULT_CODEPAGE"); });
        QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, at(v.image, v.offset), u"::/"_qs + folder}));
        const QString made = QString::fromUtf8(tool(u"mdir"_qs,
                                                    {u"-b"_qs, u"-i"_qs, at(v.image, v.offset), u"::/"_qs}));
        QVERIFY2(made.contains(folder), qPrintable(made));

        FatImage fat(v.image, probeDiskImage(v.image));
        QVERIFY(fat.list({}).value.folders.contains(folder));
        const Err err = fat.replaceFile({folder, u"LOGO.SYS"_qs}, newLogo);
        QVERIFY2(!err.failed(), qPrintable(err.reason));
        QCOMPARE(fat.list({folder}).value.files, QStringList{u"LOGO.SYS"_qs});
        QCOMPARE(fat.readFile({folder, u"LOGO.SYS"_qs}).value, newLogo);
        QCOMPARE(fileIn(v.image, v.offset, u"::/"_qs + folder + u"/LOGO.SYS"_qs), newLogo);
        QCOMPARE(findings(v), QStringList{});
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

QTEST_GUILESS_MAIN(TestFatVolume)
#include "tst_fatwriter.moc"
