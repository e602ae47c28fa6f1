// What the picker's preview says beyond the picture, driven through the real
// picker: the band that tells why Windows 95 will not show a bitmap, the
// start-up logo's palette rotation, and the picture as it looks at boot.

#include <QAbstractItemModel>
#include <QScreen>

#include "fixture.h"
#include "logobmp.h"
#include "ui/bootpreview.h"
#include "widgets/twips.h"

Q_DECLARE_METATYPE(LogoChoice)

namespace {

// Palette: entry 0 dark red (the border at boot), 1 and 2 black and white,
// the rest a ramp.
QRgb colour(int i)
{
    if (i == 0)
        return qRgb(128, 0, 0);
    if (i == 1)
        return qRgb(0, 0, 0);
    if (i == 2)
        return qRgb(255, 255, 255);
    return qRgb(i, 255 - i, 64);
}

// A logo whose bottom 40 rows use the last 20 entries, as the stock one does.
int logoPixel(int x, int y) { return y >= 360 ? 236 + (x / 16) % 20 : 1 + (x + y) % 2; }

class BootFixture : public Fixture {
public:
    BootFixture()
    {
        write(hostC(u"pics/ready.bmp"_qs), makeBmp({}, logoPixel, colour));
        write(hostC(u"pics/moving.bmp"_qs), makeBmp({.important = 0xEC}, logoPixel, colour));
        write(hostC(u"pics/magick.bmp"_qs), makeBmp({.important = 256}, logoPixel, colour));
        write(hostC(u"pics/photo.bmp"_qs), makeBmp({.width = 640, .height = 480, .bits = 24}, logoPixel, colour));
        write(hostC(u"pics/movingdeep.bmp"_qs), makeBmp({.bits = 24, .important = 0xEC}, logoPixel, colour));
        write(hostC(u"pics/stripes.bmp"_qs), makeBmp(
                                                 {}, [](int x, int) { return 1 + x % 2; }, colour));
        write(hostC(u"pics/notes.bmp"_qs), "this is no bitmap");
        start();
    }

    PickerForm& openInPics(LogoChoice choice = LogoChoice::Starting, bool english = false)
    {
        MainForm& f = ctx->form1();
        (english ? f.Option5 : f.Option4)->click();
        OptionButton* option = choice == LogoChoice::Starting  ? f.Option1.data()
                               : choice == LogoChoice::Waiting ? f.Option2.data()
                                                               : f.Option3.data();
        option->setChecked(true);
        f.Command3->click();
        PickerForm& p = ctx->form3();
        doubleClick(p.Dir1, u"pics"_qs);
        return p;
    }

    BootPreview& preview() { return *ctx->form3().bootPreview; }
    // What the band says to the user; empty while it is hidden.
    QString band()
    {
        ReadinessBand* b = preview().band();
        return b->isShown() ? b->text() : QString();
    }
};

const QString photoEn = u"Windows 95 will show its own logo instead: 640 × 480, 24 bits a pixel."_qs;
const QString photoSk = u"Windows 95 namiesto neho ukáže svoje logo: 640 × 480, 24 bitov na bod."_qs;

}  // namespace

class TestBootPreview : public QObject {
    Q_OBJECT
private slots:
    void bandFollowsTheClicks_data();
    void bandFollowsTheClicks();
    void bandLiesOverTheBottomOfThePreview();
    void bandFollowsALanguageSwitchOnTheNextOpening();
    void okStillInstallsWhatTheBandWarnsAbout();
    void msdosSys_data();
    void msdosSys();
    void startupLogoMoves_data();
    void startupLogoMoves();
    void animationStopsWhenThePickerHidesOrGoes();
    void bootViewOpensAndCloses_data();
    void bootViewOpensAndCloses();
    void bootViewScalesTo4by3();
    void noBootViewForThePlaceholder();
};

void TestBootPreview::bandFollowsTheClicks_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Slovak") << false;
    QTest::newRow("English") << true;
}

void TestBootPreview::bandFollowsTheClicks()
{
    QFETCH(bool, english);
    BootFixture fx;
    PickerForm& p = fx.openInPics(LogoChoice::Starting, english);
    QCOMPARE(fx.band(), QString());

    const QStringList clicks{u"photo.bmp"_qs, u"ready.bmp"_qs, u"photo.bmp"_qs, u"notes.bmp"_qs, u"moving.bmp"_qs};
    const QStringList said{english ? photoEn : photoSk, {}, english ? photoEn : photoSk, {}, {}};
    for (int i = 0; i < clicks.size(); ++i) {
        click(p.File1, clicks[i]);
        QVERIFY2(fx.band() == said[i], qPrintable(clicks[i] + u": "_qs + fx.band()));
    }
    // None over the placeholder.
    click(p.File1, u"notes.bmp"_qs);
    QVERIFY((english ? p.Picture2 : p.Picture1)->isInFront());
    QCOMPARE(fx.band(), QString());
}

