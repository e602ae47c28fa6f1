// DOS drives and file services against a real drive map built in a temporary folder.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dosfs.h"
#include "base/regularfile.h"
#include "faultyio.h"
#include "hostfiles.h"

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every entry below a folder, hidden ones too, with file contents: two equal
// snapshots mean nothing was changed, added (a stray temporary file) or lost.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString key = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            all.insert(key, "link:" + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            all.insert(key, "dir");
        else
            all.insert(key, readFile(path));
    }
    return all;
}

}  // namespace

class TestDosFs : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString prefix_;
    QString driveC_;
    QString driveE_;
    QString startDir_;

    // "c:Windows/System" -> the host path below drive c's root.
    QString hostOf(const DosFileServices& fs, const QString& expected) const
    {
        const DosDrive* d = fs.drive(expected.at(0));
        if (!d)
            return QStringLiteral("<no drive>");
        const QString rest = expected.mid(2);
        if (rest.isEmpty())
            return d->root;
        return d->root == QLatin1String("/") ? d->root + rest : d->root + QLatin1Char('/') + rest;
    }

    void applyChdirs(DosFileServices& fs, const QStringList& steps)
    {
        for (const QString& step : steps) {
            const Err e = fs.chdir(step);
            QVERIFY2(!e.failed(), qPrintable(step + QStringLiteral(": ") + e.reason));
        }
    }

