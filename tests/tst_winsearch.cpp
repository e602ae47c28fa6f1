// Finding a mounted Windows 9x disk for c:, over mount tables of the test's own
// that point at folders it made, and once over the real table with a real mount.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/sysmacros.h>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "core/state.h"
#include "dos/dosfs.h"
#include "base/msdossys.h"
#include "dos/winsearch.h"
#include "hostfiles.h"

namespace {

const QByteArray win95MsdosSys = "[Paths]\r\nWinDir=C:\\WINDOWS\r\nWinBootDir=C:\\WINDOWS\r\nHostWinBootDrv=C\r\n"
                                 "\r\n[Options]\r\nBootGUI=1\r\nNetwork=0\r\n;xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n";

// What a disk's root holds, by kind.
void makeDisk(const QString& root, const QString& kind)
{
    QDir().mkpath(root);
    const QByteArray dosKernel = QByteArray("\xeb\x3c\x90MSDOS", 8) + QByteArray(4000, '\x90');
    if (kind == u"win95"_qs) {
        writeFile(root + u"/IO.SYS"_qs, QByteArray(2000, '\x90'));
        writeFile(root + u"/MSDOS.SYS"_qs, win95MsdosSys);
        writeFile(root + u"/WINDOWS/WIN.COM"_qs, QByteArray(40, '\x90'));
    } else if (kind == u"othercase"_qs) {
        // A disk mounted with lower-case short names, and a hand-edited MSDOS.SYS.
        writeFile(root + u"/msdos.sys"_qs, "[options]\nbootgui=1\n\n [paths] \n windir = c:\\windows\\ \n");
        writeFile(root + u"/Windows/win.com"_qs, QByteArray(40, '\x90'));
    } else if (kind == u"dos"_qs) {
        writeFile(root + u"/IO.SYS"_qs, QByteArray(2000, '\x90'));
        writeFile(root + u"/MSDOS.SYS"_qs, dosKernel);
        writeFile(root + u"/COMMAND.COM"_qs, QByteArray(500, '\x90'));
    } else if (kind == u"win31"_qs) {
        // DOS with Windows 3.x on it: WIN.COM, but MSDOS.SYS is the DOS kernel.
        writeFile(root + u"/MSDOS.SYS"_qs, dosKernel);
        writeFile(root + u"/WINDOWS/WIN.COM"_qs, QByteArray(40, '\x90'));
    } else if (kind == u"nowincom"_qs) {
        writeFile(root + u"/MSDOS.SYS"_qs, win95MsdosSys);
        QDir().mkpath(root + u"/WINDOWS/SYSTEM"_qs);
    } else if (kind == u"windirout"_qs) {
        // WinDir climbing out of the disk, onto a folder that has WIN.COM.
        writeFile(root + u"/MSDOS.SYS"_qs, "[Paths]\r\nWinDir=C:\\..\\WINDOWS\r\n");
        writeFile(root + u"/../WINDOWS/WIN.COM"_qs, QByteArray(40, '\x90'));
    } else if (kind == u"windirlink"_qs) {
        writeFile(root + u"/MSDOS.SYS"_qs, win95MsdosSys);
        writeFile(root + u"/../elsewhere/WIN.COM"_qs, QByteArray(40, '\x90'));
        QFile::link(root + u"/../elsewhere"_qs, root + u"/WINDOWS"_qs);
    } else if (kind == u"fifo"_qs) {
        // Reading this would wait for a writer forever.
        QVERIFY(::mkfifo(QFile::encodeName(root + u"/MSDOS.SYS"_qs).constData(), 0600) == 0);
        writeFile(root + u"/WINDOWS/WIN.COM"_qs, QByteArray(40, '\x90'));
    } else {
        QVERIFY(kind == u"empty"_qs);
    }
}

// mountinfo's escapes for a path.
QByteArray escaped(const QString& path)
{
    QByteArray out;
    for (const char c : QFile::encodeName(path)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\')
            out += '\\' + QByteArray::number(int(c), 8).rightJustified(3, '0');
        else
            out += c;
    }
    return out;
}

struct Mount {
    QString point;
    QString fsType = u"vfat"_qs;
    QString device = u"8:17"_qs;
    QString fsRoot = u"/"_qs;
};

}  // namespace

