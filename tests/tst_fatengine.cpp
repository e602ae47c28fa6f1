// The FAT engine as a reader: it lists and reads what mtools lists and reads
// on FAT12, FAT16 and FAT32 (name for name, byte for byte), shows long names
// only where they are sound, refuses a damaged chain, and keeps what it has
// loaded until the image changes.

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "images/diskimage.h"
#include "images/fatimage.h"
#include "images.h"

using namespace images;

namespace {

quint32 le(const QByteArray& b, qint64 at, int n)
{
    quint32 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | quint8(b[at + i]);
    return v;
}

QByteArray leBytes(quint32 v, int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

bool patch(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(at) && f.write(bytes) == bytes.size();
}

// Where a FAT12/16 volume keeps its FATs and its root folder, read from its boot sector.
struct Layout {
    qint64 fat = 0, fatBytes = 0, root = 0, data = 0, clusterBytes = 0;
    int fats = 0, rootEntries = 0, bits = 16;

    static Layout of(const QString& image, qint64 volume)
    {
        const QByteArray b = bytesOf(image).mid(volume, 512);
        Layout l;
        l.fat = volume + qint64(le(b, 14, 2)) * 512;
        l.fatBytes = qint64(le(b, 22, 2)) * 512;
        l.fats = quint8(b[16]);
        l.rootEntries = int(le(b, 17, 2));
        l.root = l.fat + l.fats * l.fatBytes;
        l.data = l.root + qint64(l.rootEntries) * 32;
        l.clusterBytes = qint64(quint8(b[13])) * 512;
        const qint64 total = le(b, 19, 2) ? le(b, 19, 2) : le(b, 32, 4);
        l.bits = (total * 512 - (l.data - volume)) / l.clusterBytes < 4085 ? 12 : 16;
        return l;
    }

    // The byte of the root slot that holds this 8.3 name, or -1.
    qint64 slotOf(const QString& image, const QByteArray& name83) const
    {
        const QByteArray r = bytesOf(image).mid(root, rootEntries * 32);
        for (int i = 0; i < rootEntries; ++i)
            if (r.mid(i * 32, 11) == name83)
                return root + i * 32;
        return -1;
    }

    // The same FAT16 entry in every copy.
    bool setFat16(const QString& image, quint32 cluster, quint32 value) const
    {
        for (int k = 0; k < fats; ++k)
            if (!patch(image, fat + k * fatBytes + 2 * cluster, leBytes(value, 2)))
                return false;
        return true;
    }
};

// What mtools lists in a folder ("::/" or "::/A/B/"): folders and files,
// sorted as the program sorts them.
DosListing mtoolsListing(const QString& image, qint64 offset, const QString& folder, bool* ok)
{
    const QByteArray out = tool(u"mdir"_qs, {u"-i"_qs, at(image, offset), u"-a"_qs, u"-b"_qs, folder});
    *ok = !out.isNull();
    DosListing listing;
    for (QString line : QString::fromUtf8(out).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const bool isFolder = line.endsWith(u'/');
        if (isFolder)
            line.chop(1);
        const QString name = line.mid(line.lastIndexOf(u'/') + 1);
        if (name.isEmpty() || name == u"."_qs || name == u".."_qs)
            continue;
        (isFolder ? listing.folders : listing.files).append(name);
    }
    std::sort(listing.folders.begin(), listing.folders.end(), dosLess);
    std::sort(listing.files.begin(), listing.files.end(), dosLess);
    return listing;
}

// mtools takes *, ? and [...] in a name it looks up as wildcards.
QString mtoolsPath(const QStringList& names)
{
    QStringList parts;
    for (QString n : names) {
        for (const char* c : {"\\", "*", "?", "[", "]"})
            n.replace(QLatin1String(c), u"\\"_qs + QLatin1String(c));
        parts << n;
    }
    return u"::/"_qs + parts.join(u'/');
}

// The host's calls, with the bytes read counted and reads made to fail at will.
class CountingIo : public HostIo {
public:
    qint64 readBytes = 0;
    int failReads = 0;  // errno for every pread, 0 for none

    int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
    ssize_t write(int fd, const void* bytes, size_t size) override { return ::write(fd, bytes, size); }
    int fsync(int fd) override { return ::fsync(fd); }
    int close(int fd) override { return ::close(fd); }
    int rename(const char* from, const char* to) override { return ::rename(from, to); }
    int unlink(const char* path) override { return ::unlink(path); }
    ssize_t pread(int fd, void* into, size_t size, off_t at) override
    {
        if (failReads) {
            errno = failReads;
            return -1;
        }
        const ssize_t n = ::pread(fd, into, size, at);
        readBytes += qMax<ssize_t>(n, 0);
        return n;
    }
    ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) override { return ::pwrite(fd, bytes, size, at); }
    int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
};

// What fsck.fat -n says of a volume beyond its own chatter and that it takes
// the first FAT where the copies differ, as DOS does.
QStringList diskCheckFindings(const QString& image)
{
    QProcess p;
    p.start(u"fsck.fat"_qs, {u"-n"_qs, image});
    p.waitForFinished(-1);
    QStringList said;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).split(u'\n')) {
        const QString l = line.trimmed();
        if (!l.isEmpty() && !l.startsWith(u"fsck.fat "_qs) && !l.startsWith(image) && l != u"Leaving filesystem unchanged."_qs
            && l != u"FATs differ but appear to be intact."_qs && l != u"Using first FAT."_qs
            && l != u"FATs differ - using first FAT."_qs)
            said << l;
    }
    return said;
}

