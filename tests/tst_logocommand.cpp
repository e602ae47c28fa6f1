// The logo operations from the command line, with no display: on a disk image
// and on a folder, their exit status and what they say in either language; and
// a run whose display is missing or unusable never hangs or dumps core.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "images.h"
#include "logobmp.h"

namespace {

struct Run {
    int status = -1;
    QString err;
};

Run morvanta(const QStringList& args, const QString& dir, const QStringList& env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANG"})
        e.remove(QString::fromLatin1(name));
    e.insert(u"WINEPREFIX"_qs, dir + u"/noprefix"_qs);
    for (const QString& pair : env)
        e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(MORVANTA_BIN), args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const QByteArray msdosSys = "[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nLogo=1\r\n";

}  // namespace

class TestLogoCommand : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString dir_;
    QByteArray logo_ = makeBmp({});
    QByteArray small_ = makeBmp({.width = 320, .height = 200});

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        dir_ = tmp_.path();
        writeFile(dir_ + u"/logo.bmp"_qs, logo_);
        writeFile(dir_ + u"/small.bmp"_qs, small_);
        writeFile(dir_ + u"/notes.txt"_qs, "not a picture");
    }

    // Each logo installed, replaced and removed, on an image and on a folder;
    // the Windows folder comes from MSDOS.SYS unless --windir names one.
    void installAndRemove_data()
    {
        QTest::addColumn<bool>("image");
        QTest::newRow("disk image") << true;
        QTest::newRow("folder") << false;
    }
    void installAndRemove()
    {
        QFETCH(bool, image);
        const QString disk = dir_ + (image ? u"/win95.img"_qs : u"/WIN95"_qs);
        qint64 offset = 0;
        if (image) {
            offset = images::makeDisk(disk);
            QVERIFY(offset > 0);
            QVERIFY(images::put(disk, offset, u"::/MSDOS.SYS"_qs, msdosSys));
        } else {
            writeFile(disk + u"/MSDOS.SYS"_qs, msdosSys);
            QDir().mkpath(disk + u"/WINDOWS"_qs);
        }
        // A new file on a folder drive takes the name as the program writes it.
        const auto content = [&](const QString& name) {
            const qsizetype slash = name.lastIndexOf(u'/') + 1;
            return image ? images::fileIn(disk, offset, u"::/"_qs + name)
                         : images::bytesOf(disk + u"/"_qs + name.left(slash) + name.mid(slash).toLower());
        };

        Run r = morvanta({u"--install"_qs, u"starting"_qs, u"logo.bmp"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(content(u"LOGO.SYS"_qs), logo_);
        r = morvanta({u"--install"_qs, u"waiting"_qs, u"logo.bmp"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(content(u"WINDOWS/LOGOW.SYS"_qs), logo_);
        // Installed all the same, with the band's warning.
        r = morvanta({u"--install=shutdown"_qs, u"small.bmp"_qs, u"--windir"_qs, u"c:\\windows"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, u"morvanta: warning: Windows 95 will show its own logo instead: 320 × 200.\n"_qs);
        QCOMPARE(content(u"WINDOWS/LOGOS.SYS"_qs), small_);
        r = morvanta({u"--install"_qs, u"starting"_qs, u"small.bmp"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(content(u"LOGO.SYS"_qs), small_);

        r = morvanta({u"--remove"_qs, u"waiting"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QVERIFY(content(u"WINDOWS/LOGOW.SYS"_qs).isEmpty());
        // A missing logo is an error alone, and skipped by all.
        r = morvanta({u"--remove"_qs, u"waiting"_qs, disk}, dir_);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith(u"morvanta: The logo C:\\WINDOWS\\logow.sys could not be deleted. Error 53: "_qs),
                 qPrintable(r.err));
        r = morvanta({u"--remove"_qs, u"all"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        QVERIFY(content(u"LOGO.SYS"_qs).isEmpty());
        QVERIFY(content(u"WINDOWS/LOGOS.SYS"_qs).isEmpty());
        if (image)
            QVERIFY(images::fsckClean(disk, offset));
    }

    // What fails says so on standard error, with its DOS number, in the
    // language of the locale; nothing is written.
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");

        const QString disk = u"PLAIN"_qs;  // a folder with no MSDOS.SYS
        QTest::newRow("not a bitmap")
            << QStringList{u"--install"_qs, u"starting"_qs, u"notes.txt"_qs, disk} << QStringList{} << 1
            << u"morvanta: The picture notes.txt could not be copied to c:\\logo.sys. Error 481: "_qs;
        QTest::newRow("no picture")
            << QStringList{u"--install"_qs, u"starting"_qs, u"gone.bmp"_qs, disk} << QStringList{u"LANG=sk_SK.UTF-8"_qs}
            << 1 << u"morvanta: Obrázok gone.bmp sa nepodarilo skopírovať do c:\\logo.sys. Chyba 53: "_qs;
        QTest::newRow("no WinDir") << QStringList{u"--install"_qs, u"waiting"_qs, u"logo.bmp"_qs, disk} << QStringList{}
                                   << 1 << u"morvanta: C:\\MSDOS.SYS names no Windows folder"_qs;
        QTest::newRow("no WinDir, Slovak by LC_ALL") << QStringList{u"--remove"_qs, u"all"_qs, disk}
                                                     << QStringList{u"LC_ALL=sk_SK.UTF-8"_qs, u"LANG=en_US.UTF-8"_qs}
                                                     << 1 << u"morvanta: C:\\MSDOS.SYS neuvádza priečinok Windows"_qs;
        QTest::newRow("English by LC_MESSAGES") << QStringList{u"--remove"_qs, u"shutdown"_qs, disk}
                                                << QStringList{u"LC_MESSAGES=en_GB.UTF-8"_qs, u"LANG=sk_SK.UTF-8"_qs}
                                                << 1 << u"morvanta: C:\\MSDOS.SYS names no Windows folder"_qs;
        QTest::newRow("missing Windows folder")
            << QStringList{u"--remove"_qs, u"waiting"_qs, u"--windir=C:\\WIN"_qs, disk} << QStringList{} << 1
            << u"morvanta: The folder C:\\WIN could not be opened. Error 76: "_qs;
        QTest::newRow("usage: no picture")
            << QStringList{u"--install"_qs, u"starting"_qs} << QStringList{} << 2
            << u"morvanta: --install needs the picture to install (see morvanta --help)"_qs;
        QTest::newRow("usage: which") << QStringList{u"--remove"_qs, u"everything"_qs}
                                      << QStringList{u"LANG=sk_SK.UTF-8"_qs} << 2
                                      << u"morvanta: --remove potrebuje starting, waiting, shutdown alebo all"_qs;
        QTest::newRow("usage: install all") << QStringList{u"--install"_qs, u"all"_qs, u"logo.bmp"_qs} << QStringList{}
                                            << 2 << u"morvanta: --install takes starting"_qs;
        QTest::newRow("usage: --windir with starting")
            << QStringList{u"--install"_qs, u"starting"_qs, u"logo.bmp"_qs, u"--windir"_qs, u"C:\\WINDOWS"_qs, disk}
            << QStringList{} << 2 << u"morvanta: --windir has no use with the start-up logo, which is C:\\LOGO.SYS"_qs;
        QTest::newRow("usage: two disks") << QStringList{u"--remove"_qs, u"all"_qs, disk, disk} << QStringList{} << 2
                                          << u"morvanta: one folder or disk image at most"_qs;
        QTest::newRow("usage: no such disk") << QStringList{u"--remove"_qs, u"all"_qs, u"gone.img"_qs} << QStringList{}
                                             << 2 << u"morvanta: cannot use \"gone.img\" for drive C"_qs;
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(int, status);
        QFETCH(QString, says);
        QDir().mkpath(dir_ + u"/PLAIN"_qs);
        const Run r = morvanta(args, dir_, env);
        QCOMPARE(r.status, status);
        // The last line is the one that tells; a warning on the disk may come first.
        const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty() && lines.last().startsWith(says), qPrintable(r.err));
        QVERIFY(!QFile::exists(dir_ + u"/PLAIN/logo.sys"_qs));
    }

    // Without a display to use, a refusal is printed, never shown in a box
    // nobody sees, and the windows end with 1, never with a core dump.
    void noUsableDisplay_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::newRow("xcb, no DISPLAY") << QStringList{u"QT_QPA_PLATFORM=xcb"_qs};
        QTest::newRow("DISPLAY nobody serves") << QStringList{u"DISPLAY=:97"_qs};
        QTest::newRow("wayland, no socket") << QStringList{u"QT_QPA_PLATFORM=wayland"_qs};
    }
    void noUsableDisplay()
    {
        QFETCH(QStringList, env);
        Run r = morvanta({u"gone/WIN95"_qs}, dir_, env);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.startsWith(u"morvanta: cannot use \"gone/WIN95\""_qs), qPrintable(r.err));
        r = morvanta({}, dir_, env);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"xvfb-run"_qs), qPrintable(r.err));
    }
    void refusalOffscreenDoesNotWait()
    {
        for (const QString& platform : {u"offscreen"_qs, u"minimal"_qs}) {
            const Run r = morvanta({u"gone/WIN95"_qs}, dir_, {u"QT_QPA_PLATFORM="_qs + platform, u"DISPLAY=:97"_qs});
            QCOMPARE(r.status, 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestLogoCommand)
#include "tst_logocommand.moc"
