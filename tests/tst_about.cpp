// The About window: texts in both languages, its labels as drawn, and the way
// back to the main window.

#include "fixture.h"
#include "widgets/twips.h"

class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void textsFollowTheLanguage_data();
    void textsFollowTheLanguage();
    void hidesTheMainWindowUntilClosed();
    void labelsAsDrawn_data();
    void labelsAsDrawn();
    void windowAndPicture();
};

void TestAbout::textsFollowTheLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts");  // title, Label2, Label3, Label6, Label7, Label8
    QTest::newRow("Slovak") << false
                            << QStringList{u"    O  p r o g r a m e  -  Morvanta"_qs,
                                           u"Zmena a správa"_qs,
                                           u"všetkých lóg pre Win95"_qs,
                                           u"Produkt"_qs,
                                           u"zo"_qs,
                                           u"Slovenska"_qs};
    QTest::newRow("English") << true
                             << QStringList{u"    A b o u t  -  Morvanta"_qs,
                                            u"Changing and Managing"_qs,
                                            u"all Win95 Logos"_qs,
                                            u"Product"_qs,
                                            u"of"_qs,
                                            u"Slovakia"_qs};
}

void TestAbout::textsFollowTheLanguage()
{
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    Fixture fx;
    MainForm& f = fx.start();
    // Switch away and back, so the window reads the language at opening.
    (english ? f.Option4 : f.Option5)->click();
    (english ? f.Option5 : f.Option4)->click();
    f.Command4->click();
    AboutForm& a = fx.ctx->form2();
    QCOMPARE((QStringList{a.caption(), a.Label2->text(), a.Label3->text(), a.Label6->text(), a.Label7->text(),
                          a.Label8->text()}),
             texts);
    // The same in both languages.
    QCOMPARE(a.Label1->text(), u"Morvanta"_qs);
    QCOMPARE(a.Label4->text().size(), 1);
    QCOMPARE(a.Label5->text(), u"Morvanta 2026"_qs);
}

void TestAbout::hidesTheMainWindowUntilClosed()
{
    Fixture fx;
    MainForm& f = fx.start();
    f.Command4->click();
    AboutForm& a = fx.ctx->form2();
    QVERIFY(a.isVisible());
    QVERIFY(!f.isVisible() && !f.isEnabled());
    const double frame = 4 * twips::perPixel;  // not known yet when it is placed
    QVERIFY(qAbs(a.left() - (twips::screenWidth() - a.width()) / 2) <= frame);
    QVERIFY(qAbs(a.top() - (twips::screenHeight() - a.height()) / 2) <= frame);

    a.window()->close();
    QVERIFY(!a.isLoaded());
    QVERIFY(f.isVisible() && f.isEnabled());

    // And again: each opening loads it afresh.
    f.Command4->click();
    QVERIFY(a.isVisible() && !f.isEnabled());
    a.window()->close();
    QVERIFY(f.isVisible() && f.isEnabled());
}

void TestAbout::labelsAsDrawn_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");  // font size at 96 dpi
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    const QColor lightBlue(0x80, 0x80, 0xFF), red(0xFF, 0, 0), yellow(0xFF, 0xFF, 0), white(Qt::white);
    const QString times = u"Times New Roman"_qs, arial = u"Arial"_qs;
    auto row = [](const char* name, QRect r, QColor c, Qt::Alignment a, QString family, int px, bool b, bool i) {
        QTest::newRow(name) << r << c << int(a) << family << px << b << i;
    };
    row("Label1", twips::rect(3240, 240, 1935, 495), lightBlue, Qt::AlignLeft, times, 27, true, false);
    row("Label2", twips::rect(3000, 840, 2175, 255), red, Qt::AlignHCenter, arial, 11, true, true);
    row("Label3", twips::rect(3120, 1200, 2055, 255), red, Qt::AlignHCenter, arial, 11, true, true);
    row("Label6", twips::rect(120, 120, 975, 375), white, Qt::AlignRight, times, 15, true, false);
    row("Label7", twips::rect(1080, 120, 375, 375), lightBlue, Qt::AlignHCenter, times, 15, true, false);
    row("Label8", twips::rect(1440, 120, 1095, 375), red, Qt::AlignLeft, times, 15, true, false);
    row("Label4", twips::rect(3360, 1560, 255, 255), yellow, Qt::AlignLeft, arial, 16, true, false);
    row("Label5", twips::rect(3600, 1560, 1335, 255), yellow, Qt::AlignLeft, arial, 13, false, false);
}

void TestAbout::labelsAsDrawn()
{
    QFETCH(QRect, rect);
    QFETCH(QColor, colour);
    QFETCH(int, alignment);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    Fixture fx;
    fx.start().Command4->click();
    FormWindow* w = fx.ctx->form2().window();
    auto* label = w->findChild<QLabel*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(label);
    QCOMPARE(label->geometry(), rect);
    QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
    QCOMPARE(label->font().family(), family);
    QCOMPARE(label->font().pixelSize(), pixels);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->font().italic(), italic);
    QVERIFY(!label->wordWrap());

    // As rendered: an opaque black background, and text in its own colour.
    const QImage shot = w->grab().toImage();
    const QImage area = shot.copy(rect);
    QCOMPARE(area.pixelColor(area.width() - 1, area.height() - 1), QColor(Qt::black));
    bool textSeen = false;
    for (int y = 0; y < area.height() && !textSeen; ++y)
        for (int x = 0; x < area.width() && !textSeen; ++x)
            textSeen = area.pixelColor(x, y) == colour;
    QVERIFY2(textSeen, qPrintable(colour.name()));
}

void TestAbout::windowAndPicture()
{
    Fixture fx;
    fx.start().Command4->click();
    FormWindow* w = fx.ctx->form2().window();
    QCOMPARE(w->size(), QSize(345, 124));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(!w->windowIcon().isNull());
    for (QWidget* child : w->findChildren<QWidget*>())
        QCOMPARE(child->focusPolicy(), Qt::NoFocus);
    // The picture at its own size from the top left, where no label covers it.
    const QImage picture(u":/about.bmp"_qs);
    QCOMPARE(picture.size(), QSize(200, 150));
    const QImage shot = w->grab().toImage();
    for (const QPoint p : {QPoint(100, 80), QPoint(60, 100), QPoint(150, 60), QPoint(10, 123)})
        QCOMPARE(shot.pixelColor(p), picture.pixelColor(p));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
