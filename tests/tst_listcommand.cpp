// morvanta --list: which logos a disk holds now, on a folder, a raw image and
// a qcow2 image, in both languages; every Windows disk of the drive map when
// no disk is given; and a disk that cannot be read. Listing never writes.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "images.h"
#include "logobmp.h"
#include "program.h"

namespace {

// MSDOS.SYS text with CRLF line ends whose [Paths] WinDir names C:\WIN95; the expected listings
// look for LOGOW.SYS and LOGOS.SYS in WIN95 because of it, while LOGO.SYS stays at the root.
const QByteArray msdosSys = "[Paths]\r\nWinDir=C:\\WIN95\r\n[Options]\r\nLogo=1\r\n";

// Makes the parent folders first, then truncates. A failed QVERIFY or QCOMPARE here returns only
// from this helper, so the test is marked failed but the caller goes on to its next step.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What QEMU's road needs here; empty when all of it is there.
QString qemuMissing()
{
    // Tools are checked in this order and the first one missing is returned, so a skip message
    // names one thing even when several are absent.
    for (const QString& tool : {u"qemu-storage-daemon"_qs, u"qemu-img"_qs, u"fusermount3"_qs})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool;
    // /dev/fuse is opened read-write, not just tested for existence, so a device present but not
    // usable by this user also counts as missing; the descriptor is closed at once.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return u"/dev/fuse"_qs;
    ::close(fd);
    return {};
}

// The three forms a disk is given in; the data rows carry it as an int because that is the column
// type.
enum class Kind { Folder, Raw, Qcow2 };

// A Windows 95 disk whose Windows folder is C:\WIN95, holding `files`
// (name below the root, bytes). Returns the path to give, or empty.
QString makeWindowsDisk(const QString& dir, const QString& name, Kind kind, const QMap<QString, QByteArray>& files)
{
    // For Folder this is the folder itself; for the images it is the file handed to morvanta.
    const QString path = dir + u'/' + name;
    if (kind == Kind::Folder) {
        // Names are reused across rows and passes (oneDisk builds WIN95 twice), so a previous
        // build is wiped; without it, logos from an earlier pass would still be there when the
        // test expects none.
        QDir(path).removeRecursively();
        writeFile(path + u"/MSDOS.SYS"_qs, msdosSys);
        QDir().mkpath(path + u"/WIN95"_qs);
        // Keys are paths below the root with '/' separators, such as "WIN95/LOGOS.SYS"; writeFile
        // creates the folders they need.
        for (auto it = files.begin(); it != files.end(); ++it)
            writeFile(path + u'/' + it.key(), it.value());
        return path;
    }
    // A qcow2 disk is first built as a raw file beside it, with ".raw" appended, and converted at
    // the end.
    const QString raw = kind == Kind::Raw ? path : path + u".raw"_qs;
    // A result of zero or less counts as failure; otherwise the offset is passed, together with
    // the raw path, to every later images call on this disk.
    const qint64 offset = images::makeDisk(raw);
    // Every failure returns an empty path, which each caller checks with QVERIFY. MSDOS.SYS is
    // written at the root and the WIN95 folder made with mtools' mmd before the caller's files, so
    // "WIN95/…" keys have their folder.
    if (offset <= 0 || !images::put(raw, offset, u"::/MSDOS.SYS"_qs, msdosSys)
        || !images::ok(u"mmd"_qs, {u"-i"_qs, images::at(raw, offset), u"::/WIN95"_qs}))
        return {};
    for (auto it = files.begin(); it != files.end(); ++it)
        if (!images::put(raw, offset, u"::/"_qs + it.key(), it.value()))
            return {};
    if (kind == Kind::Raw)
        return path;
    // An earlier qcow2 of the same name is deleted so the conversion writes a new file. The raw
    // file is removed whether or not the conversion worked, and the path is returned only on
    // success.
    QFile::remove(path);
    const bool converted = images::ok(u"qemu-img"_qs,
                                      {u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, u"qcow2"_qs, raw, path});
    QFile::remove(raw);
    return converted ? path : QString();
}

}  // namespace