private slots:
    void initTestCase() { startDir_ = QDir::currentPath(); }

    // A fresh drive map for every test, since several of them change files:
    //   c: -> drive_c (relative link, as Wine writes it), D: -> a missing folder,
    //   e: -> drive_e, plus entries that are no drives (c::, com1, "cd:").
    void init()
    {
        QVERIFY(tmp_.isValid());
        const QString base = QFileInfo(tmp_.path()).canonicalFilePath();
        QDir(base).removeRecursively();
        QDir().mkpath(base);
        prefix_ = base + QStringLiteral("/prefix");
        driveC_ = base + QStringLiteral("/drive_c");
        driveE_ = base + QStringLiteral("/drive_e");
        const QString devices = prefix_ + QStringLiteral("/dosdevices");
        QVERIFY(QDir().mkpath(devices));
        QVERIFY(QDir().mkpath(driveC_ + QStringLiteral("/Windows/System")));
        QVERIFY(QDir().mkpath(driveC_ + QStringLiteral("/Program Files")));
        QVERIFY(QDir().mkpath(driveE_));
        writeFile(driveC_ + QStringLiteral("/logo.sys"), "old c logo");
        writeFile(driveC_ + QStringLiteral("/Windows/logos.sys"), "old logos");
        writeFile(driveC_ + QStringLiteral("/Windows/logow.sys"), "old logow");
        // Several spellings of one name, so the pick cannot match readdir's order by luck.
        for (const char* name : {"Readme.TXT", "rEADME.txt", "README.txt", "readMe.TXT", "ReadMe.txt"})
            writeFile(driveC_ + QStringLiteral("/Windows/") + QLatin1String(name), name);
        writeFile(driveE_ + QStringLiteral("/new.bmp"), "BMnew");

        QVERIFY(QFile::link(QStringLiteral("../../drive_c"), devices + QStringLiteral("/c:")));
        QVERIFY(QFile::link(base + QStringLiteral("/missing"), devices + QStringLiteral("/D:")));
        QVERIFY(QFile::link(driveE_, devices + QStringLiteral("/e:")));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), devices + QStringLiteral("/c::")));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), devices + QStringLiteral("/com1")));
        QVERIFY(QFile::link(driveE_, devices + QStringLiteral("/cd:")));
    }

    void cleanup() { QDir::setCurrent(startDir_); }

    void driveTable()
    {
        DosFileServices fs(prefix_);
        QStringList letters;
        for (const DosDrive& d : fs.drives())
            letters << QString(d.letter);
        QCOMPARE(letters, QStringList({"c", "d", "e", "z"}));

        QCOMPARE(fs.drive('C')->root, driveC_);
        QVERIFY(fs.drive('c')->ready);
        QCOMPARE(fs.drive('c')->description(), QStringLiteral("c: [%1]").arg(driveC_));
        QVERIFY(!fs.drive('d')->ready);
        QCOMPARE(fs.drive('d')->root, QFileInfo(driveC_).absolutePath() + QStringLiteral("/missing"));
        QCOMPARE(fs.drive('z')->root, QStringLiteral("/"));
        QVERIFY(fs.drive('z')->ready);
        QVERIFY(fs.drive('q') == nullptr);
    }

    // The drive list names a folder by its path, an image by its file name and
    // a block device by its whole name.
    void driveNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("shown");
        const int folder = int(DosDrive::Kind::Folder), image = int(DosDrive::Kind::Image);
        QTest::newRow("folder") << folder << u"/media/me/WIN 95"_qs << u"d: [/media/me/WIN 95]"_qs;
        QTest::newRow("image") << image << u"/home/me/vm/win95.qcow2"_qs << u"d: [win95.qcow2]"_qs;
        QTest::newRow("device") << image << u"/dev/loop0"_qs << u"d: [/dev/loop0]"_qs;
        QTest::newRow("partition") << image << u"/dev/sdb1"_qs << u"d: [/dev/sdb1]"_qs;
    }
    void driveNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, root);
        QFETCH(QString, shown);
        DosDrive d{u'd', root, true, DosDrive::Kind(kind)};
        QCOMPARE(d.description(), shown);
    }

    void driveTableWithoutDosdevices()
    {
        QTemporaryDir empty;
        DosFileServices fs(empty.path());
        QCOMPARE(fs.drives().size(), 1);
        QCOMPARE(fs.drives().first().letter, QChar('z'));
        QCOMPARE(fs.drives().first().root, QStringLiteral("/"));
    }

    void driveZFromDosdevices()
    {
        QVERIFY(QFile::link(driveE_, prefix_ + QStringLiteral("/dosdevices/z:")));
        DosFileServices fs(prefix_);
        QCOMPARE(fs.drive('z')->root, driveE_);
    }

    void resolve_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QStringList>("chdirs");
        QTest::addColumn<QString>("dosPath");
        QTest::addColumn<QString>("expected");  // "<letter>:<path below the root>"
        QTest::addColumn<int>("error");

        const QStringList atRoot{"c:\\"};
        const QStringList inWindows{"c:\\Windows"};
        QTest::newRow("absolute") << atRoot << "c:\\Windows\\System" << "c:Windows/System" << 0;
        QTest::newRow("forward slashes") << atRoot << "c:/Windows/System/" << "c:Windows/System" << 0;
        QTest::newRow("mixed separators") << atRoot << "c:\\Windows/System" << "c:Windows/System" << 0;
        QTest::newRow("doubled backslashes") << atRoot << "c:\\\\Windows\\\\\\System" << "c:Windows/System" << 0;
        QTest::newRow("dot components") << atRoot << "c:\\.\\Windows\\.\\System\\." << "c:Windows/System" << 0;
        QTest::newRow("dot-dot") << atRoot << "c:\\Windows\\System\\..\\logos.sys" << "c:Windows/logos.sys" << 0;
        QTest::newRow("escape clamped") << atRoot << "c:\\..\\..\\etc\\passwd" << "c:etc/passwd" << 0;
        QTest::newRow("relative escape clamped") << inWindows << "..\\..\\..\\logo.sys" << "c:logo.sys" << 0;
        QTest::newRow("drive root") << inWindows << "c:\\" << "c:" << 0;
        QTest::newRow("case-insensitive folders") << atRoot << "C:\\WinDows\\SYSTEM" << "c:Windows/System" << 0;
        QTest::newRow("case-insensitive file") << atRoot << "c:\\WINDOWS\\LOGOS.SYS" << "c:Windows/logos.sys" << 0;
        QTest::newRow("space in name") << atRoot << "c:\\program files" << "c:Program Files" << 0;
        QTest::newRow("exact spelling wins") << atRoot << "c:\\windows\\Readme.TXT" << "c:Windows/Readme.TXT" << 0;
        QTest::newRow("ambiguous: first in sorted order")
            << atRoot << "c:\\windows\\readme.txt" << "c:Windows/README.txt" << 0;
        QTest::newRow("new name kept") << atRoot << "c:\\windows\\NewLogo.SYS" << "c:Windows/NewLogo.SYS" << 0;
        QTest::newRow("after a missing folder names stay as written")
            << atRoot << "c:\\NoSuch\\windows\\..\\SYSTEM" << "c:NoSuch/SYSTEM" << 0;
        QTest::newRow("drive-relative") << inWindows << "c:system" << "c:Windows/System" << 0;
        QTest::newRow("bare drive") << inWindows << "c:" << "c:Windows" << 0;
        QTest::newRow("upper-case bare drive") << inWindows << "C:" << "c:Windows" << 0;
        QTest::newRow("drive-relative from another drive")
            << QStringList{"c:\\Windows", "e:\\"} << "c:system" << "c:Windows/System" << 0;
        QTest::newRow("root-relative") << QStringList{"c:\\Windows\\System"} << "\\logo.sys" << "c:logo.sys" << 0;
        QTest::newRow("root-relative on current drive")
            << QStringList{"c:\\Windows", "e:\\"} << "\\NEW.BMP" << "e:new.bmp" << 0;
        QTest::newRow("relative") << inWindows << "system\\x.bmp" << "c:Windows/System/x.bmp" << 0;
        QTest::newRow("z: is the host root") << atRoot << "z:\\" << "z:" << 0;
        QTest::newRow("unknown drive") << atRoot << "q:\\logo.sys" << "" << 68;
        QTest::newRow("not a drive letter") << atRoot << "1:\\logo.sys" << "" << 68;
        QTest::newRow("not-ready drive") << atRoot << "d:\\logo.sys" << "" << 71;
        QTest::newRow("not-ready bare drive") << atRoot << "D:" << "" << 71;
        QTest::newRow("empty text") << atRoot << "" << "" << 76;
        // clang-format on
    }

    void resolve()
    {
        QFETCH(QStringList, chdirs);
        QFETCH(QString, dosPath);
        QFETCH(QString, expected);
        QFETCH(int, error);

        DosFileServices fs(prefix_);
        applyChdirs(fs, chdirs);
        const Result<QString> r = fs.resolve(dosPath);
        QCOMPARE(r.err.number, error);
        if (error) {
            QVERIFY(!r.err.reason.isEmpty());
            return;
        }
        QCOMPARE(r.value, hostOf(fs, expected));
        // Whatever the text, it lands inside its drive's folder.
        const QString root = fs.drive(expected.at(0))->root;
        QVERIFY(r.value == root || r.value.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/')));
    }

    void startDirectory_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("hostDir");  // relative to the temporary folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside c:") << "drive_c/Windows/System" << "c:\\Windows\\System";
        QTest::newRow("a drive root") << "drive_e" << "e:\\";
        QTest::newRow("outside every drive") << "prefix" << "";  // z: then
        // clang-format on
    }

    void startDirectory()
    {
        QFETCH(QString, hostDir);
        QFETCH(QString, expected);
        const QString dir = QFileInfo(driveC_).absolutePath() + QLatin1Char('/') + hostDir;
        QVERIFY(QDir::setCurrent(dir));
        DosFileServices fs(prefix_);
        if (expected.isEmpty())
            expected = QStringLiteral("z:") + QString(dir).replace('/', '\\');
        QCOMPARE(fs.currentDirectory(), expected);
        QCOMPARE(fs.currentDrive(), expected.left(2));
        // Other drives start at their roots.
        if (!expected.startsWith(QLatin1String("e:")))
            QCOMPARE(fs.currentDirectoryOf('e'), QStringLiteral("e:\\"));
    }

    void dosPathOf_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("hostPath");  // relative to the temporary folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << "drive_c/Windows/System" << "c:\\Windows\\System";
        QTest::newRow("root") << "drive_c" << "c:\\";
        QTest::newRow("through the drive link") << "prefix/dosdevices/c:/Windows" << "c:\\Windows";
        QTest::newRow("new file") << "drive_e/brand new.bmp" << "e:\\brand new.bmp";
        // clang-format on
    }

    void dosPathOf()
    {
        QFETCH(QString, hostPath);
        QFETCH(QString, expected);
        DosFileServices fs(prefix_);
        QCOMPARE(fs.dosPathOf(QFileInfo(driveC_).absolutePath() + QLatin1Char('/') + hostPath), expected);
    }

    void chdir_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("expected");  // current directory afterwards

        // Every row starts in c:\Windows, with e:\ remembered for drive e.
        QTest::newRow("folder, any case") << "C:\\WINDOWS\\system" << 0 << "c:\\Windows\\System";
        QTest::newRow("relative") << "system" << 0 << "c:\\Windows\\System";
        QTest::newRow("up") << ".." << 0 << "c:\\";
        QTest::newRow("other drive") << "e:\\" << 0 << "e:\\";
        QTest::newRow("z:") << "z:\\" << 0 << "z:\\";
        QTest::newRow("bare drive keeps its path") << "c:" << 0 << "c:\\Windows";
        QTest::newRow("a file") << "c:\\logo.sys" << 76 << "c:\\Windows";
        QTest::newRow("missing folder") << "c:\\NoSuch" << 76 << "c:\\Windows";
        QTest::newRow("below a file") << "c:\\logo.sys\\x" << 76 << "c:\\Windows";
        QTest::newRow("empty text") << "" << 76 << "c:\\Windows";
        QTest::newRow("not-ready drive") << "d:\\" << 71 << "c:\\Windows";
        QTest::newRow("unknown drive") << "q:\\" << 68 << "c:\\Windows";
        // clang-format on
    }

    void chdir()
    {
        QFETCH(QString, target);
        QFETCH(int, error);
        QFETCH(QString, expected);
        DosFileServices fs(prefix_);
        applyChdirs(fs, {"e:\\", "c:\\windows"});
        QCOMPARE(fs.chdir(target).number, error);
        QCOMPARE(fs.currentDirectory(), expected);
        QCOMPARE(fs.currentDrive(), expected.left(2));
        if (!expected.startsWith(QLatin1String("c:")))
            QCOMPARE(fs.currentDirectoryOf('c'), QStringLiteral("c:\\Windows"));
    }

    void listing()
    {
        const QString dir = driveC_ + QStringLiteral("/List");
        for (const char* name :
             {"b.txt", "a.txt", "A.txt", "C.TXT", ".hidden", "_under", "\xc3\xa4pfel.TXT", "\xc3\x84pfel.txt", "zz"})
            writeFile(dir + '/' + QString::fromUtf8(name), "x");
        for (const char* name : {"Zeta", "alpha", ".git", "Beta"})
            QVERIFY(QDir().mkpath(dir + '/' + name));
        QVERIFY(QFile::link(dir + QStringLiteral("/alpha"), dir + QStringLiteral("/linkdir")));
        QVERIFY(QFile::link(dir + QStringLiteral("/b.txt"), dir + QStringLiteral("/linkfile")));
        QVERIFY(QFile::link(dir + QStringLiteral("/gone"), dir + QStringLiteral("/dangling")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir + QStringLiteral("/pipe")).constData(), 0600), 0);

        DosFileServices fs(prefix_);
        const Result<DosListing> r = fs.list(QStringLiteral("C:\\LIST"));
        QCOMPARE(r.err.number, 0);
        QCOMPARE(r.value.folders, QStringList({"alpha", "Beta", "linkdir", "Zeta"}));
        QCOMPARE(r.value.files,
                 QStringList({"_under", "A.txt", "a.txt", "b.txt", "C.TXT", "linkfile", "zz",
                              QString::fromUtf8("\xc3\x84pfel.txt"), QString::fromUtf8("\xc3\xa4pfel.TXT")}));
    }

    void listingErrors_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("dosDir");
        QTest::addColumn<int>("error");
        QTest::newRow("missing folder") << "c:\\NoSuch" << 76;
        QTest::newRow("a file") << "c:\\logo.sys" << 76;
        QTest::newRow("not-ready drive") << "d:\\" << 71;
        QTest::newRow("unknown drive") << "q:\\" << 68;
        QTest::newRow("empty text") << "" << 76;
        // clang-format on
    }

    void listingErrors()
    {
        QFETCH(QString, dosDir);
        QFETCH(int, error);
        DosFileServices fs(prefix_);
        const Result<DosListing> r = fs.list(dosDir);
        QCOMPARE(r.err.number, error);
        QVERIFY(r.value.folders.isEmpty() && r.value.files.isEmpty());
    }

    void copyOver_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("target");  // host path below drive c, as it ends up
        QTest::addColumn<bool>("itself");     // source and target are one file: left untouched
        QTest::newRow("replaces a file") << "e:\\new.bmp" << "c:\\LOGO.SYS" << "logo.sys" << false;
        QTest::newRow("creates a file") << "e:\\new.bmp" << "c:\\Windows\\Logo1.sys" << "Windows/Logo1.sys" << false;
        QTest::newRow("onto itself") << "c:\\logo.sys" << "c:\\logo.sys" << "logo.sys" << true;
        QTest::newRow("onto itself, other spelling") << "c:\\logo.sys" << "C:\\.\\LOGO.SYS" << "logo.sys" << true;
        QTest::newRow("onto itself, through the drive link")
            << "z:{dosdevices}\\c:\\logo.sys" << "c:\\logo.sys" << "logo.sys" << true;
        // clang-format on
    }

    void copyOver()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, target);
        QFETCH(bool, itself);
        // Big enough to take several rounds of the copy loop, with every byte value.
        QByteArray payload;
        for (int i = 0; i < 200000; ++i)
            payload.append(char((i * 7 + i / 256) & 0xff));
        writeFile(driveE_ + QStringLiteral("/new.bmp"), payload);

        DosFileServices fs(prefix_);
        from.replace(QStringLiteral("{dosdevices}"),
                     QString(prefix_ + QStringLiteral("/dosdevices")).replace('/', '\\'));
        const QString source = fs.resolve(from).value;
        const QByteArray before = readFile(source);
        struct stat old;
        const bool existed = ::stat(QFile::encodeName(driveC_ + '/' + target).constData(), &old) == 0;
        const QStringList entriesBefore = QDir(QFileInfo(driveC_ + '/' + target).absolutePath())
                                              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

        const Err e = fs.copyOver(from, to);
        QCOMPARE(e.number, 0);
        QCOMPARE(readFile(driveC_ + '/' + target), before);
        QCOMPARE(readFile(source), before);
        struct stat now;
        QCOMPARE(::stat(QFile::encodeName(driveC_ + '/' + target).constData(), &now), 0);
        // The same file is not rewritten at all: its inode stays, so hard links to it stay too.
        if (existed)
            QCOMPARE(now.st_ino == old.st_ino, itself);
        // Only the target itself may have appeared; no temporary file stays behind.
        QStringList entriesAfter = QDir(QFileInfo(driveC_ + '/' + target).absolutePath())
                                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        entriesAfter.removeAll(QFileInfo(target).fileName());
        QStringList expected = entriesBefore;
        expected.removeAll(QFileInfo(target).fileName());
        QCOMPARE(entriesAfter, expected);
    }

    void copyOverFailures_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("error");
        QTest::newRow("missing source") << "e:\\nosuch.bmp" << "c:\\logo.sys" << 53;
        QTest::newRow("source below a missing folder") << "e:\\NoDir\\new.bmp" << "c:\\logo.sys" << 76;
        QTest::newRow("missing target folder") << "e:\\new.bmp" << "c:\\NoDir\\logo.sys" << 76;
        QTest::newRow("a file where the target folder should be") << "e:\\new.bmp" << "c:\\logo.sys\\logo.sys" << 76;
        QTest::newRow("a folder in the target's place") << "e:\\new.bmp" << "c:\\Windows\\System" << 75;
        QTest::newRow("a folder as source") << "c:\\Windows" << "c:\\logo.sys" << 75;
        QTest::newRow("not-ready source drive") << "d:\\new.bmp" << "c:\\logo.sys" << 71;
        QTest::newRow("unknown target drive") << "e:\\new.bmp" << "q:\\logo.sys" << 68;
        QTest::newRow("empty target") << "e:\\new.bmp" << "" << 76;
        // clang-format on
    }

    void copyOverFailures()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, error);
        writeFile(driveC_ + QStringLiteral("/Windows/System/keep.dll"), "kept");
        const auto beforeC = snapshot(driveC_);
        const auto beforeE = snapshot(driveE_);
        DosFileServices fs(prefix_);
        const Err e = fs.copyOver(from, to);
        QCOMPARE(e.number, error);
        QVERIFY(!e.reason.isEmpty());
        QCOMPARE(snapshot(driveC_), beforeC);
        QCOMPARE(snapshot(driveE_), beforeE);
    }

    void remove_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("dosPath");
        QTest::addColumn<QString>("gone");  // below drive c; empty when nothing may change
        QTest::addColumn<int>("error");
        QTest::newRow("a file, any case") << "c:\\WINDOWS\\Logos.Sys" << "Windows/logos.sys" << 0;
        QTest::newRow("a dangling link") << "c:\\dangling" << "dangling" << 0;
        QTest::newRow("missing file") << "c:\\Windows\\nosuch.sys" << "" << 53;
        QTest::newRow("missing folder") << "c:\\NoDir\\logo.sys" << "" << 76;
        QTest::newRow("a folder") << "c:\\Windows\\System" << "" << 75;
        QTest::newRow("not-ready drive") << "d:\\logo.sys" << "" << 71;
        // clang-format on
    }

    void remove()
    {
        QFETCH(QString, dosPath);
        QFETCH(QString, gone);
        QFETCH(int, error);
        QVERIFY(QFile::link(driveC_ + QStringLiteral("/nowhere"), driveC_ + QStringLiteral("/dangling")));
        auto expected = snapshot(driveC_);
        expected.remove(gone);
        FaultyIo io;
        DosFileServices fs(prefix_, QString(), QString(), io);
        QCOMPARE(fs.remove(dosPath).number, error);
        QCOMPARE(snapshot(driveC_), expected);
        // A deletion is on the disk once its folder is synced, after the unlink.
        const QString path = driveC_ + QLatin1Char('/') + gone;
        const QStringList durable{"unlink " + path, "fsync " + QFileInfo(path).absolutePath()};
        QCOMPARE(io.log, gone.isEmpty() ? QStringList() : durable);
    }
};