void bumpTime(const QString& path)
{
    const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 131 + seed * 17 + i / 251) & 0xFF);
    return b;
}

}  // namespace

class TestFatEngine : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;

    QString path(const QString& name) const { return tmp_.filePath(name); }

    // One volume of each kind, filled the same way: nested and empty folders,
    // long, accented, lower-case and bracketed names, hidden and system
    // files, an empty file, files of many clusters, a folder of more than one
    // cluster, a deleted file and a volume label.
    bool fill(const QString& image, qint64 offset, bool makeWindows)
    {
        const QString i = at(image, offset);
        const QString host = path(u"fill"_qs);
        QDir(host).removeRecursively();
        QDir().mkpath(host);
        const auto file = [&](const QString& name, const QByteArray& bytes, const QString& to) {
            QFile f(host + u'/' + name);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && (f.close(), true)
                   && ok(u"mcopy"_qs, {u"-i"_qs, i, host + u'/' + name, to});
        };
        if (makeWindows && !ok(u"mmd"_qs, {u"-i"_qs, i, u"::/WINDOWS"_qs}))
            return false;
        if (!ok(u"mlabel"_qs, {u"-i"_qs, i, u"::MORVANTA"_qs})
            || !ok(u"mmd"_qs, {u"-i"_qs, i, u"::/WINDOWS/SYSTEM"_qs, u"::/Program Files"_qs,
                               u"::/EMPTY"_qs, u"::/Deep"_qs, u"::/Deep/er"_qs, u"::/Deep/er/still"_qs, u"::/MANY"_qs}))
            return false;
        const bool files =
            file(u"LOGO.SYS"_qs, pattern(129078, 1), u"::/"_qs) && file(u"IO.SYS"_qs, pattern(700, 2), u"::/"_qs)
            && file(u"readme.txt"_qs, "lower", u"::/"_qs) && file(u"Mixed Case Name.Bmp"_qs, "mixed", u"::/"_qs)
            && file(u"Čajník a žaba.txt"_qs, "accented", u"::/"_qs) && file(u"a[1].txt"_qs, "bracketed", u"::/"_qs)
            && file(u"EMPTY.TXT"_qs, "", u"::/"_qs) && file(u"GONE.TXT"_qs, "gone", u"::/"_qs)
            && file(u"LOGOW.SYS"_qs, pattern(129078, 3), u"::/WINDOWS"_qs)
            && file(u"win.ini"_qs, "[windows]", u"::/WINDOWS"_qs)
            && file(u"A Very Long Driver Name For Testing.drv"_qs, pattern(5000, 4), u"::/WINDOWS/SYSTEM"_qs)
            && file(u"bottom.txt"_qs, "bottom", u"::/Deep/er/still"_qs)
            && file(u"Setup Log.txt"_qs, pattern(3000, 5), u"::/Program Files"_qs);
        if (!files)
            return false;
        for (int n = 0; n < 40; ++n)
            if (!file(u"Picture number %1.bmp"_qs.arg(n), pattern(100 + n, n), u"::/MANY"_qs))
                return false;
        return ok(u"mattrib"_qs, {u"-i"_qs, i, u"+h"_qs, u"+s"_qs, u"+r"_qs, u"::/IO.SYS"_qs})
               && ok(u"mdel"_qs, {u"-i"_qs, i, u"::/GONE.TXT"_qs});
    }

    // Every folder listed and every file read, by mtools and by the engine;
    // the first difference, or empty. `files` counts the files compared.
    QString compareWithMtools(const QString& image, qint64 offset, int* files)
    {
        FatImage fat(image, probeDiskImage(image));
        QList<QStringList> todo{{}};
        while (!todo.isEmpty()) {
            const QStringList dir = todo.takeFirst();
            bool listed = false;
            const DosListing want =
                mtoolsListing(image, offset, dir.isEmpty() ? u"::/"_qs : mtoolsPath(dir) + u'/', &listed);
            const Result<DosListing> got = fat.list(dir);
            const QString where = u'/' + dir.join(u'/');
            if (!listed || !got.ok())
                return where + u": mtools listed %1, the engine %2"_qs.arg(listed).arg(got.err.number);
            if (got.value.folders != want.folders || got.value.files != want.files)
                return where + u": mtools [%1 | %2], the engine [%3 | %4]"_qs.arg(
                                   want.folders.join(u','), want.files.join(u','), got.value.folders.join(u','),
                                   got.value.files.join(u','));
            for (const QString& f : got.value.folders)
                todo.append(dir + QStringList{f});
            for (const QString& f : got.value.files) {
                const QStringList names = dir + QStringList{f};
                const QByteArray theirs = fileIn(image, offset, mtoolsPath(names));
                const Result<QByteArray> ours = fat.readFile(names);
                if (!ours.ok() || ours.value != theirs)
                    return names.join(u'/') + u": %1 bytes from mtools, %2 from the engine (error %3)"_qs.arg(
                                                  theirs.size())
                                                  .arg(ours.value.size())
                                                  .arg(ours.err.number);
                ++*files;
            }
        }
        return {};
    }

    // A floppy (FAT12) with the root slots of the names as written, for patching.
    QString floppy(const QString& name, const QStringList& files)
    {
        const QString img = path(name);
        QFile::remove(img);
        if (!ok(u"mkfs.fat"_qs, {u"-C"_qs, img, u"1440"_qs}))
            return {};
        for (const QString& f : files)
            if (!put(img, 0, u"::/"_qs + f, f.toUtf8()))
                return {};
        return img;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        // 8.3 names read as the engine reads them on a disk that names no code page.
        qputenv("DEFAULT_CODEPAGE", "437");
    }

    // The same names and bytes as mtools, on each kind of FAT.
    void sameAsMtools_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FAT12 floppy") << u"12"_qs;
        QTest::newRow("FAT16 partition of an MBR disk") << u"16"_qs;
        QTest::newRow("FAT32, 512-byte clusters") << u"32"_qs;
        // Not a Windows 95 disk, but one DOS tools read: listed and read, never written.
        QTest::newRow("4096-byte sectors") << u"4k"_qs;
    }

    void sameAsMtools()
    {
        QFETCH(QString, kind);
        const QString img = path(u"oracle"_qs + kind + u".img"_qs);
        QFile::remove(img);
        qint64 offset = 0;
        if (kind == u"16"_qs)
            offset = makeDisk(img);
        else if (kind == u"4k"_qs)
            QVERIFY(ok(u"mkfs.fat"_qs, {u"-S"_qs, u"4096"_qs, u"-C"_qs, img, u"8192"_qs}));
        else
            QVERIFY(ok(u"mkfs.fat"_qs, kind == u"12"_qs ? QStringList{u"-C"_qs, img, u"1440"_qs}
                                                           : QStringList{u"-F"_qs, u"32"_qs, u"-s"_qs, u"1"_qs,
                                                                         u"-C"_qs, img, u"40000"_qs}));
        QVERIFY(offset >= 0);
        QVERIFY(fill(img, offset, kind != u"16"_qs));  // a disk from makeDisk has WINDOWS
        int files = 0;
        const QString difference = compareWithMtools(img, offset, &files);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(files, 52);

        // What the user sees in the root, spelled out once.
        const DosListing root = FatImage(img, probeDiskImage(img)).list({}).value;
        QCOMPARE(root.files, (QStringList{u"a[1].txt"_qs, u"EMPTY.TXT"_qs, u"IO.SYS"_qs, u"LOGO.SYS"_qs,
                                          u"Mixed Case Name.Bmp"_qs, u"readme.txt"_qs, u"Čajník a žaba.txt"_qs}));
        QVERIFY(root.folders.contains(u"Program Files"_qs));
        QVERIFY(!root.files.contains(u"MORVANTA"_qs) && !root.folders.contains(u"MORVANTA"_qs));
        if (kind == u"4k"_qs) {
            const QByteArray before = bytesOf(img);
            const Err refused = FatImage(img, probeDiskImage(img)).replaceFile({u"LOGO.SYS"_qs}, "logo");
            QCOMPARE(refused.number, errnum::PathFileAccess);
            QCOMPARE(int(refused.why), int(Why::SectorSize));
            QCOMPARE(refused.details, QStringList{u"4096"_qs});
            QVERIFY(bytesOf(img) == before);
        }
    }

    // A FAT32 whose mirroring is off has one FAT that rules, named in its
    // boot sector: that one is read, as mtools reads it; the writer, which
    // keeps every copy alike, refuses such a volume.
    void fat32MirroringOff()
    {
        const QString img = path(u"unmirrored.img"_qs);
        QFile::remove(img);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-F"_qs, u"32"_qs, u"-s"_qs, u"1"_qs, u"-C"_qs, img, u"40000"_qs}));
        QVERIFY(put(img, 0, u"::/DATA.BIN"_qs, pattern(3000, 5)));
        const QByteArray boot = bytesOf(img).left(512);
        const qint64 fat = qint64(le(boot, 14, 2)) * 512, fatBytes = qint64(le(boot, 36, 4)) * 512;
        const qint64 root = qint64(le(boot, 44, 4));
        // The first FAT loses the file's chain; the second keeps it and rules.
        const QByteArray disk = bytesOf(img);
        const qint64 data = fat + 2 * fatBytes + (root - 2) * 512;
        qint64 slot = -1;
        for (qint64 at = data; at < data + 512; at += 32)
            if (disk.mid(at, 11) == "DATA    BIN")
                slot = at;
        QVERIFY(slot > 0);
        const quint32 first = le(disk, slot + 26, 2) | le(disk, slot + 20, 2) << 16;
        QVERIFY(patch(img, fat + 4 * first, leBytes(0, 4)));
        QVERIFY(patch(img, 40, QByteArray("\x81", 1)));

        FatImage fat32(img, probeDiskImage(img));
        QCOMPARE(fat32.readFile({u"DATA.BIN"_qs}).value, pattern(3000, 5));
        QCOMPARE(fileIn(img, 0, u"::/DATA.BIN"_qs), pattern(3000, 5));
        const Err refused = fat32.replaceFile({u"LOGO.SYS"_qs}, "logo");
        QCOMPARE(int(refused.why), int(Why::FatDamaged));
    }

    // Long-name parts count only when sound; otherwise the 8.3 name shows,
    // as mtools and Windows show it. Byte 12 lower-cases an 8.3 name.
    void longNameParts_data()
    {
        QTest::addColumn<QByteArray>("name83");
        QTest::addColumn<int>("slotDelta");  // from the 8.3 slot
        QTest::addColumn<int>("byte");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("files");
        const QStringList sound{u"Long file name.txt"_qs, u"PLAIN.TXT"_qs};
        QTest::newRow("sound") << QByteArray("LONGFI~1TXT") << 0 << 0 << QByteArray("L") << sound;
        QTest::newRow("checksum off in every part")
            << QByteArray("LONGFI~1TXT") << -1 << 13 << QByteArray("\x00", 1)
            << QStringList{u"LONGFI~1.TXT"_qs, u"PLAIN.TXT"_qs};
        QTest::newRow("parts out of order")
            << QByteArray("LONGFI~1TXT") << -2 << 0 << QByteArray("\x43")
            << QStringList{u"LONGFI~1.TXT"_qs, u"PLAIN.TXT"_qs};
        QTest::newRow("the 8.3 entry deleted, its parts left as orphans")
            << QByteArray("LONGFI~1TXT") << 0 << 0 << QByteArray("\xE5") << QStringList{u"PLAIN.TXT"_qs};
        QTest::newRow("lower-case base and extension")
            << QByteArray("PLAIN   TXT") << 0 << 12 << QByteArray("\x18")
            << QStringList{u"Long file name.txt"_qs, u"plain.txt"_qs};
        QTest::newRow("lower-case extension only")
            << QByteArray("PLAIN   TXT") << 0 << 12 << QByteArray("\x10")
            << QStringList{u"Long file name.txt"_qs, u"PLAIN.txt"_qs};
        QTest::newRow("a volume label")
            << QByteArray("PLAIN   TXT") << 0 << 11 << QByteArray("\x08") << QStringList{u"Long file name.txt"_qs};
    }

    void longNameParts()
    {
        QFETCH(QByteArray, name83);
        QFETCH(int, slotDelta);
        QFETCH(int, byte);
        QFETCH(QByteArray, value);
        QFETCH(QStringList, files);
        const QString img = floppy(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".img"_qs,
                                   {u"Long file name.txt"_qs, u"PLAIN.TXT"_qs});
        QVERIFY(!img.isEmpty());
        const Layout l = Layout::of(img, 0);
        const qint64 slot = l.slotOf(img, name83);
        QVERIFY(slot > 0);
        if (QByteArray(QTest::currentDataTag()) == "checksum off in every part") {
            QVERIFY(patch(img, slot - 32 + 13, value) && patch(img, slot - 64 + 13, value));
        } else if (QByteArray(QTest::currentDataTag()) != "sound") {
            QVERIFY(patch(img, slot + slotDelta * 32 + byte, value));
        }
        const Result<DosListing> listing = FatImage(img, probeDiskImage(img)).list({});
        QVERIFY(listing.ok());
        QCOMPARE(listing.value.files, files);
        bool listed = false;
        QCOMPARE(mtoolsListing(img, 0, u"::/"_qs, &listed).files, files);
        QVERIFY(listed);
    }

    // What fsck.fat -n passes (taking the first FAT where the copies differ)
    // and mtools reads, the engine reads too; the writer leaves it alone,
    // naming what it found, and changes nothing. An image cut short is read
    // by mtools, as by DOS, as far as it goes; fsck.fat will not check it at
    // all, so its check is the one of the whole image.
    void asLenientAsADiskCheck_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("why");  // of the write's refusal
        QTest::newRow("FAT[0] not repeating the media byte") << u"media"_qs << int(Why::FatUnwritable);
        QTest::newRow("second FAT's first entry zeroed") << u"second entry"_qs << int(Why::FatUnwritable);
        QTest::newRow("second FAT's first entry differing") << u"second differs"_qs << int(Why::FatUnwritable);
        QTest::newRow("second FAT zeroed") << u"second zeroed"_qs << int(Why::FatUnwritable);
        QTest::newRow("last sector missing") << u"sector"_qs << int(Why::FatUnwritable);
        QTest::newRow("last byte missing") << u"byte"_qs << int(Why::FatUnwritable);
    }

    void asLenientAsADiskCheck()
    {
        QFETCH(QString, change);
        QFETCH(int, why);
        const QString img = path(u"lenient.img"_qs);
        QFile::remove(img);
        QVERIFY(ok(u"mkfs.fat"_qs, {u"-C"_qs, img, u"1440"_qs}));  // FAT12, media byte 0xF0
        QVERIFY(put(img, 0, u"::/LOGO.SYS"_qs, pattern(129078, 3)));
        QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, img, u"::/WINDOWS"_qs}));
        const Layout l = Layout::of(img, 0);
        QCOMPARE(l.bits, 12);
        const QByteArray fixed = bytesOf(img);
        if (change == u"media"_qs)
            QVERIFY(patch(img, l.fat, QByteArray("\xF8", 1)) && patch(img, l.fat + l.fatBytes, QByteArray("\xF8", 1)));
        else if (change == u"second entry"_qs)
            QVERIFY(patch(img, l.fat + l.fatBytes, QByteArray(3, '\0')));
        else if (change == u"second differs"_qs)
            QVERIFY(patch(img, l.fat + l.fatBytes, QByteArray("\xF8", 1)));
        else if (change == u"second zeroed"_qs)
            QVERIFY(patch(img, l.fat + l.fatBytes, QByteArray(l.fatBytes, '\0')));
        QCOMPARE(diskCheckFindings(img), QStringList());
        if (change == u"sector"_qs || change == u"byte"_qs)
            QVERIFY(QFile::resize(img, fixed.size() - (change == u"sector"_qs ? 512 : 1)));
        QCOMPARE(fileIn(img, 0, u"::/LOGO.SYS"_qs), pattern(129078, 3));

        const QByteArray before = bytesOf(img);
        FatImage fat(img, probeDiskImage(img));
        const Result<DosListing> root = fat.list({});
        QVERIFY2(root.ok(), qPrintable(root.err.reason));
        QCOMPARE(root.value.files, QStringList{u"LOGO.SYS"_qs});
        QCOMPARE(root.value.folders, QStringList{u"WINDOWS"_qs});
        QCOMPARE(fat.readFile({u"LOGO.SYS"_qs}).value, pattern(129078, 3));
        for (const Err& refused : {fat.replaceFile({u"LOGO.SYS"_qs}, "logo"), fat.remove({u"LOGO.SYS"_qs})}) {
            QCOMPARE(refused.number, errnum::PathFileAccess);
            QCOMPARE(int(refused.why), why);
        }
        QVERIFY(bytesOf(img) == before);
    }

    // A chain that does not hold its file is refused as a damaged FAT, 75,
    // without touching anything else: the folder still lists and another
    // file still reads.
    void damagedChains_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("names");  // what is read
        QTest::addColumn<bool>("listed");        // whether the root still lists
        QTest::newRow("a loop") << u"loop"_qs << QStringList{u"DATA.BIN"_qs} << true;
        QTest::newRow("a free cluster in the chain") << u"free"_qs << QStringList{u"DATA.BIN"_qs} << true;
        QTest::newRow("a bad-cluster mark in the chain") << u"bad"_qs << QStringList{u"DATA.BIN"_qs} << true;
        QTest::newRow("a chain shorter than the size") << u"short"_qs << QStringList{u"DATA.BIN"_qs} << true;
        QTest::newRow("a size shorter than the chain") << u"size"_qs << QStringList{u"DATA.BIN"_qs} << true;
        QTest::newRow("a first cluster past the volume") << u"first"_qs << QStringList{u"DATA.BIN"_qs} << true;
        QTest::newRow("a size past the volume") << u"huge"_qs << QStringList{u"DATA.BIN"_qs} << true;
        QTest::newRow("a folder's chain through a free cluster")
            << u"folder"_qs << QStringList{u"DIR"_qs, u"IN.TXT"_qs} << true;
    }

    void damagedChains()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, names);
        QFETCH(bool, listed);
        static QString base;
        static qint64 offset = 0;
        if (base.isEmpty()) {
            base = path(u"chains.img"_qs);
            offset = makeDisk(base);
            QVERIFY(offset > 0);
            QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, at(base, offset), u"::/DIR"_qs}));
            QVERIFY(put(base, offset, u"::/DATA.BIN"_qs, pattern(5000, 9)));
            QVERIFY(put(base, offset, u"::/OTHER.TXT"_qs, "other"));
            QVERIFY(put(base, offset, u"::/DIR/IN.TXT"_qs, "in"));
        }
        const QString img = path(damage + u".img"_qs);
        QFile::remove(img);
        QVERIFY(QFile::copy(base, img));
        const Layout l = Layout::of(img, offset);
        QCOMPARE(l.bits, 16);
        const qint64 data = l.slotOf(img, "DATA    BIN"), dir = l.slotOf(img, "DIR        ");
        QVERIFY(data > 0 && dir > 0);
        const quint32 first = le(bytesOf(img), data + 26, 2), folder = le(bytesOf(img), dir + 26, 2);
        QCOMPARE(l.clusterBytes, 2048);  // DATA.BIN: three clusters
        if (damage == u"loop"_qs)
            QVERIFY(l.setFat16(img, first + 2, first));
        else if (damage == u"free"_qs)
            QVERIFY(l.setFat16(img, first + 1, 0));
        else if (damage == u"bad"_qs)
            QVERIFY(l.setFat16(img, first + 1, 0xFFF7));
        else if (damage == u"short"_qs)
            QVERIFY(l.setFat16(img, first + 1, 0xFFFF));
        else if (damage == u"size"_qs)
            QVERIFY(patch(img, data + 28, leBytes(100, 4)));
        else if (damage == u"first"_qs)
            QVERIFY(patch(img, data + 26, leBytes(0xFFF0, 2)));
        else if (damage == u"huge"_qs)
            QVERIFY(patch(img, data + 28, leBytes(0xFFFFFFF0, 4)));
        else if (damage == u"folder"_qs)
            QVERIFY(l.setFat16(img, folder, 0));

        FatImage fat(img, probeDiskImage(img));
        const Result<QByteArray> read = fat.readFile(names);
        QCOMPARE(read.err.number, errnum::PathFileAccess);
        QVERIFY(read.value.isEmpty());
        if (damage != u"huge"_qs)
            QCOMPARE(int(read.err.why), int(Why::FatDamaged));
        if (damage == u"folder"_qs) {
            QCOMPARE(fat.list({u"DIR"_qs}).err.number, errnum::PathFileAccess);
            QCOMPARE(int(fat.list({u"DIR"_qs}).err.why), int(Why::FatDamaged));
        }
        QCOMPARE(fat.list({}).ok(), listed);
        QCOMPARE(fat.readFile({u"OTHER.TXT"_qs}).value, QByteArray("other"));
    }

    // The loaded engine is kept while the image is unchanged: another folder
    // or a file costs its own clusters, not the FAT again. A change from
    // outside, even one that keeps the size, is seen at the next call.
    void keptUntilTheImageChanges()
    {
        const QString img = path(u"kept.img"_qs);
        const qint64 offset = makeDisk(img);
        QVERIFY(offset > 0);
        QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, at(img, offset), u"::/PICTURES"_qs}));
        QVERIFY(put(img, offset, u"::/WINDOWS/LOGOW.SYS"_qs, pattern(129078, 7)));
        const Layout l = Layout::of(img, offset);
        CountingIo io;
        FatImage fat(img, probeDiskImage(img), io);
        QVERIFY(io.readBytes >= l.fatBytes);  // loaded once, for CONFIG.SYS

        io.readBytes = 0;
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files, QStringList{u"LOGOW.SYS"_qs});
        QCOMPARE(fat.list({u"PICTURES"_qs}).value.files, QStringList{});
        QVERIFY2(io.readBytes <= 2 * l.clusterBytes, qPrintable(QString::number(io.readBytes)));
        io.readBytes = 0;
        QCOMPARE(fat.readFile({u"WINDOWS"_qs, u"LOGOW.SYS"_qs}).value, pattern(129078, 7));
        QVERIFY2(io.readBytes <= 129078 + l.clusterBytes, qPrintable(QString::number(io.readBytes)));

        // mtools adds a file behind the engine's back; the next listing shows it.
        QVERIFY(put(img, offset, u"::/PICTURES/NEW.BMP"_qs, "new"));
        bumpTime(img);
        io.readBytes = 0;
        QCOMPARE(fat.list({u"PICTURES"_qs}).value.files, QStringList{u"NEW.BMP"_qs});
        QVERIFY(io.readBytes >= l.fatBytes);
        QCOMPARE(fat.readFile({u"PICTURES"_qs, u"NEW.BMP"_qs}).value, QByteArray("new"));

        // After a write of its own, what it lists and reads is what it wrote.
        QVERIFY(!fat.replaceFile({u"PICTURES"_qs, u"NEW.BMP"_qs}, "newer").failed());
        QCOMPARE(fat.readFile({u"PICTURES"_qs, u"NEW.BMP"_qs}).value, QByteArray("newer"));
        QVERIFY(!fat.remove({u"WINDOWS"_qs, u"LOGOW.SYS"_qs}).failed());
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files, QStringList{});
        QCOMPARE(fat.readFile({u"WINDOWS"_qs, u"LOGOW.SYS"_qs}).err.number, errnum::FileNotFound);
    }

    // A file's bytes stay as they were read while their reader holds them,
    // whatever is read after; once let go, they may be read over.
    void bytesHeldStayWhole()
    {
        const QString img = floppy(u"held.img"_qs, {});
        QVERIFY(!img.isEmpty());
        QVERIFY(put(img, 0, u"::/BIG.BIN"_qs, pattern(20000, 1)));
        QVERIFY(put(img, 0, u"::/SMALL.BIN"_qs, pattern(300, 2)));
        FatImage fat(img, probeDiskImage(img));
        const QByteArray big = fat.readFile({u"BIG.BIN"_qs}).value;
        QByteArray small = fat.readFile({u"SMALL.BIN"_qs}).value;
        QCOMPARE(big, pattern(20000, 1));
        QCOMPARE(small, pattern(300, 2));
        small.clear();
        QCOMPARE(fat.readFile({u"BIG.BIN"_qs}).value, pattern(20000, 1));
        QCOMPARE(fat.readFile({u"SMALL.BIN"_qs}).value, pattern(300, 2));
        QCOMPARE(fat.readFile({u"MISSING.BIN"_qs}).err.number, errnum::FileNotFound);
        QCOMPARE(fat.readFile({u"BIG.BIN"_qs}).value, big);
    }

    // A failing read of the image is an error with the system's words, not
    // a crash or a listing of what happened to be there.
    void failingReads()
    {
        const QString img = floppy(u"failing.img"_qs, {u"A.TXT"_qs});
        QVERIFY(!img.isEmpty());
        CountingIo io;
        FatImage fat(img, probeDiskImage(img), io);
        io.failReads = EIO;
        bumpTime(img);
        const Result<DosListing> listing = fat.list({});
        QCOMPARE(listing.err.number, errnum::PathFileAccess);
        QCOMPARE(listing.err.reason, systemReason(EIO));
        QCOMPARE(fat.readFile({u"A.TXT"_qs}).err.number, errnum::PathFileAccess);
        io.failReads = 0;
        QCOMPARE(fat.readFile({u"A.TXT"_qs}).value, QByteArray("A.TXT"));
    }
};

QTEST_GUILESS_MAIN(TestFatEngine)
#include "tst_fatengine.moc"
