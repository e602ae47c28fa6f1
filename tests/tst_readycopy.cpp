// The picker's offer to make a picture ready, driven through the real picker:
// where the band offers it, what pressing it shows and arms for O K, the
// options, and how the copy is dropped again. The file itself never changes.

#include <QAccessible>
#include <QMenu>
#include <QToolButton>

#include "fixture.h"
#include "images.h"
#include "logobmp.h"
#include "picture/readiness.h"
#include "ui/bootpreview.h"
#include "widgets/twips.h"

namespace {

QImage sky(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(40 + y * 150 / h, 90 + y * 100 / h, 230 - x * 60 / w));
    return image;
}

class CopyFixture : public Fixture {
public:
    explicit CopyFixture(const QList<QPair<QString, QString>>& drives = {})
        : Fixture(drives)
    {
        files = {
            {u"photo.bmp"_qs, makeBmp({.width = 640, .height = 480, .bits = 24})},
            {u"sky.png"_qs, encoded(sky(900, 600), "png")},
            {u"sky.jpg"_qs, encoded(sky(800, 600), "jpg")},
            {u"ready.bmp"_qs, makeBmp({})},
            {u"notes.bmp"_qs, "this is no bitmap"},
            {u"app.ico"_qs, encoded(sky(16, 16), "ico")},
            {u"cut.png"_qs, encoded(sky(800, 600), "png").left(300)},
        };
        if (!drives.isEmpty())
            return;  // an image as c: gets its files from the test
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            write(hostC(u"pics/"_qs + it.key()), it.value());
        start();
    }

    PickerForm& openInPics(bool english = false, LogoChoice choice = LogoChoice::Starting)
    {
        MainForm& f = ctx->form1();
        (english ? f.Option5 : f.Option4)->click();
        (choice == LogoChoice::Starting ? f.Option1 : f.Option2)->setChecked(true);
        f.Command3->click();
        PickerForm& p = ctx->form3();
        doubleClick(p.Dir1, u"pics"_qs);
        return p;
    }

    ReadinessBand* band() { return ctx->form3().bootPreview->band(); }
    QToolButton* button() { return band()->button(); }
    QString said() { return band()->isShown() ? band()->text() : QString(); }
    bool offered() { return button()->isVisible(); }
    // The copy is made off the window's thread: these wait for it.
    void press()
    {
        QTest::mouseClick(button(), Qt::LeftButton);
        made();
    }
    void made() { QVERIFY(QTest::qWaitFor([this] { return !ctx->form3().makingReady(); }, 20000)); }

    QMap<QString, QByteArray> files;
};

}  // namespace

class TestReadyCopy : public QObject {
    Q_OBJECT
private slots:
    void whereItIsOffered_data();
    void whereItIsOffered();
    void pressingMakesAReadyCopy_data();
    void pressingMakesAReadyCopy();
    void okInstallsTheCopy();
    void okInstallsTheCopyIntoADiskImage();
    void anotherClickOrClosingDropsIt();
    void theButtonIsATabStopAfterThePreview();
    void notForLogoZeroAlone();
    void options();
    void aPictureThatCannotBeMadeReady();
};

void TestReadyCopy::whereItIsOffered_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("words");  // "" for no band
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("placeholder");  // the placeholder picture in the preview
    QTest::newRow("24-bit bitmap") << u"photo.bmp"_qs << true
                                   << u"Windows 95 will show its own logo instead: 640 × 480, 24 bits a pixel."_qs
                                   << true << false;
    QTest::newRow("PNG") << u"sky.png"_qs << true << u"PNG picture: Windows 95 takes only bitmaps."_qs << false << true;
    QTest::newRow("JPEG, Slovak") << u"sky.jpg"_qs << false << u"Obrázok JPEG: Windows 95 berie len bitmapy."_qs
                                  << false << true;
    QTest::newRow("ready") << u"ready.bmp"_qs << true << QString() << true << false;
    QTest::newRow("no picture") << u"notes.bmp"_qs << true << QString() << false << true;
    QTest::newRow("icon") << u"app.ico"_qs << true << QString() << false << true;
}