void TestBootPreview::bandLiesOverTheBottomOfThePreview()
{
    BootFixture fx;
    PickerForm& p = fx.openInPics();
    const QList<QPointer<QWidget>> tabs = p.tabOrder();
    click(p.File1, u"photo.bmp"_qs);
    ReadinessBand* band = fx.preview().band();
    QVERIFY(band->isShown());
    QCOMPARE(band->parentWidget(), p.PictureS.data());
    const QRect inside = p.PictureS->contentsRect();
    QCOMPARE(band->geometry().left(), inside.left());
    QCOMPARE(band->geometry().width(), inside.width());
    QCOMPARE(band->geometry().bottom(), inside.bottom());
    QVERIFY(band->height() < inside.height() / 4);
    // The text fits: nothing cut off at the sides or the bottom.
    QVERIFY(band->height() >= band->heightForWidth(band->width()));
    // No new stop in the tab order, no focus, and clicks go to the preview.
    QCOMPARE(band->focusPolicy(), Qt::NoFocus);
    QCOMPARE(p.tabOrder(), tabs);
    QVERIFY(band->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The layout and texts of the picker are as they were.
    QCOMPARE(p.PictureS->geometry(), twips::rect(2640, 120, 4860, 6030));
    QCOMPARE(p.Label1->text(), u"Obrázok musí byť Windows BMP 320 x 400."_qs);
}

void TestBootPreview::bandFollowsALanguageSwitchOnTheNextOpening()
{
    BootFixture fx;
    PickerForm& p = fx.openInPics(LogoChoice::Starting, true);
    click(p.File1, u"photo.bmp"_qs);
    QCOMPARE(fx.band(), photoEn);
    p.Command3->click();  // Cancel

    PickerForm& again = fx.openInPics(LogoChoice::Starting, false);
    QCOMPARE(fx.band(), QString());  // each opening starts fresh
    click(again.File1, u"photo.bmp"_qs);
    QCOMPARE(fx.band(), photoSk);
}

void TestBootPreview::okStillInstallsWhatTheBandWarnsAbout()
{
    BootFixture fx;
    PickerForm& p = fx.openInPics();
    click(p.File1, u"photo.bmp"_qs);
    QVERIFY(!fx.band().isEmpty());
    QVERIFY(fx.ctx->state().valid);
    p.Command1->click();
    QCOMPARE(Fixture::read(fx.hostC(u"logo.sys"_qs)), Fixture::read(fx.hostC(u"pics/photo.bmp"_qs)));
    QVERIFY(!fx.ctx->form3().isLoaded());
    QVERIFY(fx.dialogs->shown.isEmpty());
}

void TestBootPreview::msdosSys_data()
{
    QTest::addColumn<QByteArray>("msdos");
    QTest::addColumn<LogoChoice>("choice");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("said");
    const QByteArray off = "[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nBootGUI=1\r\nLogo=0\r\n";
    const QByteArray on = "[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nBootGUI=1\r\n";
    static const char kernel[] = "\xeb\x3c\x90\0\0[Options]\r\nLogo=0\r\n\0\0\0";
    const QByteArray dos(kernel, sizeof kernel - 1);
    const QString offSk = u"Windows 95 neukáže vôbec žiadne štartovacie logo: C:\\MSDOS.SYS hovorí Logo=0."_qs;
    QTest::newRow("Logo=0, ready") << off << LogoChoice::Starting << u"ready.bmp"_qs << offSk;
    QTest::newRow("Logo=0, not ready") << off << LogoChoice::Starting << u"photo.bmp"_qs
                                       << offSk + u" Ani tento obrázok by neukázal: 640 × 480, 24 bitov na bod."_qs;
    QTest::newRow("Logo=0, waiting logo") << off << LogoChoice::Waiting << u"ready.bmp"_qs << QString();
    QTest::newRow("no Logo line") << on << LogoChoice::Starting << u"ready.bmp"_qs << QString();
    QTest::newRow("binary, of DOS") << dos << LogoChoice::Starting << u"ready.bmp"_qs << QString();
    QTest::newRow("no MSDOS.SYS") << QByteArray() << LogoChoice::Starting << u"ready.bmp"_qs << QString();
}

void TestBootPreview::msdosSys()
{
    QFETCH(QByteArray, msdos);
    QFETCH(LogoChoice, choice);
    QFETCH(QString, file);
    QFETCH(QString, said);
    BootFixture fx;
    if (!msdos.isEmpty())
        Fixture::write(fx.hostC(u"MSDOS.SYS"_qs), msdos);  // as Windows names it; DOS names match in any case
    PickerForm& p = fx.openInPics(choice);
    click(p.File1, file);
    QCOMPARE(fx.band(), said);
    // Over the placeholder, nothing; the next bitmap says it again.
    click(p.File1, u"notes.bmp"_qs);
    QCOMPARE(fx.band(), QString());
    click(p.File1, file);
    QCOMPARE(fx.band(), said);
}

void TestBootPreview::startupLogoMoves_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<LogoChoice>("choice");
    QTest::addColumn<bool>("moves");
    QTest::newRow("biClrImportant 0xEC, starting") << u"moving.bmp"_qs << LogoChoice::Starting << true;
    QTest::newRow("biClrImportant 0xEC, waiting") << u"moving.bmp"_qs << LogoChoice::Waiting << false;
    QTest::newRow("biClrImportant 0xEC, shutdown") << u"moving.bmp"_qs << LogoChoice::Shutdown << false;
    QTest::newRow("biClrImportant 0") << u"ready.bmp"_qs << LogoChoice::Starting << false;
    QTest::newRow("biClrImportant 256") << u"magick.bmp"_qs << LogoChoice::Starting << false;
    QTest::newRow("0xEC but 24-bit, not ready") << u"movingdeep.bmp"_qs << LogoChoice::Starting << false;
}