// Each slot builds its disks, prefixes and homes below one temporary folder, runs the built
// program as a separate process and checks its standard output, standard error and exit status.
class TestListCommand : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // Set once in initTestCase; every path the tests create lives below it.
    QString dir_;
    // Built once per test object. The expected lines show how morvanta reports each: moving_ as
    // ready with 20 moving colours, trueColour_ as refused for 24 bits a pixel, small_ as refused
    // for 320 × 200.
    const QByteArray moving_ = makeBmp({.important = 236});
    const QByteArray trueColour_ = makeBmp({.bits = 24});
    const QByteArray small_ = makeBmp({.width = 320, .height = 200});

    // Points WINEPREFIX at a folder that is never created, so no real Wine drive map is read
    // unless a test passes its own. XDG_RUNTIME_DIR goes to the run folder made in initTestCase.
    // Callers' entries come after these, and everyWindowsDisk and failures pass a second
    // WINEPREFIX that they expect to be the one used.
    ProgramRun morvanta(const QStringList& args, const QStringList& env = {}) const
    {
        return runClean(
            QStringList{QStringLiteral(MORVANTA_BIN)} + args,
            QStringList{u"WINEPREFIX="_qs + dir_ + u"/noprefix"_qs, u"XDG_RUNTIME_DIR="_qs + dir_ + u"/run"_qs} + env,
            dir_);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        dir_ = tmp_.path();
        // Made before any run because every run points XDG_RUNTIME_DIR at it.
        QVERIFY(QDir().mkpath(dir_ + u"/run"_qs));
    }

    // The three logos of one disk, none and then some, each with what --check
    // says of it; the disk is left as it was.
    void oneDisk_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("none");
        QTest::addColumn<QStringList>("some");

        // What an empty disk lists: the root LOGO.SYS, then LOGOW.SYS and LOGOS.SYS in the folder
        // MSDOS.SYS names.
        const QStringList english{u"C:\\LOGO.SYS: none (Windows shows its own)"_qs,
                                  u"C:\\WIN95\\LOGOW.SYS: none (Windows shows its own)"_qs,
                                  u"C:\\WIN95\\LOGOS.SYS: none (Windows shows its own)"_qs};
        // LOGOW.SYS stays "none" here because the disk built with logos holds only LOGO.SYS and
        // WIN95/LOGOS.SYS.
        const QStringList englishSome{
            u"C:\\LOGO.SYS: 129078 bytes, ready, 20 moving colours"_qs,
            u"C:\\WIN95\\LOGOW.SYS: none (Windows shows its own)"_qs,
            u"C:\\WIN95\\LOGOS.SYS: 384054 bytes, Windows 95 will show its own logo instead: 24 bits a pixel."_qs};
        const QStringList slovak{u"C:\\LOGO.SYS: žiadne (Windows ukáže svoje)"_qs,
                                 u"C:\\WIN95\\LOGOW.SYS: žiadne (Windows ukáže svoje)"_qs,
                                 u"C:\\WIN95\\LOGOS.SYS: žiadne (Windows ukáže svoje)"_qs};
        const QStringList slovakSome{
            u"C:\\LOGO.SYS: 129078 bajtov, pripravené, 20 pohyblivých farieb"_qs,
            u"C:\\WIN95\\LOGOW.SYS: žiadne (Windows ukáže svoje)"_qs,
            u"C:\\WIN95\\LOGOS.SYS: 384054 bajtov, Windows 95 namiesto neho ukáže svoje logo: 24 bitov na bod."_qs};

        // Three kinds times two locales give six rows, named like "qcow2 image, Slovak".
        const std::pair<const char*, Kind> kinds[]{
            {"folder", Kind::Folder}, {"raw image", Kind::Raw}, {"qcow2 image", Kind::Qcow2}};
        for (const auto& [name, kind] : kinds) {
            // The "C" locale is the English one; the Slovak rows need sk_SK.UTF-8 to be available
            // for the translated text to appear.
            QTest::addRow("%s, English", name) << int(kind) << u"C"_qs << english << englishSome;
            QTest::addRow("%s, Slovak", name) << int(kind) << u"sk_SK.UTF-8"_qs << slovak << slovakSome;
        }
    }
    void oneDisk()
    {
        QFETCH(int, kind);
        QFETCH(QString, locale);
        QFETCH(QStringList, none);
        QFETCH(QStringList, some);
        const Kind k = Kind(kind);
        // qemuMissing is called again for the message, so it runs its checks twice when skipping.
        if (k == Kind::Qcow2 && !qemuMissing().isEmpty())
            QSKIP(qPrintable(u"the qcow2 road needs %1, which is missing here (./test installs qemu-system-common "
                             "and fuse3)"_qs.arg(qemuMissing())));
        const QString name = k == Kind::Folder ? u"WIN95"_qs : k == Kind::Raw ? u"win95.img"_qs : u"win95.qcow2"_qs;

        // The empty disk is listed first, then the disk is rebuilt with logos under the same name
        // and listed again.
        for (const bool withLogos : {false, true}) {
            QMap<QString, QByteArray> files;
            if (withLogos)
                files = {{u"LOGO.SYS"_qs, moving_}, {u"WIN95/LOGOS.SYS"_qs, trueColour_}};
            const QString disk = makeWindowsDisk(dir_, name, k, files);
            QVERIFY(!disk.isEmpty());
            // Images are copied byte for byte before the run; folders are not compared.
            const QByteArray before = k == Kind::Folder ? QByteArray() : images::bytesOf(disk);
            const ProgramRun r = morvanta({u"--list"_qs, disk}, {u"LANG="_qs + locale});
            // Standard error is compared before the status so that a failing run shows its
            // message.
            QCOMPARE(QString::fromUtf8(r.err), QString());
            QCOMPARE(r.status, 0);
            // Every line, the last one included, ends with a newline.
            QCOMPARE(QString::fromUtf8(r.out), (withLogos ? some : none).join(u'\n') + u'\n');
            // Proves that listing, even through the qcow2 route, leaves the image file exactly as
            // it was.
            if (k != Kind::Folder)
                QVERIFY(images::bytesOf(disk) == before);
        }
    }

    // Without a disk: every drive from c: to y: that holds Windows, under its
    // name, each logo on that drive's letter; drives without Windows, and a
    // link to nothing, are passed over.
    void everyWindowsDisk()
    {
        const QString prefix = dir_ + u"/prefix"_qs;
        const QString devices = prefix + u"/dosdevices"_qs;
        // The prefix is rebuilt so no drive link from an earlier run is left in dosdevices.
        QDir(prefix).removeRecursively();
        QVERIFY(QDir().mkpath(devices));
        const QString folder = makeWindowsDisk(dir_, u"DRIVEC"_qs, Kind::Folder, {{u"WIN95/LOGOW.SYS"_qs, small_}});
        const QString image = makeWindowsDisk(dir_, u"second.img"_qs, Kind::Raw, {{u"LOGO.SYS"_qs, moving_}});
        QVERIFY(!image.isEmpty());
        // PLAIN has a WINDOWS folder but neither IO.SYS nor MSDOS.SYS, and the expected output
        // leaves e: out.
        QVERIFY(QDir().mkpath(dir_ + u"/PLAIN/WINDOWS"_qs));
        // IO.SYS beside WINDOWS\WIN.COM: a Windows disk whose MSDOS.SYS names no folder.
        writeFile(dir_ + u"/BINARY/IO.SYS"_qs, "io");
        // Nine zero bytes: an MSDOS.SYS with no folder named, so G: falls back to WINDOWS in the
        // expected lines, found through WIN.COM.
        writeFile(dir_ + u"/BINARY/MSDOS.SYS"_qs, QByteArray(9, '\0'));
        writeFile(dir_ + u"/BINARY/WINDOWS/WIN.COM"_qs, "win");
        // c: to g: cover a Windows folder, a raw image, a folder without Windows, a link to
        // nothing and the IO.SYS disk; only c:, d: and g: appear in the expected output.
        QVERIFY(QFile::link(folder, devices + u"/c:"_qs));
        QVERIFY(QFile::link(image, devices + u"/d:"_qs));
        QVERIFY(QFile::link(dir_ + u"/PLAIN"_qs, devices + u"/e:"_qs));
        QVERIFY(QFile::link(dir_ + u"/gone"_qs, devices + u"/f:"_qs));
        QVERIFY(QFile::link(dir_ + u"/BINARY"_qs, devices + u"/g:"_qs));
        // Z: is the host's root, never a disk of its own here.
        QVERIFY(QFile::link(folder, devices + u"/z:"_qs));

        // Folders are named by their canonical path and the image by its file name; %1 and %2 are
        // filled by the arg call below.
        const QString expected = u"c: [%1]\n"
                                 "  C:\\LOGO.SYS: none (Windows shows its own)\n"
                                 "  C:\\WIN95\\LOGOW.SYS: 65078 bytes, Windows 95 will show its own logo instead: "
                                 "320 × 200.\n"
                                 "  C:\\WIN95\\LOGOS.SYS: none (Windows shows its own)\n"
                                 "d: [second.img]\n"
                                 "  D:\\LOGO.SYS: 129078 bytes, ready, 20 moving colours\n"
                                 "  D:\\WIN95\\LOGOW.SYS: none (Windows shows its own)\n"
                                 "  D:\\WIN95\\LOGOS.SYS: none (Windows shows its own)\n"
                                 "g: [%2]\n"
                                 "  G:\\LOGO.SYS: none (Windows shows its own)\n"
                                 "  G:\\WINDOWS\\LOGOW.SYS: none (Windows shows its own)\n"
                                 "  G:\\WINDOWS\\LOGOS.SYS: none (Windows shows its own)\n"_qs.arg(
                                     QFileInfo(folder).canonicalFilePath(),
                                     QFileInfo(dir_ + u"/BINARY"_qs).canonicalFilePath());
        // The second WINEPREFIX points the run at this prefix rather than the empty one morvanta()
        // sets.
        ProgramRun r = morvanta({u"--list"_qs}, {u"WINEPREFIX="_qs + prefix});
        QCOMPARE(QString::fromUtf8(r.err), QString());
        QCOMPARE(r.status, 0);
        QCOMPARE(QString::fromUtf8(r.out), expected);

        // A disk that cannot be read is told and makes the status 1; the rest are still listed.
        QByteArray noFat(1 << 20, '\0');
        noFat[510] = char(0x55);
        noFat[511] = char(0xaa);
        writeFile(dir_ + u"/broken.img"_qs, noFat);
        // h: is linked only after the first run, so that run's exact output does not include it.
        QVERIFY(QFile::link(dir_ + u"/broken.img"_qs, devices + u"/h:"_qs));
        // LC_ALL is used here, where other runs set LANG; it takes precedence over LANG for the
        // locale.
        r = morvanta({u"--list"_qs}, {u"WINEPREFIX="_qs + prefix, u"LC_ALL=sk_SK.UTF-8"_qs});
        QCOMPARE(r.status, 1);
        QCOMPARE(QString::fromUtf8(r.err),
                 u"morvanta: Disk h: [broken.img] sa nepodarilo prečítať. Chyba 71: Disk nie je pripravený "
                 "(nenašiel sa súborový systém FAT)\n"_qs);
        // Only the start and the g: entry are checked: the unreadable h: must not stop the other
        // drives from being listed.
        QVERIFY(QString::fromUtf8(r.out).startsWith(u"c: ["_qs));
        QVERIFY(QString::fromUtf8(r.out).contains(u"\ng: ["_qs));
    }

    // Disks found in virtual machines are listed under their machines, as the
    // emulators' records name them (86Box's machine folder, PCem's
    // configuration), wherever the record puts the disk; a disk no record
    // names keeps its file name.
    void machinesByName()
    {
        const QString home = dir_ + u"/home-machines"_qs;
        // Started afresh so no machine or disk from an earlier run is found.
        QDir(home).removeRecursively();
        const QString data = home + u"/.local/share"_qs;
        const QString box = data + u"/86Box/Virtual Machines/Office 486"_qs;
        QVERIFY(QDir().mkpath(box));
        QVERIFY(QDir().mkpath(home + u"/disks"_qs));
        QVERIFY(QDir().mkpath(home + u"/VirtualBox VMs/Loose"_qs));
        // The 86Box record names this disk by a path relative to its machine folder, in 86box.cfg
        // below.
        QVERIFY(!makeWindowsDisk(box, u"win95.img"_qs, Kind::Raw, {}).isEmpty());
        // The PCem disk lies outside any machine folder; its record gives the full path, and
        // QFile::encodeName turns it into the file-system bytes.
        const QString pcem = makeWindowsDisk(home + u"/disks"_qs, u"pcem95.hdd"_qs, Kind::Raw, {});
        QVERIFY(!pcem.isEmpty());
        // No record names this image, so it is expected under its file name alone.
        QVERIFY(!makeWindowsDisk(home + u"/VirtualBox VMs/Loose"_qs, u"loose.img"_qs, Kind::Raw, {}).isEmpty());
        writeFile(box + u"/86box.cfg"_qs, "[Machine]\nmachine = ami486\n\n[Hard disks]\n"
                                          "hdd_01_parameters = 63, 16, 65, 0, ide\nhdd_01_fn = win95.img\n");
        // The PCem configuration's file name, without .cfg, is the machine name expected in the
        // listing.
        writeFile(home + u"/.pcem/configs/Pentium 133.cfg"_qs,
                  "model = p55t2p4\nhdc_sectors = 63\nhdc_fn = " + QFile::encodeName(pcem) + "\n");

        const QString none = u"none (Windows shows its own)"_qs;
        QString expected;
        // The expected order is c: 86Box, d: the loose image, e: PCem, each with the three empty
        // logos under its own capital letter.
        for (const auto& [letter, name] : {std::pair{u'c', u"Office 486 (86Box): win95.img"_qs},
                                           std::pair{u'd', u"loose.img"_qs},
                                           std::pair{u'e', u"Pentium 133 (PCem): pcem95.hdd"_qs}}) {
            const QChar upper = QChar(letter).toUpper();
            expected += u"%1: [%2]\n  %3:\\LOGO.SYS: %4\n  %3:\\WIN95\\LOGOW.SYS: %4\n  %3:\\WIN95\\LOGOS.SYS: %4\n"_qs.arg(
                QChar(letter), name, upper, none);
        }
        // No WINEPREFIX is given here, so the empty prefix from morvanta() applies and only the
        // machines' disks can be found.
        const ProgramRun r = morvanta({u"--list"_qs}, {u"HOME="_qs + home, u"XDG_DATA_HOME="_qs + data,
                                                       u"XDG_CONFIG_HOME="_qs + home + u"/.config"_qs});
        QCOMPARE(QString::fromUtf8(r.err), QString());
        QCOMPARE(QString::fromUtf8(r.out), expected);
        QCOMPARE(r.status, 0);
    }

    // The demo (./run with neither an argument nor a prefix of the user's)
    // turns the search off: the window then looks at no disk of the user's
    // virtual machines. strace shows what the running window opens; the same
    // run with the search on is the control that the look would be seen.
    void demoLooksAtNoRealDisk()
    {
        if (QStandardPaths::findExecutable(u"strace"_qs).isEmpty())
            QSKIP("strace is not installed");
        const QString home = dir_ + u"/home-demo"_qs;
        QDir(home).removeRecursively();
        QVERIFY(QDir().mkpath(home + u"/VirtualBox VMs/Win95"_qs));
        // An image the search would find when it is on.
        QVERIFY(!makeWindowsDisk(home + u"/VirtualBox VMs/Win95"_qs, u"win95.img"_qs, Kind::Raw, {}).isEmpty());
        const QString prefix = dir_ + u"/demo-prefix"_qs;
        QVERIFY(QDir().mkpath(prefix + u"/dosdevices"_qs));
        QVERIFY(QDir().mkpath(prefix + u"/drive_c/WINDOWS"_qs));
        // A relative link, like the ones Wine makes; its result is not checked.
        QFile::link(u"../drive_c"_qs, prefix + u"/dosdevices/c:"_qs);
        // Runs the window for six seconds under strace with -f, so threads and child processes are
        // followed, recording opens and stats, and returns the trace or an empty array if none was
        // written.
        const auto opened = [&](bool searchOff) {
            const QString trace = dir_ + (searchOff ? u"/demo-off.trace"_qs : u"/demo-on.trace"_qs);
            QStringList env{u"HOME="_qs + home, u"XDG_DATA_HOME="_qs + home + u"/.local/share"_qs,
                            u"XDG_CONFIG_HOME="_qs + home + u"/.config"_qs, u"WINEPREFIX="_qs + prefix,
                            u"QT_QPA_PLATFORM=offscreen"_qs, u"XDG_RUNTIME_DIR="_qs + dir_ + u"/run"_qs};
            // Turns the search off the way the demo does.
            if (searchOff)
                env << u"MORVANTA_SEARCH=off"_qs;
            // The window stays up; the search begins a moment after it shows.
            runClean({u"strace"_qs, u"-f"_qs, u"-e"_qs, u"trace=openat,open,newfstatat,stat"_qs, u"-o"_qs, trace,
                      u"timeout"_qs, u"6"_qs, QStringLiteral(MORVANTA_BIN)},
                     env, dir_, 30000);
            QFile f(trace);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // The trace must not be empty, so the missing path below is a real absence and not a run
        // that never happened.
        const QByteArray off = opened(true);
        QVERIFY(!off.isEmpty());
        QVERIFY2(!off.contains("VirtualBox VMs"), "the demo looked into the user's virtual machines");
        // The control: with the search on, the same setup does open the image, so the check above
        // could have failed.
        QVERIFY2(opened(false).contains("VirtualBox VMs/Win95/win95.img"),
                 "with the search on, the window should have looked at the image");
    }

    // Each logo is named as the disk has it, in capitals where there is none;
    // the Windows folder as MSDOS.SYS names it.
    void namesAsTheDiskHasThem()
    {
        // The logos are written in mixed case, while MSDOS.SYS names the folder as WIN95 in
        // capitals.
        const QString disk = makeWindowsDisk(dir_, u"MIXED"_qs, Kind::Folder,
                                             {{u"Logo.Sys"_qs, moving_}, {u"WIN95/logos.sys"_qs, small_}});
        const ProgramRun r = morvanta({u"--list"_qs, disk});
        QCOMPARE(QString::fromUtf8(r.err), QString());
        QCOMPARE(r.status, 0);
        // The missing LOGOW.SYS is listed in capitals; the two present logos keep the case they
        // have on the disk.
        QCOMPARE(QString::fromUtf8(r.out),
                 u"C:\\Logo.Sys: 129078 bytes, ready, 20 moving colours\n"
                 "C:\\WIN95\\LOGOW.SYS: none (Windows shows its own)\n"
                 "C:\\WIN95\\logos.sys: 65078 bytes, Windows 95 will show its own logo instead: 320 × 200.\n"_qs);
    }

    // The search for images in an emulator's folder full of other files (PCem
    // keeps its ROMs in ~/.pcem/roms) asks the folder's own record of each
    // entry's type and tests the name before anything is looked up: no file
    // that is not named like an image is stat'ed, and the image there is found.
    void searchLooksUpOnlyImageNames()
    {
        if (QStandardPaths::findExecutable(u"strace"_qs).isEmpty())
            QSKIP("needs strace (./test installs it)");
        const QString home = dir_ + u"/home-roms"_qs;
        const QString roms = home + u"/.pcem/roms"_qs;
        QDir(home).removeRecursively();
        QVERIFY(QDir().mkpath(roms));
        // 2000 ROM files named rom0000.bin to rom1999.bin; each starts with "rom", which is what
        // the count below looks for.
        for (int i = 0; i < 2000; ++i)
            writeFile(roms + u"/rom%1.bin"_qs.arg(i, 4, 10, QLatin1Char('0')), "r");
        QVERIFY(!makeWindowsDisk(roms, u"win95.img"_qs, Kind::Raw, {}).isEmpty());
        {
            // If any entry apart from the dot entries reports DT_UNKNOWN, the program would have
            // to stat every entry to learn its type, so the zero-stat check cannot hold and the
            // test is skipped.
            DIR* d = ::opendir(QFile::encodeName(roms).constData());
            QVERIFY(d);
            bool typed = true;
            while (const dirent* e = ::readdir(d))
                typed = typed && (e->d_name[0] == '.' || e->d_type != DT_UNKNOWN);
            ::closedir(d);
            if (!typed)
                QSKIP("this file system keeps no entry types, so every entry is stat'ed");
        }
        const QString trace = dir_ + u"/roms.trace"_qs;
        // runClean is called directly, not through morvanta(), so the program can be wrapped in
        // strace; -qq keeps strace's own messages out, and only the stat family of calls is
        // traced.
        const ProgramRun r = runClean(
            {u"strace"_qs, u"-f"_qs, u"-qq"_qs, u"-o"_qs, trace, u"-e"_qs, u"trace=stat,lstat,newfstatat,statx"_qs,
             QStringLiteral(MORVANTA_BIN), u"--list"_qs},
            {u"HOME="_qs + home, u"XDG_DATA_HOME="_qs + home + u"/.local/share"_qs,
             u"XDG_CONFIG_HOME="_qs + home + u"/.config"_qs, u"WINEPREFIX="_qs + dir_ + u"/noprefix"_qs,
             u"XDG_RUNTIME_DIR="_qs + dir_ + u"/run"_qs},
            dir_);
        QCOMPARE(r.status, 0);
        // The image must be found and listed under its file name; the output is shown if it is
        // not.
        QVERIFY2(r.out.contains("[win95.img]\n"), r.out.constData());
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray calls = f.readAll();
        // strace prints path arguments in quotes, so this matches a lookup of win95.img by its
        // bare name, relative to an open folder.
        QVERIFY2(calls.contains("\"win95.img\""), "the image was not looked up");
        // Counts quoted paths that begin with "rom", the same relative form the image was looked
        // up in; any stat of a ROM file by that name adds one.
        const qsizetype looked = calls.count("\"rom");
        QVERIFY2(looked == 0, qPrintable(u"%1 stat calls on the ROMs"_qs.arg(looked)));
    }

    // What fails says why on standard error, in the language of the locale,
    // with exit status 1 (2 for what cannot be used at all).
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");  // whole when it ends the line, else how it starts

        // Disk names in these rows are relative; morvanta() passes dir_ to runClean, where
        // failures() creates them.
        QTest::newRow("no FAT") << QStringList{u"--list"_qs, u"broken.img"_qs} << u"C"_qs << 1 << QString()
                                << u"morvanta: The disk broken.img could not be read. Error 71: Disk not ready "
                                   "(no FAT file system found)\n"_qs;
        QTest::newRow("no FAT, Slovak") << QStringList{u"--list"_qs, u"broken.img"_qs} << u"sk_SK.UTF-8"_qs << 1
                                        << QString()
                                        << u"morvanta: Disk broken.img sa nepodarilo prečítať. Chyba 71: Disk nie je "
                                           "pripravený (nenašiel sa súborový systém FAT)\n"_qs;
        // With no MSDOS.SYS the Windows folder is unknown, so only the root LOGO.SYS is listed
        // before the error.
        QTest::newRow("no MSDOS.SYS")
            << QStringList{u"--list"_qs, u"PLAIN"_qs} << u"C"_qs << 1
            << u"C:\\LOGO.SYS: none (Windows shows its own)\n"_qs
            << u"morvanta: warning: \"PLAIN\" holds neither IO.SYS nor MSDOS.SYS at its root, so it may be no Windows "
               "95 disk; it is drive C: all the same\n"
               "morvanta: C:\\MSDOS.SYS is missing, so the Windows folder is unknown: give it with --windir DIR.\n"_qs;
        QTest::newRow("no MSDOS.SYS, Slovak")
            << QStringList{u"--list"_qs, u"PLAIN"_qs} << u"sk_SK.UTF-8"_qs << 1
            << u"C:\\LOGO.SYS: žiadne (Windows ukáže svoje)\n"_qs
            << u"morvanta: upozornenie: „PLAIN“ nemá v koreňovom priečinku IO.SYS ani MSDOS.SYS, takže to asi nie je "
               "disk Windows 95; jednotkou C: je aj tak\n"
               "morvanta: C:\\MSDOS.SYS chýba, takže priečinok Windows nie je známy: zadaj ho voľbou --windir "
               "PRIEČINOK.\n"_qs;
        // NAMELESS has an MSDOS.SYS with an [Options] section but no [Paths] section.
        QTest::newRow("MSDOS.SYS names no Windows folder")
            << QStringList{u"--list"_qs, u"NAMELESS"_qs} << u"C"_qs << 1
            << u"C:\\LOGO.SYS: none (Windows shows its own)\n"_qs
            << u"morvanta: C:\\MSDOS.SYS names no Windows folder: give it with --windir DIR.\n"_qs;
        // Giving --windir lets the listing finish with status 0, though the warning about PLAIN is
        // still printed, and the folder is shown in the case it was given.
        QTest::newRow("the Windows folder given")
            << QStringList{u"--list"_qs, u"--windir"_qs, u"c:\\windows"_qs, u"PLAIN"_qs} << u"C"_qs << 0
            << u"C:\\LOGO.SYS: none (Windows shows its own)\n"
               "C:\\windows\\LOGOW.SYS: none (Windows shows its own)\n"
               "C:\\windows\\LOGOS.SYS: none (Windows shows its own)\n"_qs
            << u"morvanta: warning: \"PLAIN\" holds neither IO.SYS nor MSDOS.SYS at its root, so it may be no Windows "
               "95 disk; it is drive C: all the same\n"_qs;
        // The error text ends without a newline, so only its start is compared.
        QTest::newRow("the Windows folder missing")
            << QStringList{u"--list"_qs, u"--windir=C:\\WIN"_qs, u"PLAIN"_qs} << u"sk_SK.UTF-8"_qs << 1
            << u"C:\\LOGO.SYS: žiadne (Windows ukáže svoje)\n"_qs
            << u"morvanta: upozornenie: „PLAIN“ nemá v koreňovom priečinku IO.SYS ani MSDOS.SYS, takže to asi nie je "
               "disk Windows 95; jednotkou C: je aj tak\n"
               "morvanta: Priečinok C:\\WIN sa nepodarilo otvoriť. Chyba 76: Cesta sa nenašla"_qs;
        // In ODD, LOGO.SYS is a folder: that logo fails, while the other two are still listed.
        QTest::newRow("a logo that is a folder") << QStringList{u"--list"_qs, u"ODD"_qs} << u"C"_qs << 1
                                                 << u"C:\\WIN95\\LOGOW.SYS: none (Windows shows its own)\n"
                                                    "C:\\WIN95\\LOGOS.SYS: none (Windows shows its own)\n"_qs
                                                 << u"morvanta: The logo C:\\LOGO.SYS could not be read. Error 75: "_qs;
        QTest::newRow("no Windows disk anywhere") << QStringList{u"--list"_qs} << u"C"_qs << 1 << QString()
                                                  << u"morvanta: No Windows 95 disk was found.\n"_qs;
        QTest::newRow("no Windows disk anywhere, Slovak")
            << QStringList{u"--list"_qs} << u"sk_SK.UTF-8"_qs << 1 << QString()
            << u"morvanta: Nenašiel sa žiadny disk Windows 95.\n"_qs;
        // Usage errors such as these exit with status 2, not 1.
        QTest::newRow("two disks") << QStringList{u"--list"_qs, u"PLAIN"_qs, u"ODD"_qs} << u"C"_qs << 2 << QString()
                                   << u"morvanta: --list takes one folder or disk image at most, but 2 were given "
                                      "(see morvanta --help)\n"_qs;
        QTest::newRow("no such disk")
            << QStringList{u"--list"_qs, u"gone.img"_qs} << u"sk_SK.UTF-8"_qs << 2 << QString()
            << u"morvanta: „gone.img“ sa nedá použiť ako jednotka C (taký priečinok ani súbor "
               "neexistuje)\n"_qs;
        QTest::newRow("with --remove") << QStringList{u"--list"_qs, u"--remove"_qs, u"all"_qs} << u"C"_qs << 2
                                       << QString()
                                       << u"morvanta: --install, --remove and --list go one at a time, each once (see "
                                          "morvanta --help)\n"_qs;
        QTest::newRow("a make-logo option")
            << QStringList{u"--list"_qs, u"--fill"_qs} << u"sk_SK.UTF-8"_qs << 2 << QString()
            << u"morvanta: --fill patrí len k --install (pozri morvanta --help)\n"_qs;
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, locale);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // The same broken image as in everyWindowsDisk, built again for every row.
        QByteArray noFat(1 << 20, '\0');
        noFat[510] = char(0x55);
        noFat[511] = char(0xaa);
        writeFile(dir_ + u"/broken.img"_qs, noFat);
        QVERIFY(QDir().mkpath(dir_ + u"/PLAIN/WINDOWS"_qs));
        // makeWindowsDisk wipes ODD first; LOGO.SYS is then made as a folder inside it.
        makeWindowsDisk(dir_, u"ODD"_qs, Kind::Folder, {});
        QVERIFY(QDir().mkpath(dir_ + u"/ODD/LOGO.SYS"_qs));
        writeFile(dir_ + u"/NAMELESS/MSDOS.SYS"_qs, "[Options]\r\nLogo=1\r\n");
        // c: is a folder without Windows, so no mounted disk is looked for.
        const QString prefix = dir_ + u"/plainprefix"_qs;
        QVERIFY(QDir().mkpath(prefix + u"/dosdevices"_qs));
        // The result is not checked: the prefix is not removed between rows, so from the second
        // row on the link already exists and QFile::link fails.
        QFile::link(dir_ + u"/PLAIN"_qs, prefix + u"/dosdevices/c:"_qs);

        const ProgramRun r = morvanta(args, {u"LANG="_qs + locale, u"WINEPREFIX="_qs + prefix});
        QCOMPARE(QString::fromUtf8(r.out), out);
        const QString said = QString::fromUtf8(r.err);
        // An expected text ending in a newline must match in full; otherwise it is only the start
        // of what was said.
        QVERIFY2(err.endsWith(u'\n') ? said == err : said.startsWith(err), qPrintable(said));
        QCOMPARE(r.status, status);
    }

    // --install and --remove with no disk search as --list does: of several
    // Windows disks none is taken (exit status 2, each named with the path to
    // give), one is taken as C:, and none found is said to be; a dosdevices
    // c: entry still decides C: itself.
    void noDiskGiven_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("machines");    // Windows disks in the home: 0, 1 or 2
        QTest::addColumn<bool>("entryForC");  // a dosdevices c: entry to a Windows folder
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");  // %1, %2: the images as the shell takes them
        QTest::addColumn<int>("changed");  // the image written, -1 for none

        // Installs logo.bmp as the starting logo.
        const QStringList install{u"--install"_qs, u"starting"_qs, u"logo.bmp"_qs};
        // %1 and %2 are replaced in noDiskGiven by the two image paths in single quotes.
        const QString lines = u"morvanta:   c: [Office 486 (86Box): win95.img]  %1\n"
                              "morvanta:   d: [win98.img]  %2\n"_qs;
        QTest::newRow("two, install") << install << 2 << false << u"C"_qs << 2
                                      << u"morvanta: Several Windows 95 disks were found, so which one gets the logo "
                                         "is not clear: give the one you mean as the last argument:\n"_qs + lines
                                      << -1;
        QTest::newRow("two, remove all, Slovak")
            << QStringList{u"--remove"_qs, u"all"_qs} << 2 << false << u"sk_SK.UTF-8"_qs << 2
            << u"morvanta: Našlo sa viac diskov Windows 95, takže nie je jasné, ktorý dostane logo: zadaj ten, "
               "ktorý myslíš, ako posledný argument:\n"_qs + lines
            << -1;
        // With one disk found it is taken, and changed 0 marks that image as the one whose
        // LOGO.SYS must change.
        QTest::newRow("one, install") << install << 1 << false << u"C"_qs << 0 << QString() << 0;
        QTest::newRow("one, remove") << QStringList{u"--remove"_qs, u"starting"_qs} << 1 << false << u"C"_qs << 0
                                     << QString() << 0;
        QTest::newRow("none") << install << 0 << false << u"C"_qs << 1
                              << u"morvanta: The picture logo.bmp could not be copied to C:\\LOGO.SYS. Error 68: "
                                 "Device unavailable (no folder or disk image is mapped as drive C:, and no "
                                 "Windows 95 disk was found, neither mounted nor among the virtual machines' disk "
                                 "images; "_qs
                              << -1;
        // The c: entry decides C: even with two disks found, so neither image changes and the
        // ENTRYC folder gets the logo.
        QTest::newRow("two and a c: entry") << install << 2 << true << u"C"_qs << 0 << QString() << -1;
    }
    void noDiskGiven()
    {
        QFETCH(QStringList, args);
        QFETCH(int, machines);
        QFETCH(bool, entryForC);
        QFETCH(QString, locale);
        QFETCH(int, status);
        QFETCH(QString, err);
        QFETCH(int, changed);
        const QByteArray logo = makeBmp({});
        writeFile(dir_ + u"/logo.bmp"_qs, logo);

        const QString home = dir_ + u"/home-nodisk"_qs;
        // The home is rebuilt per row, so the number of disks in it is exactly what the row asks
        // for.
        QDir(home).removeRecursively();
        const QString box = home + u"/.local/share/86Box/Virtual Machines/Office 486"_qs;
        QVERIFY(QDir().mkpath(box));
        QVERIFY(QDir().mkpath(home + u"/VirtualBox VMs/Loose"_qs));
        // The 86Box record is written even when no disk is built, so in the "none" row it names an
        // image that does not exist.
        writeFile(box + u"/86box.cfg"_qs,
                  "[Hard disks]\nhdd_01_parameters = 63, 16, 65, 0, ide\nhdd_01_fn = win95.img\n");
        QStringList disks;
        // Disks are added in the order %1, %2 and the changed index refer to: the 86Box image
        // first, the loose image second.
        if (machines >= 1)
            disks << makeWindowsDisk(box, u"win95.img"_qs, Kind::Raw, {{u"LOGO.SYS"_qs, moving_}});
        if (machines >= 2)
            disks << makeWindowsDisk(home + u"/VirtualBox VMs/Loose"_qs, u"win98.img"_qs, Kind::Raw,
                                     {{u"LOGO.SYS"_qs, moving_}});
        // An empty path means a disk could not be built.
        QVERIFY(!disks.contains(QString()));
        QList<QByteArray> before;
        for (const QString& disk : std::as_const(disks))
            before << images::bytesOf(disk);
        const QString prefix = dir_ + u"/nodiskprefix"_qs;
        // Cleared per row, so a c: link exists only in rows that set entryForC.
        QDir(prefix).removeRecursively();
        QVERIFY(QDir().mkpath(prefix + u"/dosdevices"_qs));
        // Built in every row but linked only when entryForC is set, which the final check relies
        // on.
        const QString folder = makeWindowsDisk(dir_, u"ENTRYC"_qs, Kind::Folder, {});
        if (entryForC)
            QVERIFY(QFile::link(folder, prefix + u"/dosdevices/c:"_qs));

        const ProgramRun r = morvanta(args, {u"LANG="_qs + locale, u"WINEPREFIX="_qs + prefix, u"HOME="_qs + home,
                                             u"XDG_DATA_HOME="_qs + home + u"/.local/share"_qs,
                                             u"XDG_CONFIG_HOME="_qs + home + u"/.config"_qs});
        const QString said = QString::fromUtf8(r.err);
        // Only the two-disk rows have placeholders; the paths are quoted as a shell would take
        // them.
        if (disks.size() == 2)
            err = err.arg(u"'"_qs + disks.at(0) + u"'"_qs, u"'"_qs + disks.at(1) + u"'"_qs);
        // An empty expected text means standard error must be empty; one ending in a newline must
        // match in full; anything else is only its start.
        QVERIFY2(err.endsWith(u'\n') || err.isEmpty() ? said == err : said.startsWith(err), qPrintable(said));
        QCOMPARE(r.status, status);
        // A scratch disk is made only to learn the offset, which is then used to read the test's
        // images, so this relies on makeDisk giving the same offset each time.
        const qint64 at = images::makeDisk(dir_ + u"/scratch.img"_qs);
        for (int i = 0; i < disks.size(); ++i) {
            if (i != changed) {
                QVERIFY2(images::bytesOf(disks.at(i)) == before.at(i), qPrintable(disks.at(i)));
                continue;
            }
            // The changed image must hold the new logo after --install and an empty LOGO.SYS
            // result after --remove.
            QCOMPARE(images::fileIn(disks.at(i), at, u"::/LOGO.SYS"_qs),
                     args.first() == u"--install"_qs ? logo : QByteArray());
        }
        // logo.sys in the ENTRYC folder must exist exactly when c: was linked to it.
        QCOMPARE(QFile::exists(folder + u"/logo.sys"_qs), entryForC);
    }
};

// No GUI application object is needed, since the window under test runs in its own process.
QTEST_GUILESS_MAIN(TestListCommand)
#include "tst_listcommand.moc"
