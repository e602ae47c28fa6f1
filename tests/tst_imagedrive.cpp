// Drives inside disk images, seen from above the file services: the drive
// list's words, browsing, previews, installing and removing through the real
// windows, copies between folders and images, and a disk in use.

#include <QBuffer>
#include <QImage>
#include <QProcess>

#include "core/state.h"
#include "fixture.h"
#include "host/diskuse.h"
#include "images/qemuexport.h"
#include "images.h"
#include "readonly.h"

using namespace images;

namespace {

const QByteArray sky = bitmap(320, 400, Qt::blue);

}  // namespace

class TestImageDrive : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString raw_;  // MBR disk with WINDOWS\ and SAMPLES\SKY.BMP
    qint64 at_ = 0;

    QString copyOf(const QString& name)
    {
        const QString path = tmp_.filePath(name);
        QFile::remove(path);
        QFile::copy(raw_, path);
        return path;
    }

private slots:
    void initTestCase()
    {
        raw_ = tmp_.filePath(u"base.img"_qs);
        at_ = makeDisk(raw_);
        QVERIFY(at_ > 0);
        QVERIFY(ok(u"mmd"_qs, {u"-i"_qs, at(raw_, at_), u"::/SAMPLES"_qs}));
        QVERIFY(put(raw_, at_, u"::/SAMPLES/SKY.BMP"_qs, sky));
    }

    // The drive list's words for usable and unusable images, in both languages.
    void driveTexts()
    {
        QTemporaryDir prefix;
        QDir(prefix.path()).mkpath(u"dosdevices"_qs);
        const QString img = copyOf(u"win95.img"_qs);
        const QString qcow = tmp_.filePath(u"win95.qcow2"_qs);
        QFile::remove(qcow);
        QVERIFY(ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"qcow2"_qs, img, qcow}));
        const QString text = tmp_.filePath(u"notes.img"_qs);
        Fixture::write(text, "no disk at all");
        QFile::link(img, prefix.path() + u"/dosdevices/c:"_qs);
        QFile::link(qcow, prefix.path() + u"/dosdevices/e:"_qs);
        QFile::link(text, prefix.path() + u"/dosdevices/f:"_qs);
        const DosFileServices fs(prefix.path());

        SharedState eng;
        eng.lang = u"eng"_qs;
        SharedState slov;
        const auto textOf = [&](const SharedState& s, QChar letter) { return driveText(s, *fs.drive(letter)); };
        QCOMPARE(textOf(eng, u'c'), u"c: [win95.img]"_qs);
        QCOMPARE(textOf(eng, u'e'), u"e: [win95.qcow2]"_qs);  // QEMU's engine shows it as a raw disk
        QCOMPARE(textOf(eng, u'f'), u"f: [notes.img: no FAT file system found]"_qs);
        QCOMPARE(textOf(slov, u'f'), u"f: [notes.img: nenašiel sa súborový systém FAT]"_qs);

        // Picking it gives "not ready", and the reason in the user's words.
        const Result<DosListing> listing = fs.list(u"f:\\"_qs);
        QCOMPARE(listing.err.number, errnum::DiskNotReady);
        QCOMPARE(reasonText(slov, listing.err), u"nenašiel sa súborový systém FAT"_qs);
    }

    // An image that cannot be a drive says why in the picker's drive list, and
    // picking it gives the usual I/O error box, the lists staying as they were.
    void unusableImageInThePicker()
    {
        const QString vdi = tmp_.filePath(u"dyn.vdi"_qs);
        QFile::remove(vdi);
        QVERIFY(ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"vdi"_qs, raw_, vdi}));
        QemuEngine engine;
        engine.daemon = u"no-qemu-storage-daemon"_qs;
        QemuEngine::set(engine);
        Fixture fx({{u"e:"_qs, vdi}});
        QemuEngine::set(QemuEngine{});
        fx.start();
        fx.ctx->form1().Option5->click();  // English
        fx.ctx->form1().Command3->click();
        PickerForm& p = fx.ctx->form3();
        const QString before = p.Drive1->drive();
        const int row = p.Drive1->findText(u"e:"_qs, Qt::MatchStartsWith);
        QCOMPARE(p.Drive1->itemText(row),
                 u"e: [dyn.vdi: dynamic VDI image: no-qemu-storage-daemon is not installed (Debian package "
                 "qemu-system-common); install it, or convert the image with qemu-img convert -O raw]"_qs);
        p.Drive1->setCurrentIndex(row);
        QCOMPARE(fx.dialogs->shown.size(), 1);
        QCOMPARE(fx.dialogs->shown.first().text, u"I/O error"_qs);
        QCOMPARE(p.Drive1->drive(), before);
    }

    // The file services on image drives: a dosdevices link and the c: of a run,
    // paths, copies between a folder and images both ways, and removal.
    void services()
    {
        QTemporaryDir prefix;
        QDir(prefix.path()).mkpath(u"dosdevices"_qs);
        QDir(prefix.path()).mkpath(u"host/pics"_qs);
        Fixture::write(prefix.path() + u"/host/pics/sea.bmp"_qs, sky);
        const QString c = copyOf(u"c.img"_qs);
        const QString vhd = tmp_.filePath(u"d.vhd"_qs);
        QFile::remove(vhd);
        QVERIFY(ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"vpc"_qs, u"-o"_qs, u"subformat=fixed"_qs, raw_, vhd}));
        QFile::link(u"../host"_qs, prefix.path() + u"/dosdevices/h:"_qs);
        QFile::link(vhd, prefix.path() + u"/dosdevices/d:"_qs);
        DosFileServices fs(prefix.path(), c);

        QCOMPARE(fs.drive(u'c')->kind, DosDrive::Kind::Image);
        QVERIFY(fs.drive(u'c')->ready);
        QCOMPARE(fs.drive(u'h')->kind, DosDrive::Kind::Folder);
        QCOMPARE(fs.resolve(u"c:\\windows"_qs).err.number, errnum::PathFileAccess);  // no host path inside an image

        QVERIFY(!fs.chdir(u"c:\\samples"_qs).failed());
        QCOMPARE(fs.currentDirectory(), u"c:\\samples"_qs);
        QCOMPARE(fs.list(u"c:"_qs).value.files, QStringList{u"SKY.BMP"_qs});
        QCOMPARE(fs.list(u"c:\\"_qs, DosFileServices::Entries::FoldersOnly).value.folders,
                 (QStringList{u"SAMPLES"_qs, u"WINDOWS"_qs}));
        QVERIFY(fs.list(u"c:\\"_qs, DosFileServices::Entries::FoldersOnly).value.files.isEmpty());
        QCOMPARE(fs.chdir(u"c:\\nowhere"_qs).number, errnum::PathNotFound);
        QCOMPARE(fs.chdir(u"c:\\samples\\sky.bmp"_qs).number, errnum::PathNotFound);
        QCOMPARE(fs.currentDirectory(), u"c:\\samples"_qs);
        QCOMPARE(fs.dosForm(u"c:..\\windows\\.\\"_qs).value, u"c:\\windows"_qs);
        QCOMPARE(fs.readFile(u"sky.bmp"_qs).value, sky);

        // Folder -> image, image -> image, image -> folder.
        QVERIFY(!fs.copyOver(u"h:\\pics\\sea.bmp"_qs, u"c:\\logo.sys"_qs).failed());
        QCOMPARE(fileIn(c, at_, u"::/LOGO.SYS"_qs), sky);
        QVERIFY(!fs.copyOver(u"c:\\logo.sys"_qs, u"d:\\windows\\logow.sys"_qs).failed());
        QCOMPARE(fs.readFile(u"d:\\WINDOWS\\LOGOW.SYS"_qs).value, sky);
        QVERIFY(!fs.copyOver(u"d:\\windows\\logow.sys"_qs, u"h:\\back.sys"_qs).failed());
        QCOMPARE(Fixture::read(prefix.path() + u"/host/back.sys"_qs), sky);
        // The check of the bytes may refuse them; nothing is written then.
        const Err refused = fs.copyOver(u"h:\\back.sys"_qs, u"c:\\windows\\logos.sys"_qs,
                                        [](const QByteArray&) { return Err::of(errnum::InvalidPicture, u"no"_qs); });
        QCOMPARE(refused.number, errnum::InvalidPicture);
        QCOMPARE(fs.list(u"c:\\windows"_qs).value.files, QStringList{});

        QVERIFY(!fs.remove(u"c:\\LOGO.SYS"_qs).failed());
        QCOMPARE(fs.remove(u"c:\\LOGO.SYS"_qs).number, errnum::FileNotFound);
        QCOMPARE(fs.remove(u"c:\\nope\\LOGO.SYS"_qs).number, errnum::PathNotFound);
        QVERIFY(!fs.remove(u"d:\\windows\\logow.sys"_qs).failed());
        QVERIFY(fsckClean(c, at_));
        QVERIFY(fsckClean(vhd, at_, QFileInfo(vhd).size() - 512 - at_));
    }

    // As a user would: the image is c:, the run starts in a host folder; pick
    // c: in the picker, browse to the sample, preview it, install the waiting
    // logo, then remove it from the main window.
    void roadOfOneInstallationInAnImage()
    {
        const QString img = copyOf(u"road.img"_qs);
        Fixture fx({{u"c:"_qs, img}});
        MainForm& f = fx.start();
        QCOMPARE(fx.ctx->fs().currentDrive(), u"z:"_qs);
        f.Option2->setChecked(true);
        f.Command3->click();
        PickerForm& p = fx.ctx->form3();
        QVERIFY(p.isVisible());

        QVERIFY(!p.Drive1->setDrive(u"c:"_qs).failed());
        QCOMPARE(p.Drive1->currentText(), u"c: [road.img]"_qs);
        QCOMPARE(p.Dir1->path(), u"c:\\"_qs);
        QCOMPARE(rows(p.Dir1), (QStringList{u"c:\\"_qs, u"SAMPLES"_qs, u"WINDOWS"_qs}));
        doubleClick(p.Dir1, u"SAMPLES"_qs);
        QCOMPARE(p.Dir1->path(), u"c:\\SAMPLES"_qs);
        QCOMPARE(rows(p.File1), QStringList{u"SKY.BMP"_qs});
        click(p.File1, u"SKY.BMP"_qs);
        QCOMPARE(fx.ctx->state().source, u"c:\\SAMPLES\\SKY.BMP"_qs);
        QVERIFY(fx.ctx->state().valid);
        QCOMPARE(p.PictureS->picture().size(), QSize(320, 400));

        fx.dialogs->inputAnswers.enqueue(u"C:\\WINDOWS"_qs);
        p.Command1->click();
        QCOMPARE(fx.dialogs->shown.size(), 1);
        QCOMPARE(fileIn(img, at_, u"::/WINDOWS/LOGOW.SYS"_qs), sky);
        QVERIFY(fsckClean(img, at_));

        fx.ctx->logos().droplogo();
        QCOMPARE(fx.dialogs->shown.size(), 1);  // the Windows directory is known by now
        QVERIFY(ok(u"mdir"_qs, {u"-i"_qs, at(img, at_), u"::/WINDOWS"_qs}));
        QVERIFY(fileIn(img, at_, u"::/WINDOWS/LOGOW.SYS"_qs).isNull());
        QVERIFY(fsckClean(img, at_));
    }

    // `morvanta IMAGE`: the image is c: for the run, over the prefix's own c:;
    // the other letters stay, and the run starts where it was started.
    void startWithAnImage()
    {
        const QString img = copyOf(u"arg.img"_qs);
        Fixture fx;  // its c: is a folder
        Fixture::write(fx.dir.filePath(u"pics/sky.bmp"_qs), sky);
        QDir::setCurrent(fx.dir.filePath(u"pics"_qs));
        auto scripted = std::make_unique<ScriptedDialogs>();
        ScriptedDialogs& dialogs = *scripted;
        Context ctx(std::move(scripted), fx.prefix, img);
        QCOMPARE(ctx.fs().drive(u'c')->description(), u"c: [arg.img]"_qs);
        QCOMPARE(ctx.fs().currentDrive(), u"z:"_qs);
        ctx.form1().load();
        ctx.form1().Option1->setChecked(true);
        ctx.state().source = ctx.fs().currentDirectory() + u"\\sky.bmp"_qs;
        ctx.logos().putlogo();
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(fileIn(img, at_, u"::/LOGO.SYS"_qs), sky);
        QVERIFY(!QFileInfo::exists(fx.hostC(u"logo.sys"_qs)));
        QVERIFY(fsckClean(img, at_));
    }

    // An image the user may not write, raw or served by QEMU: browsed and
    // previewed as ever, while O K and None say it is read-only, with the
    // DOS number, in the user's language, and leave it as it was.
    void readOnlyImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("raw") << u"ro.img"_qs;
        QTest::newRow("qcow2") << u"ro.qcow2"_qs;
    }
    void readOnlyImage()
    {
        QFETCH(QString, name);
        const bool qcow2 = name.endsWith(u".qcow2"_qs);
        if (qcow2 && !QemuEngine::current().missing().isEmpty())
            QSKIP(qPrintable(u"a qcow2 image needs QEMU's engine: "_qs + QemuEngine::current().missing().join(u' ')));
        QTemporaryDir top;
        const QString source = top.filePath(u"disks"_qs), view = top.filePath(u"view"_qs);
        QVERIFY(QDir().mkpath(source) && QDir().mkpath(view));
        const QString raw = copyOf(u"ro-base.img"_qs);
        QVERIFY(put(raw, at_, u"::/WINDOWS/LOGOS.SYS"_qs, sky));
        if (qcow2)
            QVERIFY(ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"qcow2"_qs, raw, source + u"/"_qs + name}));
        else
            QVERIFY(QFile::copy(raw, source + u"/"_qs + name));
        const readonly::View readOnly(source, view);
        if (!readOnly.whyNot().isEmpty())
            QSKIP(qPrintable(readOnly.whyNot()));
        const QString img = view + u"/"_qs + name;
        const QByteArray before = bytesOf(img);

        Fixture fx({{u"c:"_qs, img}});
        MainForm& f = fx.start();
        f.Option1->setChecked(true);
        f.Command3->click();
        PickerForm& p = fx.ctx->form3();
        QVERIFY(!p.Drive1->setDrive(u"c:"_qs).failed());
        doubleClick(p.Dir1, u"SAMPLES"_qs);
        QCOMPARE(rows(p.File1), QStringList{u"SKY.BMP"_qs});
        click(p.File1, u"SKY.BMP"_qs);
        QVERIFY(fx.ctx->state().valid);
        QCOMPARE(p.PictureS->picture().size(), QSize(320, 400));

        p.Command1->click();
        QCOMPARE(fx.dialogs->shown.size(), 1);
        QCOMPARE(fx.dialogs->shown.last().text,
                 u"Obrázok c:\\SAMPLES\\SKY.BMP sa nepodarilo skopírovať do c:\\logo.sys.\n\n"
                 "Prístup zamietnutý (obraz disku „%1“ je len na čítanie)"_qs.arg(name));
        fx.ctx->state().lang = u"eng"_qs;
        f.Option3->setChecked(true);
        fx.ctx->state().windir = u"c:\\windows"_qs;
        fx.ctx->logos().droplogo();
        QCOMPARE(fx.dialogs->shown.size(), 2);
        QCOMPARE(fx.dialogs->shown.last().text, u"The logo c:\\windows\\logos.sys could not be deleted.\n\n"
                                                "Permission denied (the disk image \"%1\" is read-only)"_qs.arg(name));
        QVERIFY(bytesOf(img) == before);
    }

    // A program that has the disk open for writing: the copy is refused with a
    // box that names it, in the user's language, and the image is untouched.
    void diskInUse()
    {
        const QString img = copyOf(u"busy.img"_qs);
        QProcess holder;
        holder.start(u"bash"_qs, {u"-c"_qs, u"exec 3<>\"$1\"; exec sleep 600"_qs, u"holder"_qs, img});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!writersOf(img).isEmpty(), 30000);
        const QByteArray before = bytesOf(img);
        {
            Fixture fx({{u"c:"_qs, img}});
            MainForm& f = fx.start();
            f.Option1->setChecked(true);
            fx.ctx->state().source = u"c:\\samples\\sky.bmp"_qs;
            fx.ctx->logos().putlogo();
            QCOMPARE(fx.dialogs->shown.size(), 1);
            const QString box = fx.dialogs->shown.first().text;
            QVERIFY2(
                box.contains(u"používa ho sleep, PID %1: najprv vypni virtuálny počítač"_qs.arg(holder.processId())),
                qPrintable(box));
        }
        QVERIFY(bytesOf(img) == before);
        holder.kill();
        holder.waitForFinished();
    }
};

QTEST_MAIN(TestImageDrive)
#include "tst_imagedrive.moc"
