// The logo operations from the command line, with no display: on a disk image
// and on a folder, their exit status and what they say in either language; and
// a run whose display is missing or unusable never hangs or dumps core.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/mount.h>
#include <unistd.h>

#include "images.h"
#include "logobmp.h"
#include "readonly.h"

namespace {

// The outcome of one program run: its exit code and everything it wrote to standard error.
struct Run {
    // The exit code after a normal exit; -1 when the run ended by a signal (a crash or core dump)
    // or was killed after the time limit, so neither can match the 0, 1 or 2 the tests expect.
    int status = -1;
    QString err;
};

// `as`: a command that runs the program in its stead (setpriv and its options).
Run morvanta(const QStringList& args, const QString& dir, const QStringList& env = {}, const QStringList& as = {})
{
    // Runs the program once and waits for it. When `as` is given, the program path and the
    // arguments go after that command, so the first entry of `as` is what is started.
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Every display and locale variable is dropped, so each run starts with no display and the
    // default language, and the tests add back through `env` only what a row needs.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANG"})
        e.remove(QString::fromLatin1(name));
    // WINEPREFIX is set to a path inside the test folder rather than left as the calling
    // environment had it.
    e.insert(u"WINEPREFIX"_qs, dir + u"/noprefix"_qs);
    // Each entry is split at its first '=': "LANG=sk_SK.UTF-8" gives the key LANG and the value
    // sk_SK.UTF-8, and any later '=' stays in the value. These entries are inserted after the
    // removals above, so a row can set a variable again.
    for (const QString& pair : env)
        e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(dir);
    if (as.isEmpty())
        p.start(QStringLiteral(MORVANTA_BIN), args);
    else
        p.start(as.first(), as.mid(1) + QStringList{QStringLiteral(MORVANTA_BIN)} + args);
    // The limit is 30 s. On a timeout the process is killed and reaped, and a default Run (status
    // -1, empty error) is returned, so a hanging program fails the status comparison instead of
    // stalling the whole suite.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    // Only standard error is kept; standard output is read by the --check step of anyPicture,
    // which starts its own process.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

// Writes the bytes to the path, first creating any missing parent folders. If the open fails,
// QVERIFY records the failure and returns from this helper.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A minimal MSDOS.SYS with CRLF line ends whose WinDir is C:\WINDOWS. The tests expect the Windows
// logos under the WINDOWS folder of the disk because of this line.
const QByteArray msdosSys = "[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nLogo=1\r\n";

// A wide picture of many colours, so that fitting, filling and dithering show.
QByteArray pictureFile(const char* format)
{
    // A 400 × 200 gradient. Red rises across x (x = 200 gives 200*255/399 = 127, and x = 399 gives
    // 255), green rises down y, and blue is (x+y) wrapped at 256. The result is many distinct
    // colours in a 2:1 shape.
    QImage image(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / 399, y * 255 / 199, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encodes the image in the named format into memory. The result of save is not checked here;
    // anyPicture verifies that the file it reads is not empty.
    image.save(&buffer, format);
    return bytes;
}

// The lines the program itself wrote, without what the system may add
// (a Qt warning for a user with no runtime folder).
QStringList ownLines(const QString& err)
{
    // Keeps only the lines that start with "morvanta: ". SkipEmptyParts also drops the empty piece
    // that the final newline leaves.
    QStringList own;
    for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(u"morvanta: "_qs))
            own.append(line);
    return own;
}

// Why QEMU's engine cannot serve an image here, or nothing.
QString noQemuEngine()
{
    // The checks run in order and the first missing piece is reported. An empty result means all
    // three are present.
    if (QStandardPaths::findExecutable(u"qemu-storage-daemon"_qs).isEmpty())
        return u"qemu-storage-daemon is not installed"_qs;
    if (QStandardPaths::findExecutable(u"fusermount3"_qs).isEmpty())
        return u"fusermount3 is not installed"_qs;
    QFile fuse(u"/dev/fuse"_qs);
    if (!fuse.open(QIODevice::ReadWrite))
        return u"/dev/fuse cannot be opened: "_qs + fuse.errorString();
    return QString();
}

}  // namespace

// Runs each logo operation as a separate process against files kept in one temporary folder that
// every test shares.
class TestLogoCommand : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // Set in initTestCase to the temporary folder. Most runs use it as their working folder, so
    // bare names such as logo.bmp resolve there.
    QString dir_;
    // A bitmap built with default options. The "ready bitmap" row expects the program to install
    // it with no message.
    QByteArray logo_ = makeBmp({});
    // A 320 × 200 bitmap. The program reports that Windows 95 would show its own logo instead of
    // this one.
    QByteArray small_ = makeBmp({.width = 320, .height = 200});

private slots:
    void initTestCase()
    {
        // Every fixture below lives in this folder, so nothing else can run if the folder could
        // not be made.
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
        // The image is one file holding a FAT volume; the folder stands for drive C directly.
        const QString disk = dir_ + (image ? u"/win95.img"_qs : u"/WIN95"_qs);
        qint64 offset = 0;
        if (image) {
            // makeDisk returns where the FAT volume starts in the image. Every later put, fileIn
            // and fsckClean call needs this offset.
            offset = images::makeDisk(disk);
            QVERIFY(offset > 0);
            QVERIFY(images::put(disk, offset, u"::/MSDOS.SYS"_qs, msdosSys));
        } else {
            // The folder gets the same MSDOS.SYS as the image, plus an empty WINDOWS folder for
            // the logos that belong there.
            writeFile(disk + u"/MSDOS.SYS"_qs, msdosSys);
            QDir().mkpath(disk + u"/WINDOWS"_qs);
        }
        // A new file on a folder drive takes the name as the program writes it.
        const auto content = [&](const QString& name) {
            // Lowercases only the last path component for folders. "WINDOWS/LOGOW.SYS" has its
            // last slash at 7, so slash is 8 and the folder path is WINDOWS/logow.sys; "LOGO.SYS"
            // has no slash, lastIndexOf gives -1, slash is 0, and the whole name becomes logo.sys.
            const qsizetype slash = name.lastIndexOf(u'/') + 1;
            return image ? images::fileIn(disk, offset, u"::/"_qs + name)
                         : images::bytesOf(disk + u"/"_qs + name.left(slash) + name.mid(slash).toLower());
        };

        // The start-up logo goes to LOGO.SYS at the root of drive C, and a clean install prints
        // nothing.
        Run r = morvanta({u"--install"_qs, u"starting"_qs, u"logo.bmp"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(content(u"LOGO.SYS"_qs), logo_);
        // With no --windir, the waiting logo goes under the WinDir that MSDOS.SYS names.
        r = morvanta({u"--install"_qs, u"waiting"_qs, u"logo.bmp"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(content(u"WINDOWS/LOGOW.SYS"_qs), logo_);
        // A bitmap Windows would ignore goes on as a ready copy, said in one line.
        r = morvanta({u"--install=shutdown"_qs, u"small.bmp"_qs, u"--windir"_qs, u"c:\\windows"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, u"morvanta: The picture small.bmp is not ready for Windows 95 (Windows 95 will show its own "
                        "logo instead: 320 × 200); a ready copy of it is installed instead, made as --make-logo makes "
                        "it (--as-is installs the file as it is).\n"_qs);
        // Only the size of the made copy is compared; its bytes differ from small_.
        QCOMPARE(content(u"WINDOWS/LOGOS.SYS"_qs).size(), 129078);
        // With --as-is it goes on as it is, with the band's warning.
        r = morvanta({u"--install"_qs, u"starting"_qs, u"small.bmp"_qs, u"--as-is"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, u"morvanta: warning: Windows 95 will show its own logo instead: 320 × 200.\n"_qs);
        QCOMPARE(content(u"LOGO.SYS"_qs), small_);

        // An empty result from content means the logo file is gone.
        r = morvanta({u"--remove"_qs, u"waiting"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QVERIFY(content(u"WINDOWS/LOGOW.SYS"_qs).isEmpty());
        // A missing logo is an error alone, and skipped by all.
        r = morvanta({u"--remove"_qs, u"waiting"_qs, disk}, dir_);
        // A second removal of the same logo fails with exit 1 and DOS error 53. Only the start of
        // the message is compared.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith(u"morvanta: The logo C:\\WINDOWS\\LOGOW.SYS could not be deleted. Error 53: "_qs),
                 qPrintable(r.err));
        // Removing all skips the logo that is already missing: exit 0 and no message, while the
        // two logos still present are deleted.
        r = morvanta({u"--remove"_qs, u"all"_qs, disk}, dir_);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        QVERIFY(content(u"LOGO.SYS"_qs).isEmpty());
        QVERIFY(content(u"WINDOWS/LOGOS.SYS"_qs).isEmpty());
        // After all the writes and deletes, the FAT volume in the image must still pass a
        // filesystem check.
        if (image)
            QVERIFY(images::fsckClean(disk, offset));
    }

    // Any picture goes on: one that is not ready as a ready copy, the very
    // bitmap --make-logo makes of it with the same options, told in one line
    // in the language of the locale; a ready bitmap, and anything with
    // --as-is, byte for byte. What is installed passes --check.
    void anyPicture_data()
    {
        // Each row sets the picture, the extra options, the LANG value, the expected standard
        // error and the verdict of --check.
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("says");     // standard error, whole
        QTest::addColumn<QString>("checked");  // what --check says of the logo installed

        // Builds the one-line English notice for a picture that is replaced by a ready copy, with
        // the reason filled in.
        const auto copied = [](const QString& picture, const QString& why) {
            return u"morvanta: The picture %1 is not ready for Windows 95 (%2); a ready copy of it is installed "
                   "instead, made as --make-logo makes it (--as-is installs the file as it is).\n"_qs.arg(picture, why);
        };
        // Rows that say nothing about --as-is expect a made copy; the test then compares it with
        // the output of --make-logo.
        QTest::newRow("PNG") << u"sun.png"_qs << QStringList{} << u"C"_qs
                             << copied(u"sun.png"_qs, u"PNG picture: Windows 95 takes only bitmaps"_qs) << u"ready"_qs;
        // The same notice in Slovak, chosen by LANG alone because morvanta() removed LC_ALL and
        // LC_MESSAGES.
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
        // A ready bitmap is installed byte for byte, even with --stretch given, and nothing is
        // printed. The empty "says" column sends this row to the byte-for-byte branch of the test.
        QTest::newRow("ready bitmap") << u"logo.bmp"_qs << QStringList{u"--stretch"_qs} << u"C"_qs << QString()
                                      << u"ready"_qs;
        QTest::newRow("PNG as it is") << u"sun.png"_qs << QStringList{u"--as-is"_qs} << u"C"_qs
                                      << u"morvanta: warning: PNG picture: Windows 95 takes only bitmaps.\n"_qs
                                      << u"PNG picture: Windows 95 takes only bitmaps."_qs;
        // The --check verdict stays in English even in Slovak rows, because anyPicture always runs
        // --check with LANG=C.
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
        // Every row uses this same image path and makes the disk again before installing.
        const QString disk = dir_ + u"/any.img"_qs;
        const qint64 offset = images::makeDisk(disk);
        QVERIFY(offset > 0);
        QVERIFY(images::put(disk, offset, u"::/MSDOS.SYS"_qs, msdosSys));
        const QByteArray given = images::bytesOf(dir_ + u'/' + picture);
        QVERIFY(!given.isEmpty());

        // The options go between the picture and the disk, so the same list can be passed
        // unchanged to --make-logo below.
        const Run r = morvanta(QStringList{u"--install"_qs, u"waiting"_qs, picture} + options + QStringList{disk}, dir_,
                               {u"LANG="_qs + locale});
        // Standard error is compared before the status, so a failing row first shows what the
        // program said.
        QCOMPARE(r.err, says);
        QCOMPARE(r.status, 0);
        const QByteArray installed = images::fileIn(disk, offset, u"::/WINDOWS/LOGOW.SYS"_qs);
        QVERIFY(images::fsckClean(disk, offset));
        // Both byte-for-byte cases are the ones whose rows expect no made copy: --as-is, or a
        // picture that needed no change.
        if (options.contains(u"--as-is"_qs) || says.isEmpty()) {
            QVERIFY(installed == given);
        } else {
            // The copy is what --make-logo makes of the picture with the same options.
            const QString made = dir_ + u"/made.bmp"_qs;
            // Any made.bmp left by an earlier row is deleted first, so the comparison can only
            // pass on what this run writes.
            QFile::remove(made);
            QStringList makeArgs{u"--make-logo"_qs, picture, made};
            // This run uses the default environment, so only the options, not the locale, decide
            // what is made.
            QCOMPARE(morvanta(makeArgs + options, dir_).status, 0);
            QVERIFY(installed == images::bytesOf(made));
        }
        // The installed bytes are copied out to a normal file so --check can read them without the
        // image.
        const QString logo = dir_ + u"/installed.sys"_qs;
        writeFile(logo, installed);
        // This process is started directly rather than through morvanta(), because its standard
        // output is what gets compared.
        QProcess check;
        QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
        english.remove(u"LC_ALL"_qs);
        english.remove(u"LC_MESSAGES"_qs);
        english.insert(u"LANG"_qs, u"C"_qs);
        check.setProcessEnvironment(english);
        check.start(QStringLiteral(MORVANTA_BIN), {u"--check"_qs, logo});
        QVERIFY(check.waitForFinished(30000));
        // --check prints "path: verdict" on one line of standard output.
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

        // A relative path under dir_. failures() creates it before each row, and it has no
        // MSDOS.SYS.
        const QString disk = u"PLAIN"_qs;  // a folder with no MSDOS.SYS
        // A file that is not a picture fails with DOS error 481 when the start-up logo is
        // installed. That logo needs no WinDir, so the missing MSDOS.SYS is never reached.
        QTest::newRow("not a bitmap")
            << QStringList{u"--install"_qs, u"starting"_qs, u"notes.txt"_qs, disk} << QStringList{} << 1
            << u"morvanta: The picture notes.txt could not be copied to C:\\LOGO.SYS. Error 481: "_qs;
        QTest::newRow("no picture")
            << QStringList{u"--install"_qs, u"starting"_qs, u"gone.bmp"_qs, disk} << QStringList{u"LANG=sk_SK.UTF-8"_qs}
            << 1 << u"morvanta: Obrázok gone.bmp sa nepodarilo skopírovať do C:\\LOGO.SYS. Chyba 53: "_qs;
        QTest::newRow("a picture that cannot be decoded")
            << QStringList{u"--install"_qs, u"waiting"_qs, u"cut.png"_qs, u"--windir=C:\\"_qs, disk} << QStringList{}
            << 1 << u"morvanta: The picture cut.png could not be copied to C:\\LOGOW.SYS. Error 481: "_qs;
        // MIXED already holds Logow.Sys, and the message names the logo with that existing
        // spelling rather than in capitals.
        QTest::newRow("a logo named as the disk has it")
            << QStringList{u"--install"_qs, u"waiting"_qs, u"cut.png"_qs, u"--windir=C:\\"_qs, u"MIXED"_qs}
            << QStringList{} << 1
            << u"morvanta: The picture cut.png could not be copied to C:\\Logow.Sys. Error 481: "_qs;
        // The waiting logo needs the WinDir, and PLAIN has no MSDOS.SYS to give one.
        QTest::newRow("no WinDir") << QStringList{u"--install"_qs, u"waiting"_qs, u"logo.bmp"_qs, disk} << QStringList{}
                                   << 1 << u"morvanta: C:\\MSDOS.SYS names no Windows folder"_qs;
        // LC_ALL outranks LANG, so the message comes out in Slovak.
        QTest::newRow("no WinDir, Slovak by LC_ALL") << QStringList{u"--remove"_qs, u"all"_qs, disk}
                                                     << QStringList{u"LC_ALL=sk_SK.UTF-8"_qs, u"LANG=en_US.UTF-8"_qs}
                                                     << 1 << u"morvanta: C:\\MSDOS.SYS neuvádza priečinok Windows"_qs;
        // LC_MESSAGES outranks LANG, so the message comes out in English.
        QTest::newRow("English by LC_MESSAGES") << QStringList{u"--remove"_qs, u"shutdown"_qs, disk}
                                                << QStringList{u"LC_MESSAGES=en_GB.UTF-8"_qs, u"LANG=sk_SK.UTF-8"_qs}
                                                << 1 << u"morvanta: C:\\MSDOS.SYS names no Windows folder"_qs;
        // A --windir that names a missing folder fails with DOS error 76.
        QTest::newRow("missing Windows folder")
            << QStringList{u"--remove"_qs, u"waiting"_qs, u"--windir=C:\\WIN"_qs, disk} << QStringList{} << 1
            << u"morvanta: The folder C:\\WIN could not be opened. Error 76: "_qs;
        // Command-line mistakes exit with 2, unlike failures on the disk, which exit with 1.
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
        // A second disk argument is refused even though both name the same folder.
        QTest::newRow("usage: two disks") << QStringList{u"--remove"_qs, u"all"_qs, disk, disk} << QStringList{} << 2
                                          << u"morvanta: one folder or disk image at most"_qs;
        // A disk path that does not exist is a usage error with exit 2.
        QTest::newRow("usage: no such disk") << QStringList{u"--remove"_qs, u"all"_qs, u"gone.img"_qs} << QStringList{}
                                             << 2 << u"morvanta: cannot use \"gone.img\" for drive C"_qs;
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(int, status);
        QFETCH(QString, says);
        // mkpath and writeFile are repeated for each row; both leave the fixtures as they were
        // when they already exist.
        QDir().mkpath(dir_ + u"/PLAIN"_qs);
        writeFile(dir_ + u"/MIXED/Logow.Sys"_qs, logo_);
        const Run r = morvanta(args, dir_, env);
        QCOMPARE(r.status, status);
        // The last line is the one that tells; a warning on the disk may come first.
        const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
        // Only the start of the last line must match, because the rest of some messages is not
        // compared.
        QVERIFY2(!lines.isEmpty() && lines.last().startsWith(says), qPrintable(r.err));
        // Checked in lowercase, the spelling the program uses for a new file on a folder drive, so
        // the refused install left nothing behind.
        QVERIFY(!QFile::exists(dir_ + u"/PLAIN/logo.sys"_qs));
    }

    // A disk the user may not write says so, naming it, in the user's
    // language, and nothing is tried: exit 1, the disk as it was. Root passes
    // the permission bits, so the disk is made read-only by structure.
    void readOnlyDisks_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("how");  // a read-only bind mount, chattr +i, or no right as nobody
        QTest::newRow("raw image, read-only mount") << u"win95.img"_qs << u"mount"_qs;
        QTest::newRow("raw image, immutable") << u"win95.img"_qs << u"immutable"_qs;
        QTest::newRow("raw image, no right") << u"win95.img"_qs << u"nobody"_qs;
        QTest::newRow("qcow2 image, read-only mount") << u"win95.qcow2"_qs << u"mount"_qs;
        QTest::newRow("qcow2 image, immutable") << u"win95.qcow2"_qs << u"immutable"_qs;
        QTest::newRow("qcow2 image, no right") << u"win95.qcow2"_qs << u"nobody"_qs;
        QTest::newRow("folder, read-only mount") << u"WIN95"_qs << u"mount"_qs;
    }
    void readOnlyDisks()
    {
        QFETCH(QString, disk);
        QFETCH(QString, how);
        // Only qcow2 rows need the QEMU tools, and only the folder row compares folder contents.
        const bool qcow2 = disk.endsWith(u".qcow2"_qs), folder = disk == u"WIN95"_qs;
        if (qcow2 && !noQemuEngine().isEmpty())
            QSKIP(qPrintable(u"a qcow2 image needs QEMU's engine: "_qs + noQemuEngine()));
        // A fresh folder for each row: source holds the real disks, and view is where the
        // read-only bind mount shows them.
        QTemporaryDir top;
        const QString source = top.filePath(u"disks"_qs), view = top.filePath(u"view"_qs);
        QVERIFY(QDir().mkpath(source) && QDir().mkpath(view));
        // The raw image is always built first, and a qcow2 image is converted from it, so both
        // kinds carry the same MSDOS.SYS and the same three logos.
        const QString raw = source + u"/win95.img"_qs;
        const qint64 offset = images::makeDisk(raw);
        QVERIFY(offset > 0);
        QVERIFY(images::put(raw, offset, u"::/MSDOS.SYS"_qs, msdosSys));
        // All three logos are present, so a removal has something to refuse.
        for (const QString& logo : {u"::/LOGO.SYS"_qs, u"::/WINDOWS/LOGOW.SYS"_qs, u"::/WINDOWS/LOGOS.SYS"_qs})
            QVERIFY(images::put(raw, offset, logo, logo_));
        if (qcow2)
            QVERIFY(images::ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"qcow2"_qs, raw, source + u"/"_qs + disk}));
        if (folder) {
            // The folder row gets the same four files in a WIN95 folder of its own.
            for (const QString& name : {u"MSDOS.SYS"_qs, u"LOGO.SYS"_qs, u"WINDOWS/LOGOW.SYS"_qs, u"WINDOWS/LOGOS.SYS"_qs})
                writeFile(source + u"/WIN95/"_qs + name, name == u"MSDOS.SYS"_qs ? msdosSys : logo_);
        }

        // The View or Immutable object chosen below is held in these optionals until the end of
        // the test, so it lasts through every run that follows.
        std::optional<readonly::View> readOnlyView;
        std::optional<readonly::Immutable> locked;
        // Changed to view only for the mount rows; the other rows give the program the real files.
        QString at = source;  // where the program is given the disk
        QStringList as;       // the program as another user
        // Replaced in the nobody row by a copy kept beside the disk.
        QString picture = dir_ + u"/logo.bmp"_qs;
        if (how == u"immutable"_qs) {
            // The immutable flag goes on the disk file itself.
            locked.emplace(source + u"/"_qs + disk);
            if (!locked->whyNot().isEmpty())
                QSKIP(qPrintable(locked->whyNot()));
        } else if (how == u"mount"_qs) {
            readOnlyView.emplace(source, view);
            if (!readOnlyView->whyNot().isEmpty())
                QSKIP(qPrintable(readOnlyView->whyNot()));
            at = view;
        } else {
            // Root's files, which nobody may read but not write.
            if (::geteuid() != 0)
                QSKIP("running the program as nobody needs root");
            as = QStringList{u"setpriv"_qs, u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs};
            // A trial run of --version as uid 65534 shows whether setpriv can start the program at
            // all before any refusal is tested.
            if (morvanta({u"--version"_qs}, dir_, {}, as).status != 0)
                QSKIP("setpriv cannot run the program as nobody (uid 65534)");
            // QEMU's view needs FUSE, which some machines give root alone.
            if (disk.endsWith(u".qcow2"_qs)
                && QProcess::execute(as.first(), as.mid(1) << u"test"_qs << u"-r"_qs << u"/dev/fuse"_qs << u"-a"_qs
                                                           << u"-w"_qs << u"/dev/fuse"_qs) != 0)
                QSKIP("/dev/fuse is root's alone on this machine, so nobody gets no view of a qcow2 image");
            // The picture is copied into source, whose permissions are set below along with the
            // rest.
            picture = source + u"/logo.bmp"_qs;
            writeFile(picture, logo_);
            // Each path gets mode 0705 (0700 for the owner plus 005 for others). As long as root
            // owns these files, which the geteuid check above implies, uid 65534 can enter the
            // folders and read the files but write none of them.
            for (const QString& path : {top.path(), source, picture, source + u"/"_qs + disk})
                QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadOther | QFile::ExeOther));
        }
        const QString path = at + u"/"_qs + disk;
        // An image is compared as its whole file. A folder is compared as its three logos joined
        // together, which is enough to show that nothing was written or deleted.
        const auto snapshot = [&] {
            if (!folder)
                return images::bytesOf(path);
            QByteArray all;
            for (const QString& name : {u"LOGO.SYS"_qs, u"WINDOWS/LOGOW.SYS"_qs, u"WINDOWS/LOGOS.SYS"_qs})
                all += images::bytesOf(path + u"/"_qs + name);
            return all;
        };
        const QByteArray before = snapshot();
        // Where each logo goes, and what says it cannot go there.
        const auto english = [&](const QString& inside) {
            return folder ? u"the folder \"%1\" is read-only"_qs.arg(path + inside)
                          : u"the disk image \"%1\" is read-only"_qs.arg(disk);
        };
        const auto slovak = [&](const QString& inside) {
            return folder ? u"priečinok „%1“ je len na čítanie"_qs.arg(path + inside)
                          : u"obraz disku „%1“ je len na čítanie"_qs.arg(disk);
        };

        // The refusal is Error 70 with the reason in brackets, and the program prints no other
        // line of its own.
        Run r = morvanta({u"--install"_qs, u"starting"_qs, picture, path}, dir_, {}, as);
        QCOMPARE(r.status, 1);
        QCOMPARE(ownLines(r.err),
                 QStringList{u"morvanta: The picture %1 could not be copied to C:\\LOGO.SYS. Error 70: "
                             "Permission denied (%2)"_qs.arg(picture, english(QString()))});
        // The waiting logo refused in Slovak: for a folder the reason names the WINDOWS folder,
        // while for an image it names the disk just as before.
        r = morvanta({u"--install"_qs, u"waiting"_qs, picture, path}, dir_, {u"LANG=sk_SK.UTF-8"_qs}, as);
        QCOMPARE(r.status, 1);
        QCOMPARE(ownLines(r.err),
                 QStringList{u"morvanta: Obrázok %1 sa nepodarilo skopírovať do C:\\WINDOWS\\LOGOW.SYS. Chyba 70: "
                             "Prístup zamietnutý (%2)"_qs.arg(picture, slovak(u"/WINDOWS"_qs))});
        if (!folder) {
            // A picture that would be made ready: the disk is refused before a copy is made for it.
            const QString photo = QFileInfo(picture).absolutePath() + u"/photo.png"_qs;
            writeFile(photo, pictureFile("PNG"));
            // A PNG would first have to be made into a ready copy; it gets the same refusal as a
            // ready bitmap.
            r = morvanta({u"--install"_qs, u"starting"_qs, photo, path}, dir_, {}, as);
            QCOMPARE(r.status, 1);
            QCOMPARE(ownLines(r.err),
                     QStringList{u"morvanta: The picture %1 could not be copied to C:\\LOGO.SYS. "
                                 "Error 70: Permission denied (%2)"_qs.arg(photo, english(QString()))});
        }
        // Removing all: a read-only image is said to be once; each folder for itself.
        r = morvanta({u"--remove"_qs, u"all"_qs, path}, dir_, {u"LANG=sk_SK.UTF-8"_qs}, as);
        QCOMPARE(r.status, 1);
        // For an image, the one refusal is about LOGOW.SYS. For a folder, the refusals come in the
        // order LOGOW.SYS, LOGOS.SYS, LOGO.SYS.
        QStringList removal{u"morvanta: Logo C:\\WINDOWS\\LOGOW.SYS sa nepodarilo zmazať. Chyba 70: Prístup zamietnutý "
                            "(%1)"_qs.arg(slovak(u"/WINDOWS"_qs))};
        if (folder)
            removal << u"morvanta: Logo C:\\WINDOWS\\LOGOS.SYS sa nepodarilo zmazať. Chyba 70: Prístup zamietnutý "
                       "(%1)"_qs.arg(slovak(u"/WINDOWS"_qs))
                    << u"morvanta: Logo C:\\LOGO.SYS sa nepodarilo zmazať. Chyba 70: Prístup zamietnutý (%1)"_qs.arg(
                           slovak(QString()));
        QCOMPARE(ownLines(r.err), removal);
        // No run changed a byte of the disk.
        QVERIFY(snapshot() == before);
    }

    // A block device is a raw disk: a loop device over a FAT volume at its
    // start or in an MBR partition takes and gives up logos as the image would.
    void blockDevice_data()
    {
        QTest::addColumn<bool>("partitioned");
        QTest::newRow("superfloppy") << false;
        QTest::newRow("MBR disk") << true;
    }
    void blockDevice()
    {
        QFETCH(bool, partitioned);
        QTemporaryDir top;
        // Each row builds its own image, which is then served as a loop device.
        const QString image = top.filePath(u"card.img"_qs);
        qint64 offset = 0;
        if (partitioned) {
            // The MBR row uses the partitioned image from makeDisk, whose FAT volume starts at the
            // returned offset.
            offset = images::makeDisk(image);
            QVERIFY(offset > 0);
        } else {
            // The superfloppy row has FAT16 starting at byte 0, so offset stays 0. mkfs.fat -C
            // creates the file, with its size counted in 1 KiB blocks: 16384 gives 16 MiB.
            QVERIFY(images::ok(u"mkfs.fat"_qs, {u"-C"_qs, u"-F"_qs, u"16"_qs, image, u"16384"_qs}));
            // The WINDOWS folder is created by hand so the waiting logo has its WinDir.
            QVERIFY(images::ok(u"mmd"_qs, {u"-i"_qs, image, u"::/WINDOWS"_qs}));
        }
        QVERIFY(images::put(image, offset, u"::/MSDOS.SYS"_qs, msdosSys));
        // The loop device stays attached while this object lives. When no device can be had, the
        // row is skipped with the reason.
        const readonly::Loop loop(image);
        if (loop.device().isEmpty())
            QSKIP(qPrintable(loop.whyNot()));
        const QString device = loop.device();

        // The program gets the device path where other tests give an image or a folder.
        Run r = morvanta({u"--install"_qs, u"starting"_qs, u"logo.bmp"_qs, device}, dir_);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.status, 0);
        r = morvanta({u"--install"_qs, u"waiting"_qs, u"logo.bmp"_qs, device}, dir_);
        QCOMPARE(r.status, 0);
        // The program writes through the device, and the results are read back from the image file
        // behind it.
        QCOMPARE(images::fileIn(image, offset, u"::/LOGO.SYS"_qs), logo_);
        QCOMPARE(images::fileIn(image, offset, u"::/WINDOWS/LOGOW.SYS"_qs), logo_);
        QVERIFY(images::fsckClean(image, offset));
        // Removing only the start-up logo leaves the waiting logo untouched.
        r = morvanta({u"--remove"_qs, u"starting"_qs, device}, dir_);
        QCOMPARE(r.status, 0);
        QVERIFY(images::fileIn(image, offset, u"::/LOGO.SYS"_qs).isNull());
        QCOMPARE(images::fileIn(image, offset, u"::/WINDOWS/LOGOW.SYS"_qs), logo_);
        QVERIFY(images::fsckClean(image, offset));
    }

    // A device the kernel has mounted is refused with where, and one this
    // user may not open with the advice to mount it; whole lines in both
    // languages, and nothing written.
    void deviceRefusals()
    {
        QTemporaryDir top;
        const QString image = top.filePath(u"linux.img"_qs), mountPoint = top.filePath(u"mounted here"_qs);
        {
            QFile f(image);
            // An 8 MiB file (8 << 20 bytes) for mkfs.ext2 to format.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(8 << 20));
        }
        QVERIFY(images::ok(u"mkfs.ext2"_qs, {u"-q"_qs, u"-F"_qs, image}));
        QVERIFY(QDir().mkpath(mountPoint));
        const readonly::Loop loop(image);
        if (loop.device().isEmpty())
            QSKIP(qPrintable(loop.whyNot()));
        const QString device = loop.device();
        const QByteArray before = images::bytesOf(image);
        {
            // Mounting read-only needs privilege; without it the whole test is skipped.
            if (::mount(QFile::encodeName(device).constData(), QFile::encodeName(mountPoint).constData(), "ext2",
                        MS_RDONLY, nullptr)
                != 0)
                QSKIP(qPrintable(u"mounting an ext2 loop device failed: "_qs + readonly::systemWords(errno)));
            // Detaches the mount when the block ends, even when a failing QCOMPARE returns early,
            // so the loop device can be released afterwards.
            struct Unmount {
                QByteArray at;
                ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
            } unmount{QFile::encodeName(mountPoint)};
            // A mounted device is a usage error with exit 2, and the message names the folder to
            // give instead.
            Run r = morvanta({u"--install"_qs, u"starting"_qs, u"logo.bmp"_qs, device}, dir_);
            QCOMPARE(r.status, 2);
            QCOMPARE(r.err, u"morvanta: cannot use \"%1\" for drive C (it is mounted at \"%2\": give that folder "
                            "as the disk instead)\n"_qs.arg(device, mountPoint));
            r = morvanta({u"--remove"_qs, u"all"_qs, device}, dir_, {u"LANG=sk_SK.UTF-8"_qs});
            QCOMPARE(r.status, 2);
            QCOMPARE(r.err, u"morvanta: „%1“ sa nedá použiť ako jednotka C (je pripojený v „%2“: ako disk zadaj "
                            "radšej tento priečinok)\n"_qs.arg(device, mountPoint));
        }

        const QStringList nobody{u"setpriv"_qs, u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs};
        if (::geteuid() != 0 || morvanta({u"--version"_qs}, dir_, {}, nobody).status != 0)
            QSKIP("no run as nobody (uid 65534) through setpriv: the refusal of a device one may not open is untested");
        // Run as uid 65534 from /. --remove all needs no picture, so nothing from dir_ is read.
        Run r = morvanta({u"--remove"_qs, u"all"_qs, device}, u"/"_qs, {}, nobody);
        QCOMPARE(r.status, 2);
        QCOMPARE(ownLines(r.err),
                 QStringList{
                     u"morvanta: cannot use \"%1\" for drive C (no permission to open the device: mount it "
                     "with udisksctl mount -b %1 and give the folder it is mounted at as the disk)"_qs.arg(device)});
        r = morvanta({u"--remove"_qs, u"all"_qs, device}, u"/"_qs, {u"LANG=sk_SK.UTF-8"_qs}, nobody);
        QCOMPARE(r.status, 2);
        QCOMPARE(ownLines(r.err),
                 QStringList{
                     u"morvanta: „%1“ sa nedá použiť ako jednotka C (nemáš právo otvoriť zariadenie: pripoj ho "
                     "príkazom udisksctl mount -b %1 a ako disk zadaj priečinok, kam sa pripojil)"_qs.arg(device)});
        // Neither refusal wrote to the device, so the image behind it is unchanged.
        QVERIFY(images::bytesOf(image) == before);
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
        // A bare disk argument that does not exist gets its refusal printed, with exit 2, instead
        // of shown in a dialog.
        Run r = morvanta({u"gone/WIN95"_qs}, dir_, env);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.startsWith(u"morvanta: cannot use \"gone/WIN95\""_qs), qPrintable(r.err));
        // With no arguments the windows are wanted. With no usable display the program ends with 1
        // and suggests xvfb-run. A crash would give status -1.
        r = morvanta({}, dir_, env);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"xvfb-run"_qs), qPrintable(r.err));
    }
    void refusalOffscreenDoesNotWait()
    {
        // With a platform that shows nothing, the refusal must still end the run with 2. A dialog
        // waiting for an answer would run into the 30 s limit and give -1.
        for (const QString& platform : {u"offscreen"_qs, u"minimal"_qs}) {
            const Run r = morvanta({u"gone/WIN95"_qs}, dir_, {u"QT_QPA_PLATFORM="_qs + platform, u"DISPLAY=:97"_qs});
            QCOMPARE(r.status, 2);
        }
    }
};

// The test runner itself starts no GUI application, so it needs no display.
QTEST_GUILESS_MAIN(TestLogoCommand)
#include "tst_logocommand.moc"
