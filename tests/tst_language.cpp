// One language throughout: every mode of the program, its successes and its
// failures, run under a Slovak and an English locale; a line of the other
// language, or a word of it left in a line, fails.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "core/foreignwords.h"
#include "core/state.h"
#include "images.h"
#include "logobmp.h"
#include "program.h"

namespace {

// Words of English that no Slovak line uses, and words of Slovak that no
// English line uses. Slovak's own "a", "no" and "to" are left out of the first.
const QStringList englishWords{
    u"the"_qs,     u"is"_qs,       u"not"_qs,        u"and"_qs,    u"or"_qs,        u"of"_qs,      u"with"_qs,
    u"for"_qs,     u"cannot"_qs,   u"could"_qs,      u"file"_qs,   u"folder"_qs,    u"picture"_qs, u"image"_qs,
    u"error"_qs,   u"denied"_qs,   u"found"_qs,      u"such"_qs,   u"directory"_qs, u"ready"_qs,   u"warning"_qs,
    u"usage"_qs,   u"invalid"_qs,  u"permission"_qs, u"bitmap"_qs, u"truncated"_qs, u"short"_qs,   u"needs"_qs,
    u"display"_qs, u"machine"_qs,  u"run"_qs,        u"it"_qs,     u"unknown"_qs,   u"options"_qs, u"show"_qs,
    u"shows"_qs,   u"takes"_qs,    u"only"_qs,       u"exit"_qs,   u"status"_qs,    u"version"_qs, u"license"_qs,
    u"free"_qs,    u"software"_qs, u"warranty"_qs,   u"see"_qs,    u"drive"_qs,     u"will"_qs,    u"its"_qs,
    u"own"_qs,     u"instead"_qs,  u"colour"_qs,     u"decode"_qs, u"header"_qs,    u"empty"_qs,   u"none"_qs,
    u"set"_qs,
};
const QStringList slovakWords{
    u"je"_qs,    u"nie"_qs,   u"sa"_qs,      u"alebo"_qs,    u"súbor"_qs,       u"priečinok"_qs, u"obraz"_qs,
    u"chyba"_qs, u"pozri"_qs, u"nedá"_qs,    u"voľba"_qs,    u"potrebuje"_qs,   u"ako"_qs,       u"pre"_qs,
    u"ani"_qs,   u"len"_qs,   u"obrázok"_qs, u"použitie"_qs, u"upozornenie"_qs, u"verzia"_qs,
};
// Letters of Slovak that English never writes, and its quotation marks.
const QRegularExpression slovakLetters(u"[áäčďéíĺľňóôŕšťúýžÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ„“]"_qs);

// A line with what belongs to no language taken out: the names the test
// gave (files, folders), quoted names, DOS paths, options, variables, URLs
// and a command shown as typed.
QString wordsOf(QString line, const QStringList& names)
{
    if (line.startsWith(u"  "_qs) && line.trimmed().startsWith(u"xvfb-run"_qs))
        return {};
    for (const QString& name : names)
        line.replace(name, u" "_qs);
    static const QList<QRegularExpression> noLanguage{
        QRegularExpression(u"„[^“]*“"_qs),
        QRegularExpression(u"\"[^\"]*\""_qs),
        QRegularExpression(u"<[^>]*>"_qs),
        QRegularExpression(u"[A-Za-z]:\\\\[^\\s)]*"_qs),
        QRegularExpression(u"(?<![\\w-])--?[a-z][a-z-]*"_qs),
        QRegularExpression(u"\\$?\\b[A-Z][A-Z0-9_]*[A-Z0-9]\\b"_qs),
        QRegularExpression(u"\\S*[/.]\\S*"_qs),
    };
    for (const QRegularExpression& r : noLanguage)
        line.replace(r, u" "_qs);
    return line;
}

// What is wrong with `line` for the language asked for; empty when nothing.
QString foreign(const QString& line, bool slovak, const QStringList& names)
{
    const QString words = wordsOf(line, names);
    if (!slovak && words.contains(slovakLetters))
        return u"a Slovak letter"_qs;
    const QStringList list = words.toLower().split(QRegularExpression(u"[^\\p{L}]+"_qs), Qt::SkipEmptyParts);
    for (const QString& w : list) {
        if (slovak && englishWords.contains(w))
            return u"the English word \""_qs + w + u"\""_qs;
        if (!slovak && slovakWords.contains(w))
            return u"the Slovak word \""_qs + w + u"\""_qs;
    }
    return {};
}

const QByteArray msdosSys = "[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nLogo=1\r\n";

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray png()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

class TestLanguage : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString dir_;
    // What the test names on the command line; not words of either language.
    const QStringList names_{u"morvanta"_qs, u"Morvanta"_qs,  u"Windows 95"_qs,         u"Windows"_qs,
                             u"WINDOWS"_qs,  u"win95.img"_qs, u"win95.qcow2"_qs,        u"nofat.img"_qs,
                             u"plain"_qs,    u"good.bmp"_qs,  u"small.bmp"_qs,          u"photo.png"_qs,
                             u"cut.bmp"_qs,  u"empty.bmp"_qs, u"notes.txt"_qs,          u"gone.bmp"_qs,
                             u"out.sys"_qs,  u"QEMU"_qs,      u"qemu-storage-daemon"_qs};