void TestReadyCopy::whereItIsOffered()
{
    QFETCH(QString, file);
    QFETCH(bool, english);
    QFETCH(QString, words);
    QFETCH(bool, valid);
    QFETCH(bool, placeholder);
    CopyFixture fx;
    PickerForm& p = fx.openInPics(english);
    click(p.File1, file);
    QCOMPARE(fx.said(), words);
    QCOMPARE(fx.offered(), !words.isEmpty());
    if (fx.offered())
        QCOMPARE(fx.button()->text(), english ? u"Make it ready"_qs : u"Upraviť pre Windows"_qs);
    QCOMPARE(fx.ctx->state().valid, valid);
    PictureBox* noBmp = english ? p.Picture2 : p.Picture1;
    QCOMPARE(p.PictureS->picture() == noBmp->picture(), placeholder);
    // The window and its controls stay as they were.
    QCOMPARE(p.window()->size(), QSize(504, 437));
    QCOMPARE(p.PictureS->geometry(), twips::rect(2640, 120, 4860, 6030));
    if (fx.offered())
        QVERIFY(p.PictureS->contentsRect().contains(fx.button()->geometry()));
}

void TestReadyCopy::pressingMakesAReadyCopy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("words");
    QTest::newRow("24-bit bitmap") << u"photo.bmp"_qs << true
                                   << u"Ready copy of photo.bmp: O K installs it; the file stays as it is."_qs;
    QTest::newRow("PNG, Slovak") << u"sky.png"_qs << false
                                 << u"Upravená kópia sky.png: O K ju nainštaluje; súbor zostane, aký je."_qs;
    QTest::newRow("JPEG") << u"sky.jpg"_qs << true
                          << u"Ready copy of sky.jpg: O K installs it; the file stays as it is."_qs;
}

void TestReadyCopy::pressingMakesAReadyCopy()
{
    QFETCH(QString, file);
    QFETCH(bool, english);
    QFETCH(QString, words);
    CopyFixture fx;
    PickerForm& p = fx.openInPics(english);
    click(p.File1, file);
    fx.press();

    const SharedState& s = fx.ctx->state();
    QVERIFY(s.valid);
    QCOMPARE(s.source, u"c:\\pics\\"_qs + file);
    QCOMPARE(s.readyCopy.size(), 129078);
    QVERIFY(logo::readiness(s.readyCopy).ready());
    // The preview shows the copy, in front; the band says what O K does now.
    QVERIFY(p.PictureS->isInFront());
    QCOMPARE(p.PictureS->picture(), QImage::fromData(s.readyCopy, "BMP"));
    QCOMPARE(p.PictureS->picture().format(), QImage::Format_Indexed8);
    QCOMPARE(fx.said(), words);
    QVERIFY(fx.offered());
    QCOMPARE(fx.button()->text(), english ? u"Options"_qs : u"Možnosti"_qs);
    QVERIFY(fx.button()->menu());
    QCOMPARE(Fixture::read(fx.hostC(u"pics/"_qs + file)), fx.files[file]);
    // As it looks at boot.
    QTest::mouseDClick(p.PictureS, Qt::LeftButton);
    QPointer<BootView> view = p.bootPreview->bootView();
    QVERIFY(view);
    view->close();
}

void TestReadyCopy::okInstallsTheCopy()
{
    CopyFixture fx;
    PickerForm& p = fx.openInPics(true, LogoChoice::Waiting);
    click(p.File1, u"sky.png"_qs);
    fx.press();
    const QByteArray copy = fx.ctx->state().readyCopy;
    fx.dialogs->inputAnswers.enqueue(u"C:\\WINDOWS"_qs);
    p.Command1->click();
    QCOMPARE(Fixture::read(fx.hostC(u"WINDOWS/logow.sys"_qs)), copy);
    QCOMPARE(Fixture::read(fx.hostC(u"pics/sky.png"_qs)), fx.files[u"sky.png"_qs]);
    QVERIFY(!fx.ctx->form3().isLoaded());
    // Installed and gone: valid is again what the file itself gave.
    QVERIFY(fx.ctx->state().readyCopy.isEmpty());
    QVERIFY(!fx.ctx->state().valid);
}

