// The picker's offer to make a picture ready, driven through the real picker:
// where the band offers it, what pressing it shows and arms for O K, the
// options, and how the copy is dropped again. The file itself never changes.

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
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

// A 12 MP photo as a camera gives it, 4000 x 3000, with noise that gives the
// decoder and the quantiser no easy time. Made once for the run.
const QByteArray& bigPhoto()
{
    static const QByteArray bytes = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QRandomGenerator noise(1995);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int n = int(noise.bounded(64));
                line[x] = qRgb(40 + y / 20 + n, 90 + x / 40 + n / 2, 230 - x / 67 - n);
            }
        }
        return encoded(image, "jpg", 90);
    }();
    return bytes;
}

// The threads of this process that make a ready copy (Qt names a thread
// after its class), or -1 where the system does not tell (not Linux).
int convertingThreads()
{
    const QDir tasks(u"/proc/self/task"_qs);
    if (!tasks.exists())
        return -1;
    int n = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        n += Fixture::read(tasks.filePath(task + u"/comm"_qs)).trimmed() == "ReadyJob";
    return n;
}

// How far the band says a copy has got; -1 when it says nothing of the kind.
int percentSaid(const QString& words)
{
    for (const QString& making : {u"Making it ready\u2026 "_qs, u"Upravujem pre Windows\u2026 "_qs})
        if (words.startsWith(making) && words.endsWith(u"\u00a0%"_qs))
            return words.mid(making.size()).chopped(2).toInt();
    return -1;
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
            {u"big.jpg"_qs, bigPhoto()},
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
    void made() { QVERIFY(QTest::qWaitFor([this] { return !ctx->form3().makingReady(); }, 60000)); }
    // Until the copy being made is well under way.
    void underWay() { QVERIFY(QTest::qWaitFor([this] { return percentSaid(said()) > 0; }, 60000)); }
    // Until every copy, the stopped ones too, has ended, and the window has
    // taken the last one: a thread is finished a moment before its end
    // reaches the window through the event loop.
    void allEnded()
    {
        QVERIFY(QTest::qWaitFor(
            [this] { return ctx->form3().conversionsLeft() == 0 && !ctx->form3().makingReady(); }, 60000));
    }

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
    void theWindowAnswersWhileItConverts_data();
    void theWindowAnswersWhileItConverts();
    void aConversionStops_data();
    void aConversionStops();
    void okWaitsForTheCopy_data();
    void okWaitsForTheCopy();
    void theProgramEndsMidConversion_data();
    void theProgramEndsMidConversion();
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

void TestReadyCopy::theWindowAnswersWhileItConverts_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("done");
    QTest::newRow("English") << true << u"Stop"_qs
                             << u"Ready copy of big.jpg: O K installs it; the file stays as it is."_qs;
    QTest::newRow("Slovak") << false << u"Zastaviť"_qs
                            << u"Upravená kópia big.jpg: O K ju nainštaluje; súbor zostane, aký je."_qs;
}

