// tools/demo-prefix.sh: the drive map it prepares is read by the program's own
// drive table as intended, its samples load (or are refused) as the picker
// would load them, and a rerun keeps what the user did on the demo drive.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "dos/dosfs.h"
#include "dos/imagesearch.h"
#include "picture/picture.h"
#include "picture/readiness.h"

namespace {

// Runs the script; returns its exit code (-1 if it did not run).
int runScript(const QString& prefix, const QString& samplesTool, QString* errors = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral(MORVANTA_SOURCE_DIR "/tools/demo-prefix.sh"), prefix, samplesTool});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (errors)
        *errors = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitCode();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class TestDemoPrefix : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString prefix_;
    QString startDir_;

private slots:
    void initTestCase()
    {
        startDir_ = QDir::currentPath();
        QVERIFY(tmp_.isValid());
        prefix_ = tmp_.filePath(QStringLiteral("demo"));
        QString errors;
        QCOMPARE(runScript(prefix_, QStringLiteral(MORVANTA_SAMPLES), &errors), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

    void cleanupTestCase() { QDir::setCurrent(startDir_); }

    void drivesAreAsIntended()
    {
        const DosFileServices fs(prefix_);
        const DosDrive* c = fs.drive(QLatin1Char('c'));
        QVERIFY(c);
        QVERIFY(c->ready);
        QCOMPARE(QFileInfo(c->root).canonicalFilePath(),
                 QFileInfo(prefix_ + QStringLiteral("/drive_c")).canonicalFilePath());
        const DosDrive* z = fs.drive(QLatin1Char('z'));
        QVERIFY(z);
        QCOMPARE(z->root, QStringLiteral("/"));
        QCOMPARE(fs.drives().size(), 2);

        const Result<DosListing> root = fs.list(QStringLiteral("c:\\"));
        QVERIFY(root.ok());
        QCOMPARE(root.value.folders, (QStringList{QStringLiteral("SAMPLES"), QStringLiteral("WINDOWS")}));
        // The Windows-directory prompt is answered with C:\WINDOWS.
        DosFileServices moving(prefix_);
        QVERIFY(!moving.chdir(QStringLiteral("C:\\WINDOWS")).failed());
    }

    // ./run starts the program in the samples folder, so the picker opens there.
    void startsInSamplesFolder()
    {
        QVERIFY(QDir::setCurrent(prefix_ + QStringLiteral("/drive_c/SAMPLES")));
        const DosFileServices fs(prefix_);
        QDir::setCurrent(startDir_);
        QCOMPARE(fs.currentDirectory().toLower(), QStringLiteral("c:\\samples"));
    }

    void samplesLoadAsThePickerLoadsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("firstMoving");  // 0: still, or not a logo Windows shows
        QTest::newRow("gradient") << "sunrise.bmp" << 0 << 24 << 0;
        QTest::newRow("starfield") << "stars.bmp" << 0 << 24 << 0;
        QTest::newRow("checkerboard") << "checker.bmp" << 0 << 24 << 0;
        QTest::newRow("moving rainbow, ready for Windows") << "rainbow.bmp" << 0 << 8 << 0xEC;
        QTest::newRow("text named .bmp") << "notabmp.bmp" << int(errnum::InvalidPicture) << 0 << 0;
    }

    void samplesLoadAsThePickerLoadsThem()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        QFETCH(int, bits);
        QFETCH(int, firstMoving);
        const DosFileServices fs(prefix_);
        const Result<DosListing> listing = fs.list(QStringLiteral("c:\\samples"));
        QVERIFY(listing.ok());
        QVERIFY2(listing.value.files.contains(name), qPrintable(listing.value.files.join(u' ')));

        const PictureLoader loader([&fs](const QString& path) { return fs.readFile(path); });
        const Result<Picture> loaded = loader.load(QStringLiteral("c:\\samples\\") + name);
        QCOMPARE(loaded.err.number, error);
        if (error == 0) {
            QCOMPARE(loaded.value.kind, Picture::Bitmap);
            QCOMPARE(loaded.value.image.size(), QSize(320, 400));
            const QByteArray bytes = readFile(fs.resolve(QStringLiteral("c:\\samples\\") + name).value);
            QCOMPARE(bytes.left(2), QByteArray("BM"));
            QCOMPARE(int(quint8(bytes.at(28))), bits);
            // The 24-bit ones show the band in the picker; the 8-bit one is ready and moves.
            const logo::Readiness readiness = logo::readiness(bytes);
            QCOMPARE(readiness.ready(), bits == 8);
            QCOMPARE(readiness.animated() ? readiness.firstAnimated : 0, firstMoving);
            if (firstMoving) {
                // Something on the picture uses the moving colours, so the user sees it move.
                const QImage& image = loaded.value.image;
                QCOMPARE(image.format(), QImage::Format_Indexed8);
                QVERIFY(image.pixelIndex(0, image.height() - 1) >= firstMoving);
                QVERIFY(image.pixelIndex(0, 0) < firstMoving);
            }
        }
    }

    void rerunKeepsTheUsersFilesAndSameSamples()
    {
        const QString driveC = prefix_ + QStringLiteral("/drive_c");
        const QByteArray sunrise = readFile(driveC + QStringLiteral("/SAMPLES/sunrise.bmp"));
        QFile logo(driveC + QStringLiteral("/logo.sys"));
        QVERIFY(logo.open(QIODevice::WriteOnly));
        logo.write("installed by the user");
        logo.close();

        QCOMPARE(runScript(prefix_, QStringLiteral(MORVANTA_SAMPLES)), 0);
        QCOMPARE(readFile(driveC + QStringLiteral("/logo.sys")), QByteArray("installed by the user"));
        QCOMPARE(readFile(driveC + QStringLiteral("/SAMPLES/sunrise.bmp")), sunrise);
        QCOMPARE(QFileInfo(prefix_ + QStringLiteral("/dosdevices/c:")).symLinkTarget(),
                 QFileInfo(driveC).absoluteFilePath());
        QCOMPARE(QDir(prefix_ + QStringLiteral("/dosdevices"))
                     .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("c:")});
    }

    void refusesWhatItShouldNotTouch_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("no sample tool") << "missing-tool";
        QTest::newRow("c: is a real folder") << "c-folder";
    }

    void refusesWhatItShouldNotTouch()
    {
        QFETCH(QString, setup);
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("demo"));
        QString tool = QStringLiteral(MORVANTA_SAMPLES);
        if (setup == QLatin1String("missing-tool"))
            tool = dir.filePath(QStringLiteral("no-such-tool"));
        else
            QVERIFY(QDir().mkpath(prefix + QStringLiteral("/dosdevices/c:/keep")));

        QString errors;
        QVERIFY(runScript(prefix, tool, &errors) > 0);
        QVERIFY(!errors.isEmpty());
        QVERIFY(!QFileInfo::exists(prefix + QStringLiteral("/drive_c")));
        if (setup == QLatin1String("c-folder"))
            QVERIFY(QFileInfo(prefix + QStringLiteral("/dosdevices/c:/keep")).isDir());
    }

    // tools/demo-image.sh: a disk image the program takes as c: and finds as a
    // Windows disk, with the same samples; a rerun keeps it, with what was installed in it.
    void demoImage()
    {
        const QString image = tmp_.filePath(QStringLiteral("demo-win95.img"));
        const auto make = [&] {
            QProcess p;
            p.start(QStringLiteral("bash"), {QStringLiteral(MORVANTA_SOURCE_DIR "/tools/demo-image.sh"), image,
                                             QStringLiteral(MORVANTA_SAMPLES)});
            return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        QVERIFY(make());
        // A Windows 95 disk to the search for disks in images, as a real one is.
        QVERIFY(lookIntoImage(image) == ImageLook::Windows);
        {
            DosFileServices fs(prefix_, image);
            const DosDrive* c = fs.drive(QLatin1Char('c'));
            QVERIFY(c && c->ready && c->kind == DosDrive::Kind::Image);
            QCOMPARE(fs.list(QStringLiteral("c:\\")).value.folders,
                     (QStringList{QStringLiteral("SAMPLES"), QStringLiteral("WINDOWS")}));
            // The same samples as on the demo drive, in upper-case 8.3 names.
            QStringList samples;
            for (const QString& name :
                 QDir(prefix_ + QStringLiteral("/drive_c/SAMPLES")).entryList(QDir::Files, QDir::Name))
                samples.append(name.toUpper());
            QCOMPARE(fs.list(QStringLiteral("c:\\samples")).value.files, samples);
            const PictureLoader loader([&fs](const QString& path) { return fs.readFile(path); });
            const Result<Picture> sunrise = loader.load(QStringLiteral("c:\\samples\\sunrise.bmp"));
            QCOMPARE(sunrise.value.image.size(), QSize(320, 400));
            QVERIFY(!fs.copyOver(QStringLiteral("c:\\samples\\sunrise.bmp"), QStringLiteral("c:\\logo.sys")).failed());
        }
        const QByteArray before = readFile(image);
        QVERIFY(make());
        QVERIFY(readFile(image) == before);
    }
};

QTEST_GUILESS_MAIN(TestDemoPrefix)
#include "tst_demoprefix.moc"