void TestBootPreview::startupLogoMoves()
{
    QFETCH(QString, file);
    QFETCH(LogoChoice, choice);
    QFETCH(bool, moves);
    BootFixture fx;
    PickerForm& p = fx.openInPics(choice);
    click(p.File1, file);
    PaletteAnimation* animation = fx.preview().animation();
    QCOMPARE(animation->isRunning(), moves);
    if (!moves)
        return;
    const QImage before = p.PictureS->grab().toImage();
    const QList<QRgb> colours = p.PictureS->picture().colorTable();
    QTRY_VERIFY(p.PictureS->picture().colorTable() != colours);
    // Moved by whole steps of the rotation, entries below 0xEC untouched.
    QList<QRgb> expected = colours;
    for (int step = 0; step < 20 && expected != p.PictureS->picture().colorTable(); ++step)
        expected = logo::rotated(expected, 0xEC);
    QCOMPARE(p.PictureS->picture().colorTable(), expected);
    // On screen only the rows that use the moving entries change.
    const QImage after = p.PictureS->grab().toImage();
    const int firstMovingRow = p.PictureS->contentsRect().top() + 360;
    int changedAbove = 0, changedBelow = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                ++(y < firstMovingRow ? changedAbove : changedBelow);
    QCOMPARE(changedAbove, 0);
    QVERIFY(changedBelow > 0);
    QCOMPARE(animation->area(), QRect(0, 360, 320, 40));

    // The next click stops it; a moving one starts it again.
    click(p.File1, u"ready.bmp"_qs);
    QVERIFY(!animation->isRunning());
    QCOMPARE(p.PictureS->picture(), QImage::fromData(Fixture::read(fx.hostC(u"pics/ready.bmp"_qs))));
}

void TestBootPreview::animationStopsWhenThePickerHidesOrGoes()
{
    BootFixture fx;
    PickerForm& p = fx.openInPics();
    click(p.File1, u"moving.bmp"_qs);
    QPointer<PaletteAnimation> animation = fx.preview().animation();
    QVERIFY(animation->isRunning());
    p.hide();
    QVERIFY(!animation->isRunning());
    p.show();
    QVERIFY(animation->isRunning());
    p.Command3->click();  // Cancel
    QVERIFY(!animation->isRunning());
    QTRY_VERIFY(!animation);  // gone with the window
    QVERIFY(fx.ctx->form1().isVisible());
}

void TestBootPreview::bootViewOpensAndCloses_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("closeBy");  // 0 Escape, 1 another key, 2 a click
    QTest::newRow("ready, Escape") << u"stripes.bmp"_qs << 0;
    QTest::newRow("not ready, a key") << u"photo.bmp"_qs << 1;
    QTest::newRow("moving, a click") << u"moving.bmp"_qs << 2;
}