void TestReadyCopy::theWindowAnswersWhileItConverts()
{
    QFETCH(bool, english);
    QFETCH(QString, stop);
    QFETCH(QString, done);
    CopyFixture fx;
    PickerForm& p = fx.openInPics(english);
    click(p.File1, u"big.jpg"_qs);
    QVERIFY(fx.offered());
    QVERIFY(QTest::qWaitForWindowExposed(p.window()));

    // A tick every 10 ms in the window's own event loop, from the press
    // until the copy is shown: the longest wait between two is how long the
    // window would not have answered.
    QList<int> percents;
    QStringList buttons;
    bool overridden = false;  // a busy cursor over the whole program
    const auto convert = [&] {
        // The window painted and settled, as a user sees it before pressing.
        QTest::qWait(100);
        percents.clear();
        buttons.clear();
        QEventLoop loop;
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            if (!p.makingReady()) {
                loop.quit();
                return;
            }
            if (const int percent = percentSaid(fx.said());
                percent >= 0 && (percents.isEmpty() || percents.last() != percent))
                percents << percent;
            buttons << fx.button()->text();
            overridden = overridden || QApplication::overrideCursor();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (fx.button()->menu() || !fx.button()->isVisible())
            return qint64(-1);  // not the offer: a press would open the options
        QTest::mouseClick(fx.button(), Qt::LeftButton);
        const bool started = p.makingReady();
        clock.start();
        ticks.start();
        loop.exec();
        return started && !p.makingReady() ? longest : qint64(-1);
    };
    // A machine shared with other builds holds any thread back now and then,
    // with or without a conversion; a conversion that blocks the window
    // blocks it every time. So three tries, and one must keep every answer
    // within 50 ms.
    QList<qint64> longest;
    for (int attempt = 0; attempt < 3 && (longest.isEmpty() || longest.last() >= 50); ++attempt) {
        if (attempt > 0) {
            // The offer again: the list tells a click when its choice changes.
            click(p.File1, u"ready.bmp"_qs);
            click(p.File1, u"big.jpg"_qs);
        }
        longest << convert();
        QVERIFY(longest.last() >= 0);
    }
    QVERIFY(!overridden);
    QString gaps;
    for (const qint64 ms : std::as_const(longest))
        gaps += QString::number(ms) + u" ms "_qs;
    QVERIFY2(longest.last() < 50, qPrintable(u"the longest time without an answer: "_qs + gaps));

    // The band told how far it had got, only ever forward, and offered to stop.
    QVERIFY2(std::count_if(percents.cbegin(), percents.cend(), [](int p) { return p > 0 && p < 100; }) >= 3,
             qPrintable(QString::number(percents.size())));
    QVERIFY(std::is_sorted(percents.cbegin(), percents.cend()));
    QVERIFY(!buttons.isEmpty());
    QCOMPARE(buttons.count(stop), buttons.size());
    // Then the copy, as when it was made at once.
    QCOMPARE(fx.ctx->state().readyCopy.size(), 129078);
    QVERIFY(fx.ctx->state().valid);
    QCOMPARE(fx.said(), done);
    QCOMPARE(p.conversionsLeft(), 0);
}

void TestReadyCopy::aConversionStops_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the button again") << u"button"_qs;
    QTest::newRow("another file") << u"file"_qs;
    QTest::newRow("another folder") << u"folder"_qs;
    QTest::newRow("another option") << u"option"_qs;
    QTest::newRow("Cancel") << u"cancel"_qs;
    QTest::newRow("the close box") << u"close"_qs;
}

void TestReadyCopy::aConversionStops()
{
    QFETCH(QString, how);
    CopyFixture fx;
    const SharedState& s = fx.ctx->state();
    PickerForm& p = fx.openInPics(true);
    click(p.File1, u"big.jpg"_qs);
    if (how == u"option")
        fx.press();  // a copy, and its options
    QSignalSpy shown(p.bootPreview.data(), &BootPreview::copyShown);
    if (how == u"option")
        p.optionsMenu->actions().at(2)->trigger();  // stretch
    else
        QTest::mouseClick(fx.button(), Qt::LeftButton);
    fx.underWay();
    QVERIFY(!s.valid);

    if (how == u"button") {
        QCOMPARE(fx.button()->text(), u"Stop"_qs);
        QTest::mouseClick(fx.button(), Qt::LeftButton);
    } else if (how == u"file") {
        click(p.File1, u"ready.bmp"_qs);
    } else if (how == u"folder") {
        doubleClick(p.Dir1, rows(p.Dir1).first());
    } else if (how == u"option") {
        p.optionsMenu->actions().at(1)->trigger();  // fill, before the stretched copy is made
    } else if (how == u"cancel") {
        p.Command3->click();
    } else {
        p.window()->close();
    }
    QCOMPARE(p.makingReady(), how == u"option");
    fx.allEnded();

    if (how == u"option") {
        // Only the copy asked for last reaches the preview.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(p.makeOptions.fit, logo::Fit::Fill);
        QCOMPARE(s.readyCopy, logo::makeReady(bigPhoto(), {.fit = logo::Fit::Fill}).value);
        QVERIFY(s.valid);
        return;
    }
    QCOMPARE(shown.count(), 0);
    QVERIFY(s.readyCopy.isEmpty());
    if (how == u"cancel" || how == u"close") {
        QVERIFY(!p.isLoaded());
        QVERIFY(fx.ctx->form1().isVisible());
        QVERIFY(!QFileInfo::exists(fx.hostC(u"logo.sys"_qs)));
        return;
    }
    if (how == u"file") {
        QVERIFY(s.valid);
        QCOMPARE(fx.said(), QString());
        QCOMPARE(p.PictureS->picture().size(), QSize(320, 400));
        return;
    }
    // The file as it was before the press, with the offer again.
    QVERIFY(!s.valid);
    QCOMPARE(s.source, u"c:\\pics\\big.jpg"_qs);
    QCOMPARE(fx.said(), u"JPEG picture: Windows 95 takes only bitmaps."_qs);
    QCOMPARE(fx.button()->text(), u"Make it ready"_qs);
    QCOMPARE(p.PictureS->picture(), p.Picture2->picture());
}