void TestReadyCopy::okInstallsTheCopyIntoADiskImage()
{
    QTemporaryDir tmp;
    const QString img = tmp.filePath(u"win95.img"_qs);
    const qint64 at = images::makeDisk(img);
    if (at <= 0)
        QSKIP("making a disk image needs sfdisk, mkfs.fat and mtools");
    QVERIFY(images::ok(u"mmd"_qs, {u"-i"_qs, images::at(img, at), u"::/PICS"_qs}));
    CopyFixture fx({{u"c:"_qs, img}});
    QVERIFY(images::put(img, at, u"::/PICS/PHOTO.BMP"_qs, fx.files[u"photo.bmp"_qs]));
    fx.start();
    MainForm& f = fx.ctx->form1();
    f.Option1->setChecked(true);
    f.Command3->click();
    PickerForm& p = fx.ctx->form3();
    QVERIFY(!p.Drive1->setDrive(u"c:"_qs).failed());
    doubleClick(p.Dir1, u"PICS"_qs);
    click(p.File1, u"PHOTO.BMP"_qs);
    fx.press();
    const QByteArray copy = fx.ctx->state().readyCopy;
    QCOMPARE(copy.size(), 129078);
    p.Command1->click();
    QVERIFY(fx.dialogs->shown.isEmpty());
    QCOMPARE(images::fileIn(img, at, u"::/LOGO.SYS"_qs), copy);
    QCOMPARE(images::fileIn(img, at, u"::/PICS/PHOTO.BMP"_qs), fx.files[u"photo.bmp"_qs]);
    QVERIFY(images::fsckClean(img, at));
}

void TestReadyCopy::anotherClickOrClosingDropsIt()
{
    CopyFixture fx;
    const SharedState& s = fx.ctx->state();
    PickerForm& p = fx.openInPics(true);
    // Another file: its own preview and valid.
    click(p.File1, u"sky.png"_qs);
    fx.press();
    QVERIFY(s.valid);
    click(p.File1, u"ready.bmp"_qs);
    QVERIFY(s.readyCopy.isEmpty());
    QVERIFY(s.valid);
    QCOMPARE(fx.said(), QString());
    // Back to the first file: the offer, not the copy.
    click(p.File1, u"sky.png"_qs);
    QVERIFY(s.readyCopy.isEmpty());
    QVERIFY(!s.valid);
    QCOMPARE(fx.button()->text(), u"Make it ready"_qs);

    // Closing: a copy of a bitmap leaves the bitmap valid, and O K in the next
    // opening installs the file as it is.
    click(p.File1, u"photo.bmp"_qs);
    fx.press();
    p.Command3->click();
    QVERIFY(s.readyCopy.isEmpty());
    QVERIFY(s.valid);
    PickerForm& again = fx.openInPics(true);
    again.Command1->click();
    QCOMPARE(Fixture::read(fx.hostC(u"logo.sys"_qs)), fx.files[u"photo.bmp"_qs]);
}

void TestReadyCopy::theButtonIsATabStopAfterThePreview()
{
    CopyFixture fx;
    PickerForm& p = fx.openInPics();
    QCOMPARE(p.tabOrder().indexOf(QPointer<QWidget>(fx.button())), 1);
    QCOMPARE(p.tabOrder().indexOf(QPointer<QWidget>(p.PictureS.data())), 0);
    click(p.File1, u"photo.bmp"_qs);
    p.PictureS->setFocus();
    QVERIFY(p.moveFocus(true));
    QCOMPARE(p.window()->focusWidget(), fx.button());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(fx.button());
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), u"Upraviť pre Windows"_qs);
    // Space on it makes the copy.
    QTest::keyClick(fx.button(), Qt::Key_Space);
    fx.made();
    QCOMPARE(fx.ctx->state().readyCopy.size(), 129078);
    // With nothing offered the preview's next stop is the drive list again.
    click(p.File1, u"ready.bmp"_qs);
    p.PictureS->setFocus();
    QVERIFY(p.moveFocus(true));
    QCOMPARE(p.window()->focusWidget(), p.Drive1.data());
}