class TestDosFsWrites : public QObject {
    Q_OBJECT

private slots:
    // Neither a pipe nor a device can hang a read or feed it endless bytes.
    void readingWhatIsNoFile_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("a pipe nobody writes to") << "pipe" << 75;
        QTest::newRow("a link to an endless device") << "zero" << 75;
        QTest::newRow("a folder") << "folder" << 75;
        QTest::newRow("a file") << "file" << 0;
        // clang-format on
    }

    void readingWhatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("thing"));
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else
            writeFile(path, "bytes");
        const Result<QByteArray> r = DosFileServices::readHostFile(path);
        QCOMPARE(r.err.number, error);
        QCOMPARE(r.value, error ? QByteArray() : QByteArray("bytes"));
    }

    // The one reader of regular files under every read of a host file: where
    // its bound lies, and what it refuses without blocking.
    void regularFileReader_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("followLinks");
        QTest::addColumn<FileFailure>("failure");
        QTest::addColumn<int>("bytes");
        QTest::newRow("below the bound") << "7 bytes" << true << FileFailure::None << 7;
        QTest::newRow("at the bound") << "8 bytes" << true << FileFailure::None << 8;
        QTest::newRow("past the bound") << "9 bytes" << true << FileFailure::TooBig << 0;
        QTest::newRow("a link, followed") << "link" << true << FileFailure::None << 5;
        QTest::newRow("a link, not followed") << "link" << false << FileFailure::Open << 0;
        QTest::newRow("a pipe nobody writes to") << "pipe" << true << FileFailure::Special << 0;
        QTest::newRow("a folder") << "folder" << true << FileFailure::Folder << 0;
        QTest::newRow("nothing there") << "none" << true << FileFailure::Open << 0;
        // clang-format on
    }

    void regularFileReader()
    {
        QFETCH(QString, kind);
        QFETCH(bool, followLinks);
        QFETCH(FileFailure, failure);
        QFETCH(int, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("thing"));
        const QString target = dir.filePath(QStringLiteral("target"));
        if (kind.endsWith(QLatin1String(" bytes")))
            writeFile(path, QByteArray(kind.section(u' ', 0, 0).toInt(), 'x'));
        else if (kind == QLatin1String("link")) {
            writeFile(target, "xxxxx");
            QVERIFY(QFile::link(target, path));
        } else if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        const FileBytes read = readRegularFile(QFile::encodeName(path).constData(), 8, {.followLinks = followLinks});
        QCOMPARE(read.failure, failure);
        QCOMPARE(read.bytes, QByteArray(bytes, 'x'));
    }

    // The one reading of a failed call's errno: a full disk, a refusal, and
    // the caller's own number for the rest and, where it asks, for a full disk.
    void errnoNumbers_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("refusalOnly");
        QTest::addColumn<int>("otherwise");
        QTest::addColumn<int>("number");
        QTest::newRow("disk full") << ENOSPC << false << 75 << 61;
        QTest::newRow("quota used up") << EDQUOT << false << 71 << 61;
        QTest::newRow("disk full, refusals only") << ENOSPC << true << 75 << 75;
        QTest::newRow("quota used up, refusals only") << EDQUOT << true << 71 << 71;
        QTest::newRow("no right") << EACCES << true << 71 << 70;
        QTest::newRow("not permitted") << EPERM << false << 75 << 70;
        QTest::newRow("read-only disk") << EROFS << true << 75 << 70;
        QTest::newRow("a running program's file") << ETXTBSY << false << 71 << 70;
        QTest::newRow("anything else") << EIO << false << 71 << 71;
        // clang-format on
    }

    void errnoNumbers()
    {
        QFETCH(int, error);
        QFETCH(bool, refusalOnly);
        QFETCH(int, otherwise);
        QFETCH(int, number);
        using errnum::Meanings;
        QCOMPARE(int(errnum::ofErrno(error, errnum::ErrNum(otherwise),
                                     refusalOnly ? Meanings::RefusalOnly : Meanings::NoRoomAndRefusal)),
                 number);
    }

    // A piece of a file, as the image formats' headers are read: all of it or nothing.
    void regularFileRange()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("disk")));
        writeFile(QFile::decodeName(path), "0123456789");
        QCOMPARE(readRegularRange(path.constData(), 6, 4).bytes, QByteArray("6789"));
        QCOMPARE(readRegularRange(path.constData(), 6, 5).failure, FileFailure::Short);
        QCOMPARE(readRegularRange(path.constData(), -1, 4).failure, FileFailure::Short);
        QCOMPARE(readRegularRange(QFile::encodeName(dir.path()).constData(), 0, 1).failure, FileFailure::Folder);
    }

    // Faults the disk gives as a logo is written or deleted, through the file
    // calls: before the rename the old file stays and nothing else is left;
    // after it, the user is still told that the disk did not confirm it.
    void writeFaults_data()
    {
        QTest::addColumn<bool>("replace");  // else a deletion
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("nth");  // 0: no call fails
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("writeLimit");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QByteArray>("left");  // the logo afterwards: "old", "new", or empty when gone

        using F = FaultyIo;
        const auto row = [](const char* name, bool replace, F::Call call, int nth, int error, int limit, bool ro,
                            int expected, const char* left) {
            QTest::newRow(name) << replace << int(call) << nth << error << limit << ro << expected << QByteArray(left);
        };
        row("replaced", true, F::Open, 0, 0, 0, false, 0, "new");
        row("written in short pieces", true, F::Write, 0, 0, 4000, false, 0, "new");
        row("an interrupted write goes on", true, F::Write, 2, EINTR, 4000, false, 0, "new");
        row("disk full after a first piece", true, F::Write, 2, ENOSPC, 4000, false, 61, "old");
        row("quota used up", true, F::Write, 1, EDQUOT, 0, false, 61, "old");
        row("a write that makes no progress", true, F::Write, 1, 0, 0, false, 61, "old");
        row("a read-only mount", true, F::Open, 0, 0, 0, true, 70, "old");
        row("no right to make a file", true, F::Open, 1, EACCES, 0, false, 70, "old");
        row("the file's sync fails", true, F::Sync, 1, EIO, 0, false, 75, "old");
        row("closing the file fails", true, F::Close, 1, EIO, 0, false, 75, "old");
        row("the rename fails", true, F::Rename, 1, EBUSY, 0, false, 75, "old");
        row("the folder's sync fails after the rename", true, F::Sync, 2, EIO, 0, false, 75, "new");
        row("deleted", false, F::Open, 0, 0, 0, false, 0, "");
        row("deleting on a read-only mount", false, F::Open, 0, 0, 0, true, 70, "old");
        row("the folder's sync fails after a deletion", false, F::Sync, 1, EIO, 0, false, 75, "");
    }

    void writeFaults()
    {
        QFETCH(bool, replace);
        QFETCH(int, call);
        QFETCH(int, nth);
        QFETCH(int, error);
        QFETCH(int, writeLimit);
        QFETCH(bool, readOnly);
        QFETCH(int, expected);
        QFETCH(QByteArray, left);
        // Many pieces when writes are cut short, and every byte value.
        QByteArray fresh;
        for (int i = 0; i < 129078; ++i)
            fresh.append(char((i * 7 + i / 256) & 0xff));
        const QByteArray old("old logo");

        QTemporaryDir dir;
        const QString c = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/c");
        const QString target = c + QStringLiteral("/logo.sys");
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("prefix/dosdevices"))));
        QVERIFY(QDir().mkpath(c));
        QVERIFY(QFile::link(c, dir.filePath(QStringLiteral("prefix/dosdevices/c:"))));
        writeFile(target, old);
        FaultyIo io;
        io.failAt(FaultyIo::Call(call), nth, error);
        io.writeLimit = size_t(writeLimit);
        io.readOnly = readOnly;
        DosFileServices fs(dir.filePath(QStringLiteral("prefix")), QString(), QString(), io);

        const Err e = replace ? fs.replaceFile(QStringLiteral("c:\\LOGO.SYS"), fresh)
                              : fs.remove(QStringLiteral("c:\\logo.sys"));

        QCOMPARE(e.number, expected);
        if (expected)
            QCOMPARE(e.reason, QString::fromLocal8Bit(strerror(readOnly ? EROFS : error ? error : ENOSPC)));
        if (left.isEmpty()) {
            QVERIFY(QDir(c).entryList(QDir::Files | QDir::Hidden).isEmpty());
        } else {
            QCOMPARE(readFile(target), left == "new" ? fresh : old);
            QCOMPARE(QDir(c).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("logo.sys")});
        }
        if (expected)
            return;
        // Done means on the disk: the new bytes synced before they take the
        // logo's name, and the folder synced once its entries changed.
        if (replace) {
            QCOMPARE(io.log.size(), 3);
            const QString temp = io.log.first().mid(6);
            QVERIFY2(temp.startsWith(target + QLatin1Char('.')), qPrintable(temp));
            QCOMPARE(io.log, (QStringList{"fsync " + temp, "rename " + temp + " -> " + target, "fsync " + c}));
        } else {
            QCOMPARE(io.log, (QStringList{"unlink " + target, "fsync " + c}));
        }
    }

    // A folder the kernel will not let us make or delete a name in is named
    // as read-only, with the system's words kept; a deletion refused for the
    // file's own sake (EPERM: immutable) is not the folder's.
    void readOnlyFolderIsNamed_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<bool>("replace");  // else a deletion
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("folderNamed");
        QTest::newRow("no right to make a file") << true << EACCES << true;
        QTest::newRow("an immutable folder") << true << EPERM << true;
        QTest::newRow("a read-only mount") << true << EROFS << true;
        QTest::newRow("no right to delete") << false << EACCES << true;
        QTest::newRow("deleting on a read-only mount") << false << EROFS << true;
        QTest::newRow("an immutable file") << false << EPERM << false;
        QTest::newRow("anything else") << true << EIO << false;
        // clang-format on
    }

    void readOnlyFolderIsNamed()
    {
        QFETCH(bool, replace);
        QFETCH(int, error);
        QFETCH(bool, folderNamed);
        QTemporaryDir dir;
        const QString c = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/c");
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("prefix/dosdevices"))));
        QVERIFY(QDir().mkpath(c + QStringLiteral("/WINDOWS")));
        QVERIFY(QFile::link(c, dir.filePath(QStringLiteral("prefix/dosdevices/c:"))));
        writeFile(c + QStringLiteral("/WINDOWS/logow.sys"), "old logo");
        FaultyIo io;
        io.failAt(replace ? FaultyIo::Open : FaultyIo::Unlink, 1, error);
        DosFileServices fs(dir.filePath(QStringLiteral("prefix")), QString(), QString(), io);

        const Err e = replace ? fs.replaceFile(QStringLiteral("c:\\windows\\logow.sys"), "new logo")
                              : fs.remove(QStringLiteral("c:\\windows\\logow.sys"));
        QVERIFY(e.failed());
        QCOMPARE(e.reason, QString::fromLocal8Bit(strerror(error)));
        QCOMPARE(e.why == Why::FolderReadOnly, folderNamed);
        if (folderNamed) {
            QCOMPARE(e.number, int(errnum::PermissionDenied));
            QCOMPARE(e.details, QStringList{c + QStringLiteral("/WINDOWS")});
        }
        QCOMPARE(readFile(c + QStringLiteral("/WINDOWS/logow.sys")), QByteArray("old logo"));
    }

    // A replaced logo keeps the old file's permission bits; a new one gets
    // what the user's umask leaves.
    void replacedFileKeepsItsMode_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<int>("mode");  // -1: no old file
        QTest::newRow("owner only") << 0600;
        QTest::newRow("group may read") << 0640;
        QTest::newRow("executable") << 0755;
        QTest::newRow("read-only") << 0444;
        QTest::newRow("a new file") << -1;
        // clang-format on
    }

    void replacedFileKeepsItsMode()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("prefix/dosdevices"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("c"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("c")), dir.filePath(QStringLiteral("prefix/dosdevices/c:"))));
        const QString target = dir.filePath(QStringLiteral("c/logo.sys"));
        if (mode >= 0) {
            writeFile(target, "old logo");
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
        }
        const mode_t mask = ::umask(0);
        ::umask(mask);
        DosFileServices fs(dir.filePath(QStringLiteral("prefix")));

        QCOMPARE(fs.replaceFile(QStringLiteral("c:\\logo.sys"), "new logo").number, 0);

        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(readFile(target), QByteArray("new logo"));
        QCOMPARE(int(st.st_mode & 07777), mode >= 0 ? mode : int(0666 & ~mask));
    }

    // The same faults from a real kernel: a small tmpfs, full, or remounted
    // read-only. Mounting needs root (CI runs as root); without it the rows of
    // writeFaults stand for these.
    void realMountFaults_data()
    {
        // One row a line, as a table.
        // clang-format off
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("reason");
        QTest::newRow("full") << false << 61 << ENOSPC;
        QTest::newRow("read-only") << true << 70 << EROFS;
        // clang-format on
    }

    void realMountFaults()
    {
        QFETCH(bool, readOnly);
        QFETCH(int, expected);
        QFETCH(int, reason);
        QTemporaryDir dir;
        const QString disk = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        const QByteArray at = QFile::encodeName(disk);
        if (::mount("tmpfs", at.constData(), "tmpfs", 0, "size=96k") != 0)
            QSKIP(qPrintable(QStringLiteral("mounting a tmpfs needs root: ")
                             + QString::fromLocal8Bit(strerror(errno))));
        struct Unmount {
            QByteArray at;
            ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
        } unmount{at};
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("prefix/dosdevices"))));
        QVERIFY(QFile::link(disk, dir.filePath(QStringLiteral("prefix/dosdevices/c:"))));
        const QByteArray old(60 * 1024, 'o');
        writeFile(disk + QStringLiteral("/LOGO.SYS"), old);
        if (readOnly)
            QCOMPARE(::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        DosFileServices fs(dir.filePath(QStringLiteral("prefix")));

        const Err e = fs.replaceFile(QStringLiteral("c:\\logo.sys"), QByteArray(129078, 'n'));
        QCOMPARE(e.number, expected);
        QCOMPARE(e.reason, QString::fromLocal8Bit(strerror(reason)));
        if (readOnly)
            QCOMPARE(fs.remove(QStringLiteral("c:\\logo.sys")).number, expected);

        QCOMPARE(readFile(disk + QStringLiteral("/LOGO.SYS")), old);
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("LOGO.SYS")});
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestDosFs drives;
    TestDosFsWrites writes;
    return QTest::qExec(&drives, argc, argv) | QTest::qExec(&writes, argc, argv);
}
#include "tst_dosfs.moc"
