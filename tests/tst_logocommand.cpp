// The logo operations from the command line, with no display: on a disk image
// and on a folder, their exit status and what they say in either language; and
// a run whose display is missing or unusable never hangs or dumps core.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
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

// A wide picture of many colours, so that fitting, filling and dithering show.
QByteArray pictureFile(const char* format)
{
    QImage image(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / 399, y * 255 / 199, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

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
        writeFile(dir_ + u"/true.bmp"_qs, makeBmp({.bits = 24}));
        writeFile(dir_ + u"/sun.png"_qs, pictureFile("PNG"));
        writeFile(dir_ + u"/sun.jpg"_qs, pictureFile("JPEG"));
        writeFile(dir_ + u"/notes.txt"_qs, "not a picture");
        // A PNG cut off after its header: known by its content, but no picture comes out.
        writeFile(dir_ + u"/cut.png"_qs, pictureFile("PNG").left(60));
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
        // A bitmap Windows would ignore goes on as a ready copy, said in one line.
        r = morvanta({u"--install=shutdown"_qs, u"small.bmp"_qs, u"--windir"_qs, u"c:\\windows"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, u"morvanta: The picture small.bmp is not ready for Windows 95 (Windows 95 will show its own "
                        "logo instead: 320 × 200); a ready copy of it is installed instead, made as --make-logo makes "
                        "it (--as-is installs the file as it is).\n"_qs);
        QCOMPARE(content(u"WINDOWS/LOGOS.SYS"_qs).size(), 129078);
        // With --as-is it goes on as it is, with the band's warning.
        r = morvanta({u"--install"_qs, u"starting"_qs, u"small.bmp"_qs, u"--as-is"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, u"morvanta: warning: Windows 95 will show its own logo instead: 320 × 200.\n"_qs);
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

    // Any picture goes on: one that is not ready as a ready copy, the very
    // bitmap --make-logo makes of it with the same options, told in one line
    // in the language of the locale; a ready bitmap, and anything with
    // --as-is, byte for byte. What is installed passes --check.
    void anyPicture_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("says");     // standard error, whole
        QTest::addColumn<QString>("checked");  // what --check says of the logo installed

        const auto copied = [](const QString& picture, const QString& why) {
            return u"morvanta: The picture %1 is not ready for Windows 95 (%2); a ready copy of it is installed "
                   "instead, made as --make-logo makes it (--as-is installs the file as it is).\n"_qs.arg(picture, why);
        };
        QTest::newRow("PNG") << u"sun.png"_qs << QStringList{} << u"C"_qs
                             << copied(u"sun.png"_qs, u"PNG picture: Windows 95 takes only bitmaps"_qs) << u"ready"_qs;
        QTest::newRow("JPEG, Slovak")
            << u"sun.jpg"_qs << QStringList{} << u"sk_SK.UTF-8"_qs
            << u"morvanta: Obrázok sun.jpg nie je pripravený pre Windows 95 (Obrázok JPEG: Windows 95 berie len "
               "bitmapy); namiesto neho sa nainštaluje jeho upravená kópia, urobená ako pri --make-logo (--as-is "
               "nainštaluje súbor taký, aký je).\n"_qs
            << u"ready"_qs;
        QTest::newRow("24-bit BMP") << u"true.bmp"_qs << QStringList{} << u"C"_qs
                                    << copied(u"true.bmp"_qs,
                                              u"Windows 95 will show its own logo instead: 24 bits a pixel"_qs)
                                    << u"ready"_qs;
        QTest::newRow("PNG, filled on white, flat")
            << u"sun.png"_qs << QStringList{u"--fill"_qs, u"--background"_qs, u"white"_qs, u"--no-dither"_qs} << u"C"_qs
            << copied(u"sun.png"_qs, u"PNG picture: Windows 95 takes only bitmaps"_qs) << u"ready"_qs;
        QTest::newRow("24-bit BMP, moving bar")
            << u"true.bmp"_qs << QStringList{u"--moving-bar"_qs} << u"C"_qs
            << copied(u"true.bmp"_qs, u"Windows 95 will show its own logo instead: 24 bits a pixel"_qs)
            << u"ready, 20 moving colours"_qs;
        QTest::newRow("ready bitmap") << u"logo.bmp"_qs << QStringList{u"--stretch"_qs} << u"C"_qs << QString()
                                      << u"ready"_qs;
        QTest::newRow("PNG as it is") << u"sun.png"_qs << QStringList{u"--as-is"_qs} << u"C"_qs
                                      << u"morvanta: warning: PNG picture: Windows 95 takes only bitmaps.\n"_qs
                                      << u"PNG picture: Windows 95 takes only bitmaps."_qs;
        QTest::newRow("24-bit BMP as it is, Slovak")
            << u"true.bmp"_qs << QStringList{u"--as-is"_qs} << u"sk_SK.UTF-8"_qs
            << u"morvanta: upozornenie: Windows 95 namiesto neho ukáže svoje logo: 24 bitov na bod.\n"_qs
            << u"Windows 95 will show its own logo instead: 24 bits a pixel."_qs;
    }
    void anyPicture()
    {
        QFETCH(QString, picture);
        QFETCH(QStringList, options);
        QFETCH(QString, locale);
        QFETCH(QString, says);
        QFETCH(QString, checked);
        const QString disk = dir_ + u"/any.img"_qs;
        const qint64 offset = images::makeDisk(disk);
        QVERIFY(offset > 0);
        QVERIFY(images::put(disk, offset, u"::/MSDOS.SYS"_qs, msdosSys));
        const QByteArray given = images::bytesOf(dir_ + u'/' + picture);
        QVERIFY(!given.isEmpty());

        const Run r = morvanta(QStringList{u"--install"_qs, u"waiting"_qs, picture} + options + QStringList{disk}, dir_,
                               {u"LANG="_qs + locale});
        QCOMPARE(r.err, says);
        QCOMPARE(r.status, 0);
        const QByteArray installed = images::fileIn(disk, offset, u"::/WINDOWS/LOGOW.SYS"_qs);
        QVERIFY(images::fsckClean(disk, offset));
        if (options.contains(u"--as-is"_qs) || says.isEmpty()) {
            QVERIFY(installed == given);
        } else {
            // The copy is what --make-logo makes of the picture with the same options.
            const QString made = dir_ + u"/made.bmp"_qs;
            QFile::remove(made);
            QStringList makeArgs{u"--make-logo"_qs, picture, made};
            QCOMPARE(morvanta(makeArgs + options, dir_).status, 0);
            QVERIFY(installed == images::bytesOf(made));
        }
        const QString logo = dir_ + u"/installed.sys"_qs;
        writeFile(logo, installed);
        QProcess check;
        QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
        english.remove(u"LC_ALL"_qs);
        english.remove(u"LC_MESSAGES"_qs);
        english.insert(u"LANG"_qs, u"C"_qs);
        check.setProcessEnvironment(english);
        check.start(QStringLiteral(MORVANTA_BIN), {u"--check"_qs, logo});
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(check.readAllStandardOutput()), logo + u": "_qs + checked + u'\n');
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
        QTest::newRow("a picture that cannot be decoded")
            << QStringList{u"--install"_qs, u"waiting"_qs, u"cut.png"_qs, u"--windir=C:\\"_qs, disk} << QStringList{}
            << 1 << u"morvanta: The picture cut.png could not be copied to C:\\logow.sys. Error 481: "_qs;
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
        QTest::newRow("usage: --as-is with a make-logo option")
            << QStringList{u"--install"_qs, u"starting"_qs, u"logo.bmp"_qs, u"--fill"_qs, u"--as-is"_qs, disk}
            << QStringList{} << 2
            << u"morvanta: --as-is installs the picture as it is, so --fill has no use with it (see morvanta --help)"_qs;
        QTest::newRow("usage: --as-is with --remove")
            << QStringList{u"--remove"_qs, u"all"_qs, u"--as-is"_qs, disk} << QStringList{u"LANG=sk_SK.UTF-8"_qs} << 2
            << u"morvanta: --as-is patrí len k --install (pozri morvanta --help)"_qs;
        QTest::newRow("usage: two ways to fit")
            << QStringList{u"--install"_qs, u"starting"_qs, u"logo.bmp"_qs, u"--fill"_qs, u"--stretch"_qs, disk}
            << QStringList{} << 2 << u"morvanta: choose one of --fit, --fill and --stretch (see morvanta --help)"_qs;
        QTest::newRow("usage: unknown colour")
            << QStringList{u"--install"_qs, u"starting"_qs, u"logo.bmp"_qs, u"--background"_qs, u"sunset"_qs, disk}
            << QStringList{u"LANG=sk_SK.UTF-8"_qs} << 2
            << u"morvanta: neznáma farba „sunset“ (#rrggbb alebo názov ako black) (pozri morvanta --help)"_qs;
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