void TestReadyCopy::notForLogoZeroAlone()
{
    CopyFixture fx;
    Fixture::write(fx.hostC(u"MSDOS.SYS"_qs), "[Options]\r\nBootGUI=1\r\nLogo=0\r\n");
    PickerForm& p = fx.openInPics(true);
    click(p.File1, u"ready.bmp"_qs);
    QVERIFY(fx.said().contains(u"Logo=0"_qs));
    QVERIFY(!fx.offered());
    click(p.File1, u"photo.bmp"_qs);
    QVERIFY(fx.said().contains(u"Logo=0"_qs));
    QVERIFY(fx.offered());
}

void TestReadyCopy::options()
{
    CopyFixture fx;
    PickerForm& p = fx.openInPics(true);
    click(p.File1, u"sky.png"_qs);
    fx.press();
    const QByteArray fitted = fx.ctx->state().readyCopy;
    QMenu* menu = fx.button()->menu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    QCOMPARE(texts,
             (QStringList{u"Fit: the whole picture"_qs, u"Fill: cropped to the screen"_qs, u"Stretch to the screen"_qs,
                          u"Dithering"_qs, u"Moving colour bar (start-up logo)"_qs}));
    const auto action = [&](int i) { return fx.button()->menu()->actions().at(i >= 3 ? i + 1 : i); };
    QVERIFY(action(0)->isChecked());
    QVERIFY(action(3)->isChecked());

    action(2)->trigger();  // stretch
    fx.made();
    QVERIFY(fx.ctx->state().readyCopy != fitted);
    QCOMPARE(p.makeOptions.fit, logo::Fit::Stretch);
    QVERIFY(action(2)->isChecked());

    // The bar: entries 236..255 turn, in the preview too.
    QVERIFY(action(4)->isEnabled());
    action(4)->trigger();
    fx.made();
    const logo::Readiness r = logo::readiness(fx.ctx->state().readyCopy);
    QVERIFY(r.ready());
    QCOMPARE(r.firstAnimated, 236);
    QVERIFY(p.bootPreview->animation()->isRunning());
    const QList<QRgb> colours = p.PictureS->picture().colorTable();
    QTRY_VERIFY(p.PictureS->picture().colorTable() != colours);
    QCOMPARE(p.PictureS->picture().colorTable().mid(0, 236), colours.mid(0, 236));
    // The band moves up out of the bar's way.
    QCOMPARE(fx.band()->geometry().top(), p.PictureS->contentsRect().top());
    QVERIFY(fx.band()->geometry().contains(fx.button()->geometry()));

    // Kept for the run: the next copy, in the next opening, is made the same way.
    p.Command3->click();
    PickerForm& again = fx.openInPics(true);
    click(again.File1, u"sky.jpg"_qs);
    fx.press();
    QCOMPARE(logo::readiness(fx.ctx->state().readyCopy).firstAnimated, 236);
    QCOMPARE(again.makeOptions.fit, logo::Fit::Stretch);
    again.Command3->click();

    // Only the start-up logo moves: for the waiting logo the bar is off and
    // cannot be chosen.
    PickerForm& waiting = fx.openInPics(true, LogoChoice::Waiting);
    click(waiting.File1, u"sky.jpg"_qs);
    fx.press();
    QCOMPARE(logo::readiness(fx.ctx->state().readyCopy).firstAnimated, 0);
    QVERIFY(!action(4)->isEnabled());
    QVERIFY(!waiting.bootPreview->animation()->isRunning());
}

void TestReadyCopy::aPictureThatCannotBeMadeReady()
{
    CopyFixture fx;
    PickerForm& p = fx.openInPics(true);
    click(p.File1, u"cut.png"_qs);
    QVERIFY(fx.offered());
    fx.press();
    QVERIFY(fx.said().startsWith(u"This picture cannot be made ready: "_qs));
    QVERIFY(!fx.offered());
    QVERIFY(!fx.ctx->state().valid);
    QVERIFY(fx.ctx->state().readyCopy.isEmpty());
    p.Command1->click();  // nothing to install
    QVERIFY(!QFileInfo::exists(fx.hostC(u"logo.sys"_qs)));
}

QTEST_MAIN(TestReadyCopy)
#include "tst_readycopy.moc"
