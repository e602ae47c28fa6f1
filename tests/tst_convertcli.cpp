// morvanta --check and --make-logo, run as a user runs them: no display, the
// locale's language, exit status and the lines on standard output and error.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "hostfiles.h"
#include "logobmp.h"
#include "picture/readiness.h"
#include "program.h"

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray png()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    return encoded(image, "PNG");
}

}  // namespace

class TestConvertCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void modes_data();
    void modes();
    void helpListsEveryMode();

private:
    struct Run {
        int status;
        QStringList out;
        QStringList err;
    };
    Run run(const QStringList& args, const QStringList& env);

    QTemporaryDir tmp_;
};

void TestConvertCli::initTestCase()
{
    QVERIFY(tmp_.isValid());
    const QString d = tmp_.path();
    writeFile(d + u"/ready.bmp"_qs, makeBmp({}));
    writeFile(d + u"/moving.bmp"_qs, makeBmp({.important = 236}));
    writeFile(d + u"/photo.bmp"_qs, makeBmp({.width = 64, .height = 48, .bits = 24}));
    writeFile(d + u"/pic.png"_qs, png());
    writeFile(d + u"/notes.txt"_qs, "a text file\n");
    QByteArray huge = makeBmp({.width = 1, .height = 1, .bits = 24});
    qToLittleEndian<qint32>(60000, huge.data() + 18);
    qToLittleEndian<qint32>(60000, huge.data() + 22);
    writeFile(d + u"/huge.bmp"_qs, huge);
    writeFile(d + u"/afile"_qs, "a file where a folder should be\n");
    QVERIFY(QDir(d).mkpath(u"out"_qs));
}

TestConvertCli::Run TestConvertCli::run(const QStringList& args, const QStringList& env)
{
    const ProgramRun r = runClean(QStringList{QStringLiteral(MORVANTA_BIN)} + args, env, tmp_.path());
    if (r.status < 0)
        return {-1, {}, {}};
    return {r.status, QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts),
            QString::fromUtf8(r.err).split(u'\n', Qt::SkipEmptyParts)};
}