    struct Said {
        int status = -1;
        QStringList lines;  // standard output, then standard error
    };

    // Runs and checks every line of both outputs; returns them for a closer look.
    Said run(const QStringList& args, bool slovak, const QStringList& env = {})
    {
        QStringList all{slovak ? u"LANG=sk_SK.UTF-8"_qs : u"LANG=en_GB.UTF-8"_qs,
                        u"WINEPREFIX="_qs + dir_ + u"/noprefix"_qs};
        const ProgramRun r = runClean(QStringList{QStringLiteral(MORVANTA_BIN)} + args, all + env, dir_);
        [&] { QVERIFY2(r.status >= 0, qPrintable(args.join(u' '))); }();
        QStringList lines = QString::fromUtf8(r.out + r.err).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QString wrong = foreign(line, slovak, names_ + QStringList{dir_});
            if (!wrong.isEmpty()) {
                QTest::qFail(qPrintable(u"%1 in the %2 line of morvanta %3:\n%4"_qs.arg(
                                 wrong, slovak ? u"Slovak"_qs : u"English"_qs, args.join(u' '), line)),
                             __FILE__, __LINE__);
                return {};
            }
        }
        return {r.status, lines};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        dir_ = tmp_.path();
        writeFile(dir_ + u"/good.bmp"_qs, makeBmp({}));
        writeFile(dir_ + u"/small.bmp"_qs, makeBmp({.width = 320, .height = 200}));
        writeFile(dir_ + u"/cut.bmp"_qs, makeBmp({}).left(600));
        writeFile(dir_ + u"/empty.bmp"_qs, {});
        writeFile(dir_ + u"/notes.txt"_qs, "not a picture");
        writeFile(dir_ + u"/photo.png"_qs, png());
        writeFile(dir_ + u"/cut.png"_qs, png().left(45));  // the header whole, the pixels cut
        QDir().mkpath(dir_ + u"/plain"_qs);
        // A partition table whose partition holds no file system.
        writeFile(dir_ + u"/nofat.img"_qs, QByteArray(4 << 20, '\0'));
        QVERIFY(images::ok(u"sfdisk"_qs, {u"-q"_qs, dir_ + u"/nofat.img"_qs}, "label: dos\nstart=2048, type=6\n"));
        const qint64 offset = images::makeDisk(dir_ + u"/win95.img"_qs);
        QVERIFY(offset > 0);
        QVERIFY(images::put(dir_ + u"/win95.img"_qs, offset, u"::/MSDOS.SYS"_qs, msdosSys));
    }

    // The detector itself: it finds a line left in the other language and
    // lets names, paths and commands through.
    void detector_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("slovak");
        QTest::addColumn<bool>("wrong");
        QTest::newRow("English in Slovak") << u"morvanta: cannot use \"x\" for drive C"_qs << true << true;
        QTest::newRow("system words in Slovak")
            << u"morvanta: Chyba 70: Prístup zamietnutý (Permission denied)"_qs << true << true;
        QTest::newRow("decoder words in Slovak") << u"poškodená bitmapa: The bitmap is truncated"_qs << true << true;
        QTest::newRow("Slovak in English") << u"morvanta: neznáma voľba „--x“"_qs << false << true;
        QTest::newRow("Slovak word without accents") << u"Chyba 53: File not found"_qs << false << true;
        QTest::newRow("Slovak line") << u"morvanta: „good.bmp“ sa nedá zapísať: je to priečinok"_qs << true << false;
        QTest::newRow("English line with a Slovak file name")
            << u"morvanta: cannot read \"súbor.bmp\": no such file"_qs << false << false;
        QTest::newRow("DOS path and option") << u"Chyba v C:\\WINDOWS\\LOGOW.SYS, pozri --windir"_qs << true << false;
        QTest::newRow("command") << u"  xvfb-run -a -s \"-screen 0 1024x768x24\" morvanta"_qs << true << false;
    }
    void detector()
    {
        QFETCH(QString, line);
        QFETCH(bool, slovak);
        QFETCH(bool, wrong);
        const QString found = foreign(line, slovak, {});
        QVERIFY2(found.isEmpty() != wrong, qPrintable(found.isEmpty() ? u"nothing found"_qs : found));
    }

    // The words from below the program's own, told in Slovak; English as they are.
    void foreignWords_data()
    {
        QTest::addColumn<int>("whose");  // 0: the C library's words, 1: the decoder's, 2: QEMU's
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("slovak");
        QTest::newRow("refusal") << 0 << u"Permission denied"_qs << u"prístup zamietnutý"_qs;
        // The longer text wins over the one it starts with.
        QTest::newRow("longest first") << 0 << u"Too many open files in system"_qs
                                       << u"v systéme je otvorených priveľa súborov"_qs;
        QTest::newRow("inside other words") << 0 << u"cannot open '/x': Read-only file system"_qs
                                            << u"cannot open '/x': súborový systém je len na čítanie"_qs;
        QTest::newRow("no words of ours")
            << 0 << QString::fromUtf8(strerrordesc_np(EHWPOISON)) << u"systémová chyba %1"_qs.arg(EHWPOISON);
        QTest::newRow("decoder with a number")
            << 1 << u"Unsupported bit count 7"_qs << u"nepodporovaný počet bitov 7"_qs;
        QTest::newRow("decoder with two")
            << 1 << u"Unreasonable bitmap size 5 x 0"_qs << u"nezmyselná veľkosť bitmapy 5 x 0"_qs;
        QTest::newRow("system words for a picture")
            << 1 << u"No such file or directory"_qs << u"súbor ani priečinok neexistuje"_qs;
        QTest::newRow("QEMU's words ending in the system's")
            << 2 << u"Could not open '/vm/w.qcow2': Permission denied"_qs << u"prístup zamietnutý"_qs;
        QTest::newRow("QEMU's own words")
            << 2 << u"Unsupported qcow2 version 4"_qs << u"QEMU hovorí „Unsupported qcow2 version 4“"_qs;
        QTest::newRow("Qt's decoder") << 1 << u"Unsupported image format"_qs << u"obrázok sa nedá dekódovať"_qs;
    }
    void foreignWords()
    {
        QFETCH(int, whose);
        QFETCH(QString, english);
        QFETCH(QString, slovak);
        SharedState eng;
        eng.lang = u"eng"_qs;
        const SharedState slov;
        const auto told = [&](const SharedState& s) {
            return whose == 1 ? decoderWords(s, english) : whose == 2 ? qemuWords(s, english) : systemWords(s, english);
        };
        QCOMPARE(told(slov), slovak);
        QCOMPARE(told(eng), english);
    }

    // Each finding the picture decoder can report has Slovak words of its own,
    // not only the plain "cannot be decoded".
    void everyDecoderFinding()
    {
        const SharedState slov;
        static const QRegularExpression finding(u"invalid\\((?:[^;]*\\? )?QStringLiteral\\(\"([^\"]+)\"\\)"_qs);
        static const QRegularExpression second(u": QStringLiteral\\(\"([^\"]+)\"\\)"_qs);
        QStringList found;
        for (const QString& name : {u"picture.cpp"_qs, u"makeready.cpp"_qs}) {
            QFile f(QStringLiteral(MORVANTA_SOURCE_DIR "/src/picture/") + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(f.readAll());
            for (const QRegularExpression& r : {finding, second})
                for (QRegularExpressionMatchIterator it = r.globalMatch(source); it.hasNext();)
                    found << it.next().captured(1);
        }
        QVERIFY2(found.size() > 10, qPrintable(found.join(u'\n')));
        for (QString text : found) {
            text.replace(QRegularExpression(u"%\\d"_qs), u"12"_qs);
            const QString words = decoderWords(slov, text);
            QVERIFY2(words != u"obrázok sa nedá dekódovať"_qs && words != text, qPrintable(text));
        }
    }

    // Every mode, its successes and its failures, in each language.
    void everyMode_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("before");  // run first, unchecked, so that each language finds the same
        const auto row = [](const char* name, const QStringList& args, int status, const QStringList& env = {},
                            const QStringList& before = {}) { QTest::newRow(name) << args << env << status << before; };
        row("help", {u"--help"_qs}, 0);
        row("version", {u"--version"_qs}, 0);
        row("unknown option", {u"--bogus"_qs}, 2);
        row("two disks", {u"plain"_qs, u"win95.img"_qs}, 2);
        row("five disks", {u"plain"_qs, u"plain"_qs, u"plain"_qs, u"plain"_qs, u"plain"_qs}, 2);
        row("missing disk", {u"gone.bmp"_qs}, 2);
        row("neither folder nor image", {u"notes.txt"_qs}, 2);
        row("no display", {u"win95.img"_qs}, 1);
        row("display out of reach", {u"win95.img"_qs}, 1, {u"DISPLAY=:3791"_qs, u"QT_QPA_PLATFORM=xcb"_qs});
        row("no Wayland display", {u"win95.img"_qs}, 1, {u"QT_QPA_PLATFORM=wayland"_qs});
        row("folder without system files", {u"plain"_qs}, 1);

        row("check",
            {u"--check"_qs, u"good.bmp"_qs, u"small.bmp"_qs, u"photo.png"_qs, u"cut.bmp"_qs, u"empty.bmp"_qs,
             u"notes.txt"_qs, u"gone.bmp"_qs, u"plain"_qs},
            1);
        row("check without files", {u"--check"_qs}, 2);
        row("make-logo", {u"--make-logo"_qs, u"photo.png"_qs, u"out.sys"_qs, u"--fill"_qs}, 0);
        row("make-logo of a broken bitmap", {u"--make-logo"_qs, u"cut.bmp"_qs, u"out.sys"_qs}, 1);
        row("make-logo of a broken PNG", {u"--make-logo"_qs, u"cut.png"_qs, u"out.sys"_qs}, 1);
        row("install a broken PNG", {u"--install"_qs, u"waiting"_qs, u"cut.png"_qs, u"win95.img"_qs}, 1);
        row("make-logo of no picture", {u"--make-logo"_qs, u"notes.txt"_qs, u"out.sys"_qs}, 1);
        row("make-logo of a missing file", {u"--make-logo"_qs, u"gone.bmp"_qs, u"out.sys"_qs}, 1);
        row("make-logo into a missing folder", {u"--make-logo"_qs, u"photo.png"_qs, u"gone/out.sys"_qs}, 1);
        row("make-logo onto a folder", {u"--make-logo"_qs, u"photo.png"_qs, u"plain"_qs}, 1);
        row("make-logo with one path", {u"--make-logo"_qs, u"photo.png"_qs}, 2);
        row("make-logo with two fits", {u"--make-logo"_qs, u"--fit"_qs, u"--fill"_qs, u"a"_qs, u"b"_qs}, 2);
        row("make-logo with an unknown colour", {u"--make-logo"_qs, u"--background"_qs, u"nocolour"_qs}, 2);
        row("make-logo without a colour", {u"--make-logo"_qs, u"photo.png"_qs, u"x"_qs, u"--background"_qs}, 2);

        row("install", {u"--install"_qs, u"starting"_qs, u"good.bmp"_qs, u"win95.img"_qs}, 0);
        row("install with a warning", {u"--install"_qs, u"waiting"_qs, u"small.bmp"_qs, u"win95.img"_qs}, 0);
        row("install a broken bitmap", {u"--install"_qs, u"shutdown"_qs, u"cut.bmp"_qs, u"win95.img"_qs}, 1);
        row("install a missing picture", {u"--install"_qs, u"starting"_qs, u"gone.bmp"_qs, u"win95.img"_qs}, 1);
        row("install into a missing Windows folder",
            {u"--install"_qs, u"waiting"_qs, u"good.bmp"_qs, u"--windir"_qs, u"C:\\NOPE"_qs, u"win95.img"_qs}, 1);
        row("install where MSDOS.SYS is missing", {u"--install"_qs, u"waiting"_qs, u"good.bmp"_qs, u"plain"_qs}, 1);
        row("install onto no FAT", {u"--install"_qs, u"starting"_qs, u"good.bmp"_qs, u"nofat.img"_qs}, 1);
        row("install without a picture", {u"--install"_qs, u"starting"_qs}, 2);
        row("install of no logo", {u"--install"_qs, u"all"_qs, u"good.bmp"_qs}, 2);
        row("install and remove", {u"--install"_qs, u"starting"_qs, u"--remove"_qs, u"all"_qs}, 2);
        row("windir with the start-up logo",
            {u"--install"_qs, u"starting"_qs, u"good.bmp"_qs, u"--windir"_qs, u"C:\\W"_qs}, 2);
        row("windir without a folder", {u"--remove"_qs, u"all"_qs, u"--windir"_qs}, 2);
        row("remove", {u"--remove"_qs, u"starting"_qs, u"win95.img"_qs}, 0, {},
            {u"--install"_qs, u"starting"_qs, u"good.bmp"_qs, u"win95.img"_qs});
        row("remove what is not there", {u"--remove"_qs, u"shutdown"_qs, u"win95.img"_qs}, 1);
        row("remove all", {u"--remove"_qs, u"all"_qs, u"win95.img"_qs}, 0);
        row("remove of no logo", {u"--remove"_qs, u"some"_qs}, 2);
        row("remove from two disks", {u"--remove"_qs, u"all"_qs, u"plain"_qs, u"plain"_qs}, 2);
        row("install a photo, made ready", {u"--install"_qs, u"waiting"_qs, u"photo.png"_qs, u"win95.img"_qs}, 0);
        row("install as it is", {u"--install"_qs, u"shutdown"_qs, u"photo.png"_qs, u"--as-is"_qs, u"win95.img"_qs}, 0);
        row("install as it is and filled",
            {u"--install"_qs, u"starting"_qs, u"photo.png"_qs, u"--as-is"_qs, u"--fill"_qs, u"win95.img"_qs}, 2);
        row("list", {u"--list"_qs, u"win95.img"_qs}, 0, {},
            {u"--install"_qs, u"waiting"_qs, u"small.bmp"_qs, u"--as-is"_qs, u"win95.img"_qs});
        row("list no FAT", {u"--list"_qs, u"nofat.img"_qs}, 1);
        row("list where MSDOS.SYS is missing", {u"--list"_qs, u"plain"_qs}, 1);
        row("list of two disks", {u"--list"_qs, u"plain"_qs, u"plain"_qs}, 2);
        row("list with a make-logo option", {u"--list"_qs, u"--fill"_qs, u"win95.img"_qs}, 2);
    }
    void everyMode()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(int, status);
        QFETCH(QStringList, before);
        for (const bool slovak : {true, false}) {
            if (!before.isEmpty())
                QCOMPARE(runClean(QStringList{QStringLiteral(MORVANTA_BIN)} + before, {}, dir_).status, 0);
            const Said said = run(args, slovak, env);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(said.status, status);
            // Each failure says why.
            if (status != 0)
                QVERIFY2(!said.lines.isEmpty(), qPrintable(args.join(u' ')));
        }
    }

    // A qcow2 image when QEMU's daemon is not to be found: the advice names
    // the package in the user's language.
    void qcow2WithoutQemu()
    {
        if (QStandardPaths::findExecutable(u"qemu-img"_qs).isEmpty())
            QSKIP("qemu-img is not installed (Debian package qemu-utils)");
        QVERIFY(images::ok(u"qemu-img"_qs,
                           {u"convert"_qs, u"-O"_qs, u"qcow2"_qs, dir_ + u"/win95.img"_qs, dir_ + u"/win95.qcow2"_qs}));
        const QString bin = dir_ + u"/bin"_qs;
        QDir().mkpath(bin);
        for (const bool slovak : {true, false}) {
            const QStringList lines = run({u"--install"_qs, u"starting"_qs, u"good.bmp"_qs, u"win95.qcow2"_qs}, slovak,
                                          {u"PATH="_qs + bin})
                                          .lines;
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(lines.join(u'\n').contains(slovak ? u"nie je nainštalovaný"_qs : u"is not installed"_qs),
                     qPrintable(lines.join(u'\n')));
        }
    }

    // Help and version: the GNU form, lines that fit a terminal.
    void helpAndVersion()
    {
        for (const bool slovak : {true, false}) {
            const QStringList help = run({u"--help"_qs}, slovak).lines;
            QVERIFY(!help.isEmpty());
            QCOMPARE(help.first(),
                     slovak ? u"Použitie: morvanta [PRIEČINOK | OBRAZ]"_qs : u"Usage: morvanta [FOLDER | IMAGE]"_qs);
            for (const QString& line : help)
                QVERIFY2(line.size() <= 79, qPrintable(line));
            for (const QString& option :
                 {u"--install"_qs, u"--as-is"_qs, u"--remove"_qs, u"--windir"_qs, u"--list"_qs, u"--check"_qs,
                  u"--make-logo"_qs, u"--fit"_qs, u"--fill"_qs, u"--stretch"_qs, u"--background"_qs, u"--no-dither"_qs,
                  u"--moving-bar"_qs, u"--help"_qs, u"--version"_qs})
                QVERIFY2(help.join(u'\n').contains(u"\n  "_qs + option), qPrintable(option));

            const QStringList version = run({u"--version"_qs}, slovak).lines;
            QCOMPARE(version.size(), 5);
            QCOMPARE(version[0], u"morvanta " MORVANTA_VERSION ""_qs);
            QVERIFY2(version[1].startsWith(u"Copyright "_qs), qPrintable(version[1]));
            QVERIFY2(version[2].contains(u"GPLv3+"_qs)
                         && version[2].contains(u"<https://gnu.org/licenses/gpl.html>"_qs),
                     qPrintable(version[2]));
            QVERIFY2(version[4].contains(slovak ? u"ZÁRUKA"_qs : u"NO WARRANTY"_qs), qPrintable(version[4]));
        }
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