void TestBootPreview::bootViewOpensAndCloses()
{
    QFETCH(QString, file);
    QFETCH(int, closeBy);
    BootFixture fx;
    PickerForm& p = fx.openInPics();
    click(p.File1, file);
    const QString band = fx.band();
    const QImage preview = p.PictureS->picture();

    QTest::mouseDClick(p.PictureS, Qt::LeftButton);
    QPointer<BootView> view = fx.preview().bootView();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QVERIFY(view->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(view->windowTitle(), file + u" – Morvanta"_qs);
    QCOMPARE(view->geometry(), p.window()->screen()->geometry());
    if (file == u"moving.bmp"_qs) {  // it moves as the preview does
        const QImage first = view->grab().toImage();
        QTRY_VERIFY(view->grab().toImage() != first);
    }

    if (closeBy == 0)
        QTest::keyClick(view, Qt::Key_Escape);
    else if (closeBy == 1)
        QTest::keyClick(view, Qt::Key_A);
    else
        QTest::mouseClick(view, Qt::LeftButton);
    QTRY_VERIFY(!view);
    // The picker is as it was.
    QVERIFY(p.isVisible());
    QVERIFY(p.PictureS->isInFront());
    QCOMPARE(fx.band(), band);
    QCOMPARE(fx.ctx->state().source, u"c:\\pics\\"_qs + file);
    QVERIFY(fx.ctx->state().valid);
    if (file != u"moving.bmp"_qs)
        QCOMPARE(p.PictureS->picture(), preview);
    // And it opens again; leaving the picker closes it too.
    QTest::mouseDClick(p.PictureS, Qt::LeftButton);
    QPointer<BootView> again = fx.preview().bootView();
    QVERIFY(again);
    p.Command3->click();
    QTRY_VERIFY(!again);
}

void TestBootPreview::bootViewScalesTo4by3()
{
    // Black and white columns, palette 0 dark red.
    const QImage stripes = QImage::fromData(makeBmp(
        {}, [](int x, int) { return 1 + x % 2; }, colour));
    QCOMPARE(stripes.format(), QImage::Format_Indexed8);
    struct Case {
        QSize screen;
        QRect picture;
    };
    const Case cases[] = {
        {{1024, 768}, {0, 0, 1024, 768}},    // 4:3: the picture fills it
        {{1280, 720}, {160, 0, 960, 720}},   // wide: full height, border at the sides
        {{1280, 1024}, {0, 32, 1280, 960}},  // 5:4: full width, border above and below
        {{640, 480}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        QCOMPARE(BootView::pictureRect(c.screen), c.picture);
        BootView view(stripes, u"stripes.bmp"_qs, nullptr);
        view.resize(c.screen);
        const QImage shot = view.grab().toImage();
        QCOMPARE(shot.size(), c.screen);
        const QRect r = c.picture;
        // Entry 0's 128 is 32 in the 6-bit palette, which the screen shows as 130.
        const QRgb border = qRgb(130, 0, 0), black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        QCOMPARE(shot.pixel(0, 0), r.topLeft() == QPoint(0, 0) ? black : border);
        QCOMPARE(shot.pixel(c.screen.width() - 1, c.screen.height() - 1),
                 r.bottomRight() == QPoint(c.screen.width() - 1, c.screen.height() - 1) ? white : border);
        // Nearest neighbour: only the two colours, 320 columns of them across, none blended.
        const int y = r.center().y();
        int runs = 0;
        QRgb last = 0;
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb px = shot.pixel(x, y);
            QVERIFY2(px == black || px == white, qPrintable(QString::number(x)));
            if (x == r.left() || px != last)
                ++runs;
            last = px;
        }
        QCOMPARE(runs, 320);
        if (r.left() > 0)
            QCOMPARE(shot.pixel(r.left() - 1, y), border);
        // Each stored pixel is about 1.67 times as wide as tall at 4:3.
        QVERIFY(qAbs(double(r.width()) / 320 / (double(r.height()) / 400) - 5.0 / 3) < 0.01);
    }
}

void TestBootPreview::noBootViewForThePlaceholder()
{
    BootFixture fx;
    PickerForm& p = fx.openInPics();
    QTest::mouseDClick(p.PictureS, Qt::LeftButton);  // nothing clicked yet
    QVERIFY(!fx.preview().bootView());
    click(p.File1, u"notes.bmp"_qs);
    QTest::mouseDClick(p.PictureS, Qt::LeftButton);
    QVERIFY(!fx.preview().bootView());
    click(p.File1, u"ready.bmp"_qs);
    QTest::mouseDClick(p.PictureS, Qt::LeftButton);
    QVERIFY(fx.preview().bootView());
}

QTEST_MAIN(TestBootPreview)
#include "tst_bootpreview.moc"