Q_DECLARE_METATYPE(Mount)

namespace {

QString writeTable(const QString& path, const QList<Mount>& mounts)
{
    QByteArray text = "22 1 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
                      "23 1 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n";
    int id = 100;
    for (const Mount& m : mounts) {
        text += QByteArray::number(id++) + " 1 " + m.device.toLatin1() + ' ' + escaped(m.fsRoot) + ' '
                + escaped(m.point) + " rw,relatime shared:40 master:1 - " + m.fsType.toLatin1()
                + " /dev/sdx1 rw,fmask=0022\n";
    }
    writeFile(path, text);
    return path;
}

}  // namespace

class TestWinSearch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    // The search over a table of the test's own. Each row: the disks made (name
    // -> kind), the mounts listed, and which of them must be found.
    void search_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QStringList>("disks");  // "name=kind"
        QTest::addColumn<QList<Mount>>("mounts"); // points relative to the row's folder
        QTest::addColumn<QStringList>("found");

        using L = QList<Mount>;
        QTest::newRow("none mounted") << QStringList{} << L{} << QStringList{};
        QTest::newRow("none among local disks") << QStringList{u"a=empty"_qs, u"b=dos"_qs}
                                                << L{{u"a"_qs}, {u"b"_qs, u"ext4"_qs, u"8:2"_qs}} << QStringList{};
        QTest::newRow("one") << QStringList{u"a=empty"_qs, u"WIN95=win95"_qs}
                             << L{{u"a"_qs, u"ext4"_qs, u"8:1"_qs}, {u"WIN95"_qs}} << QStringList{u"WIN95"_qs};
        QTest::newRow("two") << QStringList{u"WIN95=win95"_qs, u"OLD=win95"_qs}
                             << L{{u"WIN95"_qs, u"vfat"_qs, u"8:17"_qs}, {u"OLD"_qs, u"vfat"_qs, u"8:33"_qs}}
                             << QStringList{u"WIN95"_qs, u"OLD"_qs};
        QTest::newRow("one disk mounted twice")
            << QStringList{u"WIN95=win95"_qs, u"again=win95"_qs}
            << L{{u"WIN95"_qs, u"vfat"_qs, u"8:17"_qs}, {u"again"_qs, u"vfat"_qs, u"8:17"_qs}}
            << QStringList{u"WIN95"_qs};
        QTest::newRow("two installations on one device, bound apart")
            << QStringList{u"one=win95"_qs, u"two=win95"_qs}
            << L{{u"one"_qs, u"ext4"_qs, u"8:1"_qs, u"/vm/one"_qs}, {u"two"_qs, u"ext4"_qs, u"8:1"_qs, u"/vm/two"_qs}}
            << QStringList{u"one"_qs, u"two"_qs};
        QTest::newRow("mounted over: only the top one is seen")
            << QStringList{u"card=win95"_qs}
            << L{{u"card"_qs, u"vfat"_qs, u"8:17"_qs}, {u"card"_qs, u"vfat"_qs, u"8:33"_qs}} << QStringList{u"card"_qs};
        QTest::newRow("DOS only") << QStringList{u"dos=dos"_qs} << L{{u"dos"_qs}} << QStringList{};
        QTest::newRow("DOS with Windows 3.x") << QStringList{u"w31=win31"_qs} << L{{u"w31"_qs}} << QStringList{};
        QTest::newRow("no WIN.COM in WinDir") << QStringList{u"w=nowincom"_qs} << L{{u"w"_qs}} << QStringList{};
        QTest::newRow("WinDir climbing out") << QStringList{u"sub/w=windirout"_qs} << L{{u"sub/w"_qs}}
                                             << QStringList{};
        QTest::newRow("WinDir through a link") << QStringList{u"sub/w=windirlink"_qs} << L{{u"sub/w"_qs}}
                                               << QStringList{};
        QTest::newRow("MSDOS.SYS a pipe") << QStringList{u"p=fifo"_qs} << L{{u"p"_qs}} << QStringList{};
        QTest::newRow("names in another case") << QStringList{u"lower=othercase"_qs} << L{{u"lower"_qs}}
                                               << QStringList{u"lower"_qs};
        QTest::newRow("mount path with a space and a backslash")
            << QStringList{u"My Disk\\1=win95"_qs} << L{{u"My Disk\\1"_qs}} << QStringList{u"My Disk\\1"_qs};
        QTest::newRow("tmpfs and bind mounts count")
            << QStringList{u"t=win95"_qs, u"b=win95"_qs}
            << L{{u"t"_qs, u"tmpfs"_qs, u"0:55"_qs}, {u"b"_qs, u"ext4"_qs, u"8:1"_qs, u"/home/me/win95"_qs}}
            << QStringList{u"t"_qs, u"b"_qs};
        QTest::newRow("fuseblk is a local disk")
            << QStringList{u"n=win95"_qs} << L{{u"n"_qs, u"fuseblk"_qs}} << QStringList{u"n"_qs};
        // Decided by type alone: these are never looked at, whatever they hold.
        QStringList pseudo;
        L pseudoMounts;
        int minor = 60;
        for (const char* type : {"proc", "sysfs", "cgroup2", "autofs", "nfs", "nfs4", "cifs", "fuse.sshfs",
                                 "fuse.gvfsd-fuse", "fuse", "9p"}) {
            const QString name = u"x-"_qs + QString::fromLatin1(type);
            pseudo.append(name + u"=win95"_qs);
            pseudoMounts.append({name, QString::fromLatin1(type), u"0:"_qs + QString::number(minor++)});
        }
        QTest::newRow("pseudo, network and FUSE file systems") << pseudo << pseudoMounts << QStringList{};
        // clang-format on
    }

    void search()
    {
        QFETCH(QStringList, disks);
        QFETCH(QList<Mount>, mounts);
        QFETCH(QStringList, found);

        const QString base = tmp_.path() + u"/"_qs + QString::fromLatin1(QTest::currentDataTag());
        for (const QString& d : disks) {
            const QStringList nameKind = d.split(u'=');
            makeDisk(base + u"/"_qs + nameKind.at(0), nameKind.at(1));
        }
        for (Mount& m : mounts)
            m.point = base + u"/"_qs + m.point;
        const QString table = writeTable(base + u"/mountinfo"_qs, mounts);

        QStringList expected;
        for (const QString& f : found)
            expected.append(base + u"/"_qs + f);
        QCOMPARE(findWindowsDisks(table), expected);
    }

    // mountinfo writes a space, tab, newline or backslash in a path as \ooo;
    // the search must look where the disk really is.
    void mountTableEscapes_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("path");
        QTest::newRow("a space") << QByteArray("/media/me/WIN\\04095") << u"/media/me/WIN 95"_qs;
        QTest::newRow("at the end") << QByteArray("/mnt/disk\\040") << u"/mnt/disk "_qs;
        QTest::newRow("tab, newline, backslash") << QByteArray("/mnt/a\\011b\\012c\\134d")
                                                 << u"/mnt/a\tb\nc\\d"_qs;
        QTest::newRow("a backslash before a digit") << QByteArray("/mnt/\\1341") << u"/mnt/\\1"_qs;
        QTest::newRow("plain") << QByteArray("/mnt/win95") << u"/mnt/win95"_qs;
        QTest::newRow("not octal") << QByteArray("/mnt/\\089") << u"/mnt/\\089"_qs;
        QTest::newRow("cut short") << QByteArray("/mnt/x\\04") << u"/mnt/x\\04"_qs;
        // clang-format on
    }

    void mountTableEscapes()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, path);
        const QString table = tmp_.path() + u"/escapes-"_qs + QString::fromLatin1(QTest::currentDataTag());
        writeFile(table, "100 1 8:17 " + field + ' ' + field + " rw,relatime shared:40 - vfat /dev/sdx1 rw\n");
        const QList<MountEntry> entries = readMountTable(table);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().mountPoint, path);
        QCOMPARE(entries.first().fsRoot, path);
        QCOMPARE(entries.first().id, 100);
        QCOMPARE(entries.first().device, quint64(makedev(8, 17)));
    }

    void unreadableTable()
    {
        QCOMPARE(findWindowsDisks(tmp_.path() + u"/no-such-table"_qs), QStringList{});
        QVERIFY(readMountTable(tmp_.path()).isEmpty());  // a folder
    }

    // The drive map: a dosdevices c: always wins, the argument wins over it and
    // stops the search; the disks found take the letters left, from c: on.
    void driveMap_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("cEntry");    // "" none, else the link's target
        QTest::addColumn<bool>("argument");
        QTest::addColumn<QStringList>("found"); // the candidates mounted
        QTest::addColumn<QString>("cRoot");     // "" for no c:
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("why");           // of resolving c: when there is none

        const int dosdevices = int(DosDrive::Origin::Dosdevices);
        const int arg = int(DosDrive::Origin::Argument);
        const int foundHere = int(DosDrive::Origin::Found);
        QTest::newRow("found") << QString() << false << QStringList{u"WIN95"_qs} << u"WIN95"_qs << foundHere << 0;
        QTest::newRow("dosdevices wins") << u"drive_c"_qs << false << QStringList{u"WIN95"_qs} << u"drive_c"_qs
                                         << dosdevices << 0;
        QTest::newRow("dangling dosdevices wins") << u"gone"_qs << false << QStringList{u"WIN95"_qs} << u"gone"_qs
                                                  << dosdevices << 0;
        QTest::newRow("argument wins") << u"drive_c"_qs << true << QStringList{u"WIN95"_qs} << u"arg"_qs << arg << 0;
        QTest::newRow("none found") << QString() << false << QStringList{} << QString() << 0
                                    << int(Why::NoWindowsDisk);
        // Each gets a letter, in the order of their mount points.
        QTest::newRow("several found") << QString() << false << QStringList{u"WIN95"_qs, u"OLD"_qs} << u"OLD"_qs
                                       << foundHere << 0;
        // clang-format on
    }

    void driveMap()
    {
        QFETCH(QString, cEntry);
        QFETCH(bool, argument);
        QFETCH(QStringList, found);
        QFETCH(QString, cRoot);
        QFETCH(int, origin);
        QFETCH(int, why);

        const QString base = tmp_.path() + u"/map-"_qs + QString::fromLatin1(QTest::currentDataTag());
        QDir().mkpath(base + u"/prefix/dosdevices"_qs);
        makeDisk(base + u"/drive_c"_qs, u"empty"_qs);
        makeDisk(base + u"/arg"_qs, u"empty"_qs);
        makeDisk(base + u"/d"_qs, u"empty"_qs);
        QFile::link(base + u"/d"_qs, base + u"/prefix/dosdevices/d:"_qs);
        if (!cEntry.isEmpty())
            QFile::link(base + u"/"_qs + cEntry, base + u"/prefix/dosdevices/c:"_qs);
        QList<Mount> mounts;
        int minor = 17;
        for (const QString& f : found) {
            makeDisk(base + u"/"_qs + f, u"win95"_qs);
            mounts.append({base + u"/"_qs + f, u"vfat"_qs, u"8:"_qs + QString::number(minor++)});
        }
        const QString table = writeTable(base + u"/mountinfo"_qs, mounts);

        const DosFileServices fs(base + u"/prefix"_qs, argument ? base + u"/arg"_qs : QString(), table);
        QVERIFY(fs.drive(u'd'));  // the other letters come from the prefix as usual
        const DosDrive* c = fs.drive(u'c');
        if (cRoot.isEmpty()) {
            QVERIFY(!c);
            const Result<QString> r = fs.resolve(u"c:\\logo.sys"_qs);
            QCOMPARE(r.err.number, errnum::DeviceUnavailable);
            QCOMPARE(int(r.err.why), why);
            QCOMPARE(r.err.details, QStringList{base + u"/prefix/dosdevices/c:"_qs});
            QCOMPARE(fs.resolve(u"e:\\x"_qs).err.why, Why::None);  // other letters as before
        } else {
            QVERIFY(c);
            QCOMPARE(c->root, base + u"/"_qs + cRoot);
            QCOMPARE(int(c->origin), origin);
            if (origin == int(DosDrive::Origin::Found)) {
                QVERIFY(c->ready);
                QCOMPARE(fs.resolve(u"c:\\windows\\win.com"_qs).value, base + u"/"_qs + cRoot + u"/WINDOWS/WIN.COM"_qs);
            }
        }
        // Every disk found is a drive of its own, after the prefix's letters;
        // none when the argument names the disk.
        QStringList foundRoots;
        for (const DosDrive& d : fs.drives())
            if (d.origin == DosDrive::Origin::Found)
                foundRoots.append(QString(d.letter) + u":"_qs + d.root.mid(base.size() + 1));
        QStringList expected;
        if (!argument) {
            QStringList sorted = found;
            sorted.sort();
            QString letters = cEntry.isEmpty() ? u"ce"_qs : u"ef"_qs;  // d: is the prefix's
            for (qsizetype i = 0; i < sorted.size(); ++i)
                expected.append(QString(letters.at(i)) + u":"_qs + sorted.at(i));
        }
        QCOMPARE(foundRoots, expected);
        // Without a table to read, nothing is searched.
        if (cEntry.isEmpty() && !argument) {
            const DosFileServices plain(base + u"/prefix"_qs);
            QVERIFY(!plain.drive(u'c'));
            QCOMPARE(plain.resolve(u"c:\\logo.sys"_qs).err.why, Why::None);
        }
    }

    // What the drive list and the error box say, in both languages.
    void words()
    {
        SharedState state;
        DosDrive found;
        found.letter = u'c';
        found.root = u"/media/me/WIN95"_qs;
        found.ready = true;
        found.origin = DosDrive::Origin::Found;
        DosDrive plain = found;
        plain.origin = DosDrive::Origin::Dosdevices;

        const Err none = Err::because(errnum::DeviceUnavailable, Why::NoWindowsDisk,
                                      {u"/home/me/.wine/dosdevices/c:"_qs});
        DosDrive image = found;
        image.letter = u'd';
        image.kind = DosDrive::Kind::Image;
        image.root = u"/home/me/VirtualBox VMs/Win95/Win95.vdi"_qs;
        for (const QString& lang : {u"eng"_qs, u"slov"_qs}) {
            state.lang = lang;
            const bool en = lang == u"eng"_qs;
            QCOMPARE(driveText(state, found), en ? u"c: [/media/me/WIN95, Windows 95 disk found]"_qs
                                                 : u"c: [/media/me/WIN95, nájdený disk Windows 95]"_qs);
            QCOMPARE(driveText(state, plain), u"c: [/media/me/WIN95]"_qs);

            const QString n = reasonText(state, none);
            QVERIFY2(n.contains(en ? u"no Windows 95 disk was found, neither mounted"_qs
                                   : u"nenašiel sa žiadny disk Windows 95"_qs),
                     qPrintable(n));
            QVERIFY2(n.contains(u"morvanta "_qs) && n.contains(u"/home/me/.wine/dosdevices/c:"_qs), qPrintable(n));

            QCOMPARE(driveText(state, image), en ? u"d: [Win95.vdi, Windows 95 disk found]"_qs
                                                 : u"d: [Win95.vdi, nájdený disk Windows 95]"_qs);
        }
    }

    // The real table, with a real mount: a tmpfs whose path has a space, mounted
    // with strict access times so that any read the search made would show.
    void realMount()
    {
        // A mount namespace of this test's own keeps the mount from everyone else.
        if (::unshare(CLONE_NEWNS) != 0)
            QSKIP(qPrintable(u"no mount namespace of its own here: "_qs + QString::fromLocal8Bit(strerror(errno))));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP("mounts cannot be made private here");
        const QString point = tmp_.path() + u"/real mount/WIN 95"_qs;
        QDir().mkpath(point);
        const QByteArray where = QFile::encodeName(point);
        if (::mount("tmpfs", where.constData(), "tmpfs", MS_STRICTATIME, "size=1m") != 0)
            QSKIP(qPrintable(u"mounting is not permitted here: "_qs + QString::fromLocal8Bit(strerror(errno))));
        makeDisk(point, u"win95"_qs);

        // Old access times on everything the search reads.
        const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
        for (const QString& p : {point + u"/MSDOS.SYS"_qs, point + u"/WINDOWS"_qs, point + u"/WINDOWS/WIN.COM"_qs})
            QVERIFY(::utimes(QFile::encodeName(p).constData(), old) == 0);
        QVERIFY(::utimes(where.constData(), old) == 0);

        const QStringList found = findWindowsDisks();
        const QStringList atimes = [&] {
            QStringList t;
            for (const QString& p : {point, point + u"/MSDOS.SYS"_qs, point + u"/WINDOWS"_qs}) {
                struct stat st;
                t.append(::stat(QFile::encodeName(p).constData(), &st) == 0 ? QString::number(st.st_atime) : u"?"_qs);
            }
            return t;
        }();
        ::umount2(where.constData(), MNT_DETACH);

        QVERIFY2(found.contains(point), qPrintable(found.join(u", "_qs)));
        QCOMPARE(atimes, QStringList(3, u"1000000000"_qs));
    }

    // The one reader of MSDOS.SYS keys, as [Paths] is read here and Logo= for
    // the preview: the two readings differ only in headers with more on their
    // line and in "; comments" after a value.
    void msdosSysKeys_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("lenient");
        QTest::addColumn<QByteArray>("value");  // null: no such key
        const QByteArray none;
        QTest::newRow("a comment in a strict value") << "Paths"_qba << "WinDir"_qba << false << "C:\\W ; at home"_qba;
        QTest::newRow("and not of a lenient one") << "Paths"_qba << "WinDir"_qba << true << "C:\\W"_qba;
        QTest::newRow("names in any case") << "paths"_qba << "WINDIR"_qba << false << "C:\\W ; at home"_qba;
        QTest::newRow("a key commented out") << "Paths"_qba << "WinBootDir"_qba << false << none;
        QTest::newRow("a section in two parts") << "Paths"_qba << "UninstallDir"_qba << false << "C:\\"_qba;
        QTest::newRow("header with more on its line; the first Logo=") << "Options"_qba << "Logo"_qba << true << "0"_qba;
        QTest::newRow("the same header, strict") << "Options"_qba << "Logo"_qba << false << none;
        QTest::newRow("a line without '='") << "Options"_qba << "BootGUI"_qba << true << none;
        QTest::newRow("a key of another section") << "Options"_qba << "WinDir"_qba << true << none;
        // clang-format on
    }

    void msdosSysKeys()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(bool, lenient);
        QFETCH(QByteArray, value);
        const QByteArray text = "[Paths]\r\nWinDir=C:\\W ; at home\r\n;WinBootDir=C:\\\r\n"
                                "[ Options ] ; what starts\r\nLogo=0 ; none\r\nLogo=1\r\nBootGUI\r\n"
                                "[paths]\nUninstallDir=C:\\\n";
        const std::optional<QByteArray> got = msdosSysValue(
            text, section, key, lenient ? MsdosSysReading::Lenient : MsdosSysReading::Strict);
        QCOMPARE(got.has_value(), !value.isNull());
        if (got)
            QCOMPARE(*got, value);
    }

private:
    QTemporaryDir tmp_;
};

QTEST_GUILESS_MAIN(TestWinSearch)
#include "tst_winsearch.moc"