void TestConvertCli::modes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("out");  // every line, exactly
    QTest::addColumn<QString>("err");      // the one line on standard error, by its start; "" for none
    QTest::addColumn<QString>("dest");     // a file that is a ready logo afterwards, or as it was before

    const QStringList en{u"LANG=en_GB.UTF-8"_qs};
    const QStringList sk{u"LANG=sk_SK.UTF-8"_qs};
    const QStringList allReady{u"--check"_qs, u"ready.bmp"_qs, u"moving.bmp"_qs};
    const QStringList mixed{u"--check"_qs, u"ready.bmp"_qs, u"photo.bmp"_qs,
                            u"pic.png"_qs, u"notes.txt"_qs, u"gone.bmp"_qs};

    QTest::newRow("check, all ready") << allReady << en << 0
                                      << QStringList{u"ready.bmp: ready"_qs, u"moving.bmp: ready, 20 moving colours"_qs}
                                      << QString() << QString();
    QTest::newRow("check, all ready, Slovak")
        << allReady << sk << 0
        << QStringList{u"ready.bmp: pripravené"_qs, u"moving.bmp: pripravené, 20 pohyblivých farieb"_qs} << QString()
        << QString();
    QTest::newRow("check, some not")
        << mixed << en << 1
        << QStringList{u"ready.bmp: ready"_qs,
                       u"photo.bmp: Windows 95 will show its own logo instead: 64 × 48, 24 bits a pixel."_qs,
                       u"pic.png: PNG picture: Windows 95 takes only bitmaps."_qs, u"notes.txt: not a picture"_qs,
                       u"gone.bmp: no such file"_qs}
        << QString() << QString();
    QTest::newRow("check, some not, Slovak")
        << mixed << sk << 1
        << QStringList{u"ready.bmp: pripravené"_qs,
                       u"photo.bmp: Windows 95 namiesto neho ukáže svoje logo: 64 × 48, 24 bitov na bod."_qs,
                       u"pic.png: Obrázok PNG: Windows 95 berie len bitmapy."_qs, u"notes.txt: nie je to obrázok"_qs,
                       u"gone.bmp: taký súbor neexistuje"_qs}
        << QString() << QString();
    // LC_ALL wins over LANG, LC_MESSAGES over LANG; empty ones count as unset.
    QTest::newRow("LC_ALL over LANG") << QStringList{u"--check"_qs, u"ready.bmp"_qs}
                                      << QStringList{u"LC_ALL=C.UTF-8"_qs, u"LANG=sk_SK.UTF-8"_qs} << 0
                                      << QStringList{u"ready.bmp: ready"_qs} << QString() << QString();
    QTest::newRow("LC_MESSAGES over LANG")
        << QStringList{u"--check"_qs, u"ready.bmp"_qs}
        << QStringList{u"LC_ALL="_qs, u"LC_MESSAGES=sk_SK.UTF-8"_qs, u"LANG=en_US.UTF-8"_qs} << 0
        << QStringList{u"ready.bmp: pripravené"_qs} << QString() << QString();
    QTest::newRow("check, no file") << QStringList{u"--check"_qs} << en << 2 << QStringList{}
                                    << u"morvanta: --check needs at least one file"_qs << QString();

    const auto make = [](QStringList more) { return QStringList{u"--make-logo"_qs} + more; };
    QTest::newRow("make from PNG") << make({u"pic.png"_qs, u"out/a.sys"_qs}) << en << 0 << QStringList{} << QString()
                                   << u"out/a.sys"_qs;
    QTest::newRow("make with every option") << make({u"--fill"_qs, u"photo.bmp"_qs, u"out/b.sys"_qs, u"--background"_qs,
                                                     u"#204080"_qs, u"--no-dither"_qs, u"--moving-bar"_qs})
                                            << en << 0 << QStringList{} << QString() << u"out/b.sys"_qs;
    QTest::newRow("make over an old logo") << make({u"ready.bmp"_qs, u"out/keep.sys"_qs, u"--stretch"_qs}) << en << 0
                                           << QStringList{} << QString() << u"out/keep.sys"_qs;
    QTest::newRow("no such source") << make({u"gone.png"_qs, u"out/c.sys"_qs}) << en << 1 << QStringList{}
                                    << u"morvanta: cannot read \"gone.png\": no such file"_qs << u"out/c.sys"_qs;
    QTest::newRow("no such source, Slovak")
        << make({u"gone.png"_qs, u"out/c.sys"_qs}) << sk << 1 << QStringList{}
        << u"morvanta: „gone.png“ sa nedá prečítať: taký súbor neexistuje"_qs << u"out/c.sys"_qs;
    QTest::newRow("not a picture") << make({u"notes.txt"_qs, u"out/old.sys"_qs}) << en << 1 << QStringList{}
                                   << u"morvanta: \"notes.txt\" is not a picture"_qs << u"out/old.sys"_qs;
    QTest::newRow("not a picture, Slovak") << make({u"notes.txt"_qs, u"out/old.sys"_qs}) << sk << 1 << QStringList{}
                                           << u"morvanta: „notes.txt“ nie je obrázok"_qs << u"out/old.sys"_qs;
    QTest::newRow("too big") << make({u"huge.bmp"_qs, u"out/d.sys"_qs}) << en << 1 << QStringList{}
                             << u"morvanta: \"huge.bmp\" is too big to decode (60000 × 60000)"_qs << u"out/d.sys"_qs;
    QTest::newRow("folder missing") << make({u"pic.png"_qs, u"nowhere/e.sys"_qs}) << en << 1 << QStringList{}
                                    << u"morvanta: cannot write \"nowhere/e.sys\": the folder "_qs << QString();
    QTest::newRow("folder missing, Slovak") << make({u"pic.png"_qs, u"nowhere/e.sys"_qs}) << sk << 1 << QStringList{}
                                            << u"morvanta: „nowhere/e.sys“ sa nedá zapísať: priečinok "_qs << QString();
    QTest::newRow("a file for the folder") << make({u"pic.png"_qs, u"afile/e.sys"_qs}) << en << 1 << QStringList{}
                                           << u"morvanta: cannot write \"afile/e.sys\""_qs << QString();
    QTest::newRow("DEST a folder") << make({u"pic.png"_qs, u"out"_qs}) << en << 1 << QStringList{}
                                   << u"morvanta: cannot write \"out\": it is a folder"_qs << QString();
    QTest::newRow("two fits") << make({u"--fit"_qs, u"--fill"_qs, u"pic.png"_qs, u"out/f.sys"_qs}) << en << 2
                              << QStringList{} << u"morvanta: choose one of --fit, --fill and --stretch"_qs
                              << u"out/f.sys"_qs;
    QTest::newRow("bad colour") << make({u"pic.png"_qs, u"out/f.sys"_qs, u"--background"_qs, u"sunny"_qs}) << sk << 2
                                << QStringList{} << u"morvanta: neznáma farba „sunny“"_qs << u"out/f.sys"_qs;
    QTest::newRow("no DEST") << make({u"pic.png"_qs}) << en << 2 << QStringList{}
                             << u"morvanta: --make-logo needs a SOURCE and a DEST"_qs << QString();
    QTest::newRow("unknown option") << make({u"--sharpen"_qs, u"pic.png"_qs, u"out/f.sys"_qs}) << en << 2
                                    << QStringList{} << u"morvanta: unknown option \"--sharpen\""_qs << u"out/f.sys"_qs;
}