void TestReadyCopy::okWaitsForTheCopy_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("then");  // a file clicked after O K
    QTest::addColumn<bool>("installed");
    QTest::newRow("made") << u"big.jpg"_qs << QString() << true;
    QTest::newRow("made of a bitmap") << u"photo.bmp"_qs << QString() << true;
    QTest::newRow("cannot be made") << u"cut.png"_qs << QString() << false;
    QTest::newRow("another file after O K") << u"big.jpg"_qs << u"sky.png"_qs << false;
}

void TestReadyCopy::okWaitsForTheCopy()
{
    QFETCH(QString, file);
    QFETCH(QString, then);
    QFETCH(bool, installed);
    CopyFixture fx;
    PickerForm& p = fx.openInPics(true);
    click(p.File1, file);
    QTest::mouseClick(fx.button(), Qt::LeftButton);
    p.Command1->click();
    // Not the file as it is, nor nothing: the copy being made, once it is.
    QVERIFY(p.isLoaded());
    QVERIFY(!QFileInfo::exists(fx.hostC(u"logo.sys"_qs)));
    if (!then.isEmpty())
        click(p.File1, then);
    QVERIFY(QTest::qWaitFor([&] { return !p.isLoaded() || !p.makingReady(); }, 60000));
    fx.allEnded();
    QCOMPARE(!p.isLoaded(), installed);
    if (installed) {
        QCOMPARE(Fixture::read(fx.hostC(u"logo.sys"_qs)), logo::makeReady(fx.files[file], {}).value);
        QCOMPARE(Fixture::read(fx.hostC(u"pics/"_qs + file)), fx.files[file]);
        return;
    }
    QVERIFY(!QFileInfo::exists(fx.hostC(u"logo.sys"_qs)));
    if (then.isEmpty())
        QVERIFY(fx.said().startsWith(u"This picture cannot be made ready: "_qs));
    else
        QCOMPARE(fx.said(), u"PNG picture: Windows 95 takes only bitmaps."_qs);
}

void TestReadyCopy::theProgramEndsMidConversion_data()
{
    QTest::addColumn<bool>("pickerClosed");
    QTest::newRow("picker open") << false;
    QTest::newRow("picker closed first") << true;
}

void TestReadyCopy::theProgramEndsMidConversion()
{
    QFETCH(bool, pickerClosed);
    auto fx = std::make_unique<CopyFixture>();
    PickerForm& p = fx->openInPics(true);
    click(p.File1, u"big.jpg"_qs);
    QTest::mouseClick(fx->button(), Qt::LeftButton);
    fx->underWay();
    if (pickerClosed)
        p.Command3->click();
    QCOMPARE(p.conversionsLeft(), 1);
    const bool told = convertingThreads() >= 0;
    if (told)
        QCOMPARE(convertingThreads(), 1);
    // The context goes as at the end of main, the copy still being made: it
    // is stopped and waited for, not left running into the program's end,
    // and nothing it makes arrives anywhere.
    fx.reset();
    if (told)
        QCOMPARE(convertingThreads(), 0);
    QTest::qWait(50);
}

QTEST_MAIN(TestReadyCopy)
#include "tst_readycopy.moc"