void TestConvertCli::modes()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(int, status);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    QFETCH(QString, dest);

    const QString destPath = tmp_.path() + u'/' + dest;
    const QByteArray old = "an old logo";
    if (!dest.isEmpty())
        writeFile(destPath, old);
    const QByteArray pngBefore = readFile(tmp_.path() + u"/pic.png"_qs);

    const Run r = run(args, env);
    QCOMPARE(r.status, status);
    QCOMPARE(r.out, out);
    if (err.isEmpty()) {
        QCOMPARE(r.err, QStringList{});
    } else {
        QCOMPARE(r.err.size(), 1);
        QVERIFY2(r.err.first().startsWith(err), qPrintable(r.err.first()));
    }
    QCOMPARE(readFile(tmp_.path() + u"/pic.png"_qs), pngBefore);
    if (dest.isEmpty())
        return;
    const QByteArray after = readFile(destPath);
    if (status != 0) {
        QCOMPARE(after, old);  // nothing written over it
        return;
    }
    QCOMPARE(after.size(), 129078);
    const logo::Readiness ready = logo::readiness(after);
    QVERIFY(ready.ready());
    QCOMPARE(ready.firstAnimated, args.contains(u"--moving-bar"_qs) ? 236 : 0);
    QVERIFY(!QImage::fromData(after, "BMP").isNull());
}

void TestConvertCli::helpListsEveryMode()
{
    const Run r = run({u"--help"_qs}, {});
    QCOMPARE(r.status, 0);
    // A long form may go on on the next line.
    const QString help = r.out.join(u' ').simplified();
    for (const QString& mode : {u"morvanta [FOLDER | IMAGE]"_qs, u"morvanta --check FILE..."_qs,
                                u"morvanta --make-logo SOURCE DEST [--fit|--fill|--stretch] [--background COLOUR]"_qs,
                                u"[--no-dither] [--moving-bar]"_qs, u"morvanta --help | --version"_qs})
        QVERIFY2(help.contains(mode), qPrintable(mode));
}

QTEST_GUILESS_MAIN(TestConvertCli)
#include "tst_convertcli.moc"
