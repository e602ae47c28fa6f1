// The picture picker, driven through its real widgets: browsing, preview,
// installing, removing and leaving, with real files on drives of the test's own.

#include <QAbstractItemModel>
#include <QImage>

#include "fixture.h"
#include "widgets/twips.h"

namespace {

// A run with c: holding pictures, and d: whose folder is missing.
class PickerFixture : public Fixture {
public:
    // Maps d: to a host folder that does not exist, so choosing d: in the picker fails. The four
    // files are written before start(), so they are already on c: when the run begins.
    PickerFixture()
        : Fixture({{u"d:"_qs, u"../no-such-folder"_qs}})
    {
        write(hostC(u"pics/sky.bmp"_qs), sky);
        write(hostC(u"pics/sea.bmp"_qs), sea);
        // A .bmp name with text inside: the file list shows it, but it cannot be read as a
        // picture. It serves as the invalid preview case.
        write(hostC(u"pics/notes.bmp"_qs), "this is no bitmap");
        // A bitmap straight in the root of c:, for the path-joining case where the folder already
        // ends in a backslash.
        write(hostC(u"root.bmp"_qs), sky);
        start();
    }

    // Command3 on the main form is what shows the picker (form3). The form is returned as soon as
    // the click has run, so every check that follows sees the freshly opened state.
    PickerForm& open()
    {
        ctx->form1().Command3->click();
        return ctx->form3();
    }

    // Opens the picker in c:\pics.
    PickerForm& openInPics()
    {
        // The picker opens at c:\, so a double click on the "pics" entry of Dir1 enters c:\pics.
        PickerForm& p = open();
        doubleClick(p.Dir1, u"pics"_qs);
        return p;
    }

    // mainBack is the state after any way of closing: main form shown and usable, picker unloaded.
    // mainAway is not its negation: it also requires the picker to be visible while the main form
    // is hidden and disabled.
    bool mainBack() { return ctx->form1().isVisible() && ctx->form1().isEnabled() && !ctx->form3().isLoaded(); }
    bool mainAway() { return !ctx->form1().isVisible() && !ctx->form1().isEnabled() && ctx->form3().isVisible(); }

    // sky has exactly the 320 x 400 size the label asks for. sea is deliberately off-size to show
    // the preview accepts any bitmap.
    const QByteArray sky = bitmap(320, 400, Qt::blue);
    const QByteArray sea = bitmap(50, 30, Qt::cyan);
};

}  // namespace

// Each slot builds its own PickerFixture, so no files, dialog answers or shared state carry over
// between tests. The _data slots supply rows keyed by their tag.
class TestPicker : public QObject {
    Q_OBJECT
private slots:
    void roadOfOneInstallation();
    void opensCentredInTheLanguage_data();
    void opensCentredInTheLanguage();
    void geometryAndTabOrder_data();
    void geometryAndTabOrder();
    void sourceInARootHasTwoBackslashes();
    void invalidThenValidPreview_data();
    void invalidThenValidPreview();
    void okBeforeAnyClickDoesNothing();
    void okInANewOpeningInstallsTheEarlierFile();
    void okWithAllShowsTheBox();
    void okWithNoChoiceClosesWithoutCopying();
    void doubleClickAndEnterRunOk();
    void removal_data();
    void removal();
    void everyWayOfClosingBringsTheMainWindowBack_data();
    void everyWayOfClosingBringsTheMainWindowBack();
    void driveNotReady();
    void folderThatCannotBeEntered();
    void enterOnTheFolderListReadsItAgain();
    void cancelledPromptClosesThePicker_data();
    void cancelledPromptClosesThePicker();
};

void TestPicker::roadOfOneInstallation()
{
    PickerFixture fx;
    MainForm& f = fx.ctx->form1();
    // Waits for the main window to be active so the mouse clicks below land and move the focus as
    // they would for a user.
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    // By mouse, as a user: the buttons take the focus.
    QTest::mouseClick(f.Option2, Qt::LeftButton, {}, QPoint(8, f.Option2->height() / 2));
    QVERIFY(f.Option2->isChecked());
    // Clicking by mouse gives Command3 the focus, which must be restored when the picker closes
    // (checked at the end).
    QTest::mouseClick(f.Command3, Qt::LeftButton);
    PickerForm& p = fx.ctx->form3();
    QVERIFY(fx.mainAway());
    // With no language option clicked, the texts are Slovak.
    QCOMPARE(p.caption(), u"Výber - Morvanta"_qs);
    QCOMPARE(p.Dir1->path(), u"c:\\"_qs);

    doubleClick(p.Dir1, u"pics"_qs);
    QCOMPARE(p.Dir1->path(), u"c:\\pics"_qs);
    QCOMPARE(rows(p.File1), (QStringList{u"notes.bmp"_qs, u"sea.bmp"_qs, u"sky.bmp"_qs}));
    // oldpath follows Dir1 after a successful change. The failure tests rely on it to put the
    // folder back.
    QCOMPARE(p.oldpath, u"c:\\pics"_qs);

    click(p.File1, u"sky.bmp"_qs);
    // The source is the Dir1 path, a backslash and the file name, kept in the shared state rather
    // than on the form.
    QCOMPARE(fx.ctx->state().source, u"c:\\pics\\sky.bmp"_qs);
    QVERIFY(fx.ctx->state().valid);
    QVERIFY(p.PictureS->isInFront());
    QCOMPARE(p.PictureS->pictureKind(), int(Picture::Bitmap));
    QCOMPARE(p.PictureS->picture().size(), QSize(320, 400));

    // With Option2 (waiting) chosen, OK asks for the Windows directory. The queued answer
    // C:\WINDOWS makes the copy land in the host's c:/WINDOWS, and that prompt is the one dialog
    // counted below.
    fx.dialogs->inputAnswers.enqueue(u"C:\\WINDOWS"_qs);
    p.Command1->click();

    QCOMPARE(fx.dialogs->shown.size(), 1);
    QCOMPARE(fx.dialogs->shown.first().title, u"Nastavenie"_qs);
    QCOMPARE(Fixture::read(fx.hostC(u"WINDOWS/logow.sys"_qs)), fx.sky);
    QVERIFY(fx.mainBack());
    // Back where the user left it: the choice stands and the button that
    // opened the picker has the focus again.
    QCOMPARE(f.logoChoice(), LogoChoice::Waiting);
    QCOMPARE(f.window()->focusWidget(), f.Command3.data());
}

void TestPicker::opensCentredInTheLanguage_data()
{
    // english rows click Option5 on the main form before the picker opens, so the picker takes its
    // texts from that setting.
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("texts");     // title, Label1, Command2, Command3, Command1
    QTest::addColumn<QStringList>("messages");  // alltitle, allmsg, deltitle, delmsg
    QTest::newRow("Slovak") << false
                            << QStringList{u"Výber - Morvanta"_qs, u"Obrázok musí byť Windows BMP 320 x 400."_qs,
                                           u"Žiadne"_qs, u"Zrušiť"_qs, u"O K"_qs}
                            << QStringList{u"Chyba"_qs, u"Táto funkcia nepracuje s nastavením \"Všetky\""_qs,
                                           u"Hlásenie"_qs, u"Si si istý, že chceš zmazať všetky logá?"_qs};
    QTest::newRow("English") << true
                             << QStringList{u"Select - Morvanta"_qs, u"Picture must be 320 x 400 Windows BMP."_qs,
                                            u"None"_qs, u"Cancel"_qs, u"O K"_qs}
                             << QStringList{u"Error"_qs, u"This function doesn't work with \"All\" option"_qs,
                                            u"Message"_qs, u"Are you sure removing all logos?"_qs};
}

void TestPicker::opensCentredInTheLanguage()
{
    QFETCH(bool, english);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, messages);
    PickerFixture fx;
    if (english)
        fx.ctx->form1().Option5->click();
    PickerForm& p = fx.open();
    QCOMPARE((QStringList{p.caption(), p.Label1->text(), p.Command2->text(), p.Command3->text(), p.Command1->text()}),
             texts);
    const SharedState& s = fx.ctx->state();
    QCOMPARE((QStringList{s.alltitle, s.allmsg, s.deltitle, s.delmsg}), messages);
    // Four pixels expressed in twips, the unit of left(), top() and the screen size.
    const double frame = 4 * twips::perPixel;  // not known yet when it is placed
    // Centred means left equals (screen width minus form width) / 2, within the frame tolerance;
    // the same holds vertically for top.
    QVERIFY(qAbs(p.left() - (twips::screenWidth() - p.width()) / 2) <= frame);
    QVERIFY(qAbs(p.top() - (twips::screenHeight() - p.height()) / 2) <= frame);
    // Fresh preview, in front, with the focus.
    QVERIFY(p.PictureS->picture().isNull());
    QVERIFY(p.PictureS->isInFront());
    // PictureS is the first tab stop (index 0 in the geometry rows), so it takes the focus on
    // opening.
    QCOMPARE(p.window()->focusWidget(), p.PictureS.data());
    // olddrive starts as Drive1's current entry, whose text has the form "c: [" followed by more,
    // as the next check shows.
    QCOMPARE(p.olddrive, p.Drive1->drive());
    QVERIFY(p.olddrive.startsWith(u"c: ["_qs));
}

void TestPicker::geometryAndTabOrder_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("tab");
    // Positions are given in twips and turned into pixel rectangles by twips::rect. The row name
    // doubles as the control's object name for findChild.
    auto row = [](const char* name, int l, int t, int w, int h, int tab) {
        QTest::newRow(name) << twips::rect(l, t, w, h) << tab;
    };
    row("PictureS", 2640, 120, 4860, 6030, 0);
    row("Drive1", 120, 120, 2415, 315, 1);
    row("Dir1", 120, 480, 2415, 1830, 2);
    row("File1", 120, 2400, 2415, 2400, 3);
    row("Command1", 1680, 5040, 615, 1215, 4);
    row("Command2", 120, 5040, 1335, 495, 5);
    row("Command3", 120, 5760, 1335, 495, 6);
    // Picture2 and Picture1 share PictureS's rectangle: they are the English and Slovak
    // placeholders stacked over the preview.
    row("Picture2", 2640, 120, 4860, 6030, 7);
    row("Picture1", 2640, 120, 4860, 6030, 8);
    row("Label1", 2640, 6240, 4815, 255, 9);
}

void TestPicker::geometryAndTabOrder()
{
    QFETCH(QRect, rect);
    QFETCH(int, tab);
    PickerFixture fx;
    PickerForm& p = fx.open();
    // The client area is fixed at 504 x 437 pixels, with neither minimise nor maximise buttons.
    QCOMPARE(p.window()->size(), QSize(504, 437));
    QVERIFY(!(p.window()->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    auto* control = p.window()->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), p.window());
    QCOMPARE(control->geometry(), rect);
    // Among the designed controls; the preview band's button has its own stop after PictureS.
    QList<QWidget*> designed;
    // Null pointers in tabOrder are skipped, and readinessButton is left out, so indexes count
    // only the designed controls.
    for (const QPointer<QWidget>& w : p.tabOrder())
        if (w && w->objectName() != u"readinessButton"_qs)
            designed.append(w);
    QCOMPARE(designed.indexOf(control), tab);
}

void TestPicker::sourceInARootHasTwoBackslashes()
{
    PickerFixture fx;
    PickerForm& p = fx.open();
    click(p.File1, u"root.bmp"_qs);
    // Dir1 reads "c:\" in a root, and the joining step adds another backslash. The result
    // "c:\\root.bmp" is still accepted as valid.
    QCOMPARE(fx.ctx->state().source, u"c:\\\\root.bmp"_qs);
    QVERIFY(fx.ctx->state().valid);  // the DOS services read the doubled backslash as one
}

void TestPicker::invalidThenValidPreview_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Slovak") << false;
    QTest::newRow("English") << true;
}

void TestPicker::invalidThenValidPreview()
{
    QFETCH(bool, english);
    PickerFixture fx;
    if (english)
        fx.ctx->form1().Option5->click();
    // A real ICO image: readable as a picture but not a bitmap, so it must be rejected just like
    // notes.bmp.
    Fixture::write(fx.hostC(u"pics/icon.ico"_qs), encoded(QImage(16, 16, QImage::Format_ARGB32), "ICO"));
    PickerForm& p = fx.openInPics();
    // The placeholder follows the language: Picture2 for English, Picture1 for Slovak.
    PictureBox* placeholder = english ? p.Picture2 : p.Picture1;

    for (const QString& invalid : {u"notes.bmp"_qs, u"icon.ico"_qs}) {
        click(p.File1, invalid);
        QVERIFY(!fx.ctx->state().valid);
        QVERIFY(placeholder->isInFront());
        // While a file is invalid, PictureS holds the placeholder's own image, and the placeholder
        // is raised in front.
        QCOMPARE(p.PictureS->picture(), placeholder->picture());
    }
    // The placeholder says so in the language in force.
    QCOMPARE(placeholder->picture(), QImage(english ? u":/nobmp_en.bmp"_qs : u":/nobmp_sk.bmp"_qs));

    click(p.File1, u"sea.bmp"_qs);  // a bitmap of any size will do
    QVERIFY(fx.ctx->state().valid);
    QVERIFY(p.PictureS->isInFront());
    QCOMPARE(p.PictureS->picture().size(), QSize(50, 30));
}

void TestPicker::okBeforeAnyClickDoesNothing()
{
    PickerFixture fx;
    PickerForm& p = fx.open();
    // Nothing was clicked, so there is no source. OK then shows no dialog, copies nothing and
    // leaves the picker open.
    p.Command1->click();
    QVERIFY(fx.dialogs->shown.isEmpty());
    QVERIFY(fx.mainAway());
    // logo.sys in the root of c: is where the default choice, Option1 (starting), installs.
    QVERIFY(!QFileInfo::exists(fx.hostC(u"logo.sys"_qs)));
}

void TestPicker::okInANewOpeningInstallsTheEarlierFile()
{
    PickerFixture fx;
    PickerForm& p = fx.openInPics();
    click(p.File1, u"sky.bmp"_qs);
    // Cancel closes the picker but leaves the clicked source in the shared state. A later opening
    // shows an empty preview, yet its OK still copies sky.bmp.
    p.Command3->click();  // Cancel
    QVERIFY(fx.mainBack());

    PickerForm& again = fx.open();
    QVERIFY(again.PictureS->picture().isNull());
    again.Command1->click();
    QCOMPARE(Fixture::read(fx.hostC(u"logo.sys"_qs)), fx.sky);
    QVERIFY(fx.mainBack());
}

void TestPicker::okWithAllShowsTheBox()
{
    PickerFixture fx;
    // Option6 is the "All" choice. OK with it shows the error box from allmsg and keeps the picker
    // open.
    fx.ctx->form1().Option6->click();
    PickerForm& p = fx.openInPics();
    click(p.File1, u"sky.bmp"_qs);
    p.Command1->click();
    QCOMPARE(fx.dialogs->shown.size(), 1);
    const auto& box = fx.dialogs->shown.first();
    QCOMPARE(box.text, u"Táto funkcia nepracuje s nastavením \"Všetky\""_qs);
    QCOMPARE(box.title, u"Chyba"_qs);
    QCOMPARE(box.buttons, int(Dialogs::OkOnly));
    QVERIFY(fx.mainAway());
}

void TestPicker::okWithNoChoiceClosesWithoutCopying()
{
    PickerFixture fx;
    MainForm& f = fx.ctx->form1();
    // An auto-exclusive radio button cannot be unchecked directly, so exclusivity is switched off
    // around setChecked(false). This leaves no choice selected on the main form.
    f.Option1->setAutoExclusive(false);
    f.Option1->setChecked(false);
    f.Option1->setAutoExclusive(true);
    PickerForm& p = fx.openInPics();
    click(p.File1, u"sky.bmp"_qs);
    p.Command1->click();
    QVERIFY(fx.mainBack());
    QVERIFY(fx.dialogs->shown.isEmpty());
    QVERIFY(!QFileInfo::exists(fx.hostC(u"logo.sys"_qs)));
}

void TestPicker::doubleClickAndEnterRunOk()
{
    PickerFixture fx;
    PickerForm& p = fx.openInPics();
    // A double click on a file runs OK. With the default choice it writes logo.sys without any
    // prompt.
    doubleClick(p.File1, u"sea.bmp"_qs);
    QCOMPARE(Fixture::read(fx.hostC(u"logo.sys"_qs)), fx.sea);
    QVERIFY(fx.mainBack());

    PickerForm& again = fx.openInPics();
    click(again.File1, u"sky.bmp"_qs);
    // Return on the file list runs OK as well, here with the file clicked just before.
    QTest::keyClick(again.File1, Qt::Key_Return);
    QCOMPARE(Fixture::read(fx.hostC(u"logo.sys"_qs)), fx.sky);
    QVERIFY(fx.mainBack());
}

void TestPicker::removal_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("confirm");
    QTest::addColumn<QStringList>("left");
    // Paths are relative to the host folder behind c:. Each row lists the logo files expected to
    // survive.
    const QString start = u"logo.sys"_qs, wait = u"WINDOWS/logow.sys"_qs, shut = u"WINDOWS/logos.sys"_qs;
    QTest::newRow("starting") << u"Option1"_qs << false << 0 << QStringList{wait, shut};
    QTest::newRow("waiting") << u"Option2"_qs << false << 0 << QStringList{start, shut};
    QTest::newRow("shutdown") << u"Option3"_qs << false << 0 << QStringList{start, wait};
    // confirm is the answer queued for the confirmation box; 0 means no box is expected at all.
    QTest::newRow("all, OK") << u"Option6"_qs << false << int(Dialogs::Ok) << QStringList{};
    QTest::newRow("all, Cancel") << u"Option6"_qs << false << int(Dialogs::Cancel) << QStringList{start, wait, shut};
    QTest::newRow("all, OK, in English") << u"Option6"_qs << true << int(Dialogs::Ok) << QStringList{};
}

void TestPicker::removal()
{
    QFETCH(QString, option);
    QFETCH(bool, english);
    QFETCH(int, confirm);
    QFETCH(QStringList, left);
    PickerFixture fx;
    const QStringList all{u"logo.sys"_qs, u"WINDOWS/logow.sys"_qs, u"WINDOWS/logos.sys"_qs};
    for (const QString& file : all)
        Fixture::write(fx.hostC(file), "logo");
    // Presetting windir lets the waiting and shutdown removals run without the Windows-directory
    // prompt, which is why those rows expect no dialog.
    fx.ctx->state().windir = u"c:\\windows"_qs;
    if (english)
        fx.ctx->form1().Option5->click();
    // The option is looked up by its object name among the main window's children.
    fx.ctx->form1().window()->findChild<QRadioButton*>(option)->click();
    if (confirm)
        fx.dialogs->messageAnswers.enqueue(confirm);
    PickerForm& p = fx.open();
    // Command2 (None) removes the logo of the selected choice, or every logo for "All" once OK is
    // answered.
    p.Command2->click();
    QStringList there;
    for (const QString& file : all)
        if (QFileInfo::exists(fx.hostC(file)))
            there << file;
    QCOMPARE(there, left);
    QCOMPARE(fx.dialogs->shown.size(), confirm ? 1 : 0);
    if (confirm) {
        // The confirmation speaks the texts the picker set on opening.
        const auto& box = fx.dialogs->shown.first();
        QCOMPARE(box.text,
                 english ? u"Are you sure removing all logos?"_qs : u"Si si istý, že chceš zmazať všetky logá?"_qs);
        QCOMPARE(box.title, english ? u"Message"_qs : u"Hlásenie"_qs);
        QCOMPARE(box.buttons, int(Dialogs::OkCancel));
    }
    QVERIFY(fx.mainBack());
}

void TestPicker::everyWayOfClosingBringsTheMainWindowBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("O K") << u"Command1"_qs;
    QTest::newRow("None") << u"Command2"_qs;
    QTest::newRow("Cancel") << u"Command3"_qs;
    // An empty name means closing through the window's close box instead of a button.
    QTest::newRow("close box") << QString();
}

void TestPicker::everyWayOfClosingBringsTheMainWindowBack()
{
    QFETCH(QString, how);
    PickerFixture fx;
    Fixture::write(fx.hostC(u"logo.sys"_qs), "logo");
    PickerForm& p = fx.openInPics();
    click(p.File1, u"sky.bmp"_qs);
    QVERIFY(fx.mainAway());
    if (how.isEmpty())
        p.window()->close();
    else
        p.window()->findChild<QPushButton*>(how)->click();
    QVERIFY(fx.mainBack());
    // The next opening starts afresh.
    PickerForm& again = fx.open();
    // Even after entering c:\pics, the next opening starts again at c:\.
    QCOMPARE(again.Dir1->path(), u"c:\\"_qs);
    QVERIFY(again.PictureS->isInFront());
}

void TestPicker::driveNotReady()
{
    PickerFixture fx;
    PickerForm& p = fx.openInPics();
    const QStringList dirs = rows(p.Dir1), files = rows(p.File1);
    const QString before = p.Drive1->drive();
    // Selecting d: fails because its folder is missing. An I/O error box appears in Slovak, and
    // drive, folder and both lists are put back unchanged.
    p.Drive1->setCurrentIndex(p.Drive1->findText(u"d:"_qs, Qt::MatchStartsWith));

    QCOMPARE(fx.dialogs->shown.size(), 1);
    QCOMPARE(fx.dialogs->shown.first().text, u"V/V chyba"_qs);
    QCOMPARE(fx.dialogs->shown.first().title, u"Chyba!"_qs);
    QCOMPARE(p.Drive1->drive(), before);
    // olddrive keeps the last good drive, which is what Drive1 is reset to.
    QCOMPARE(p.olddrive, before);
    QCOMPARE(p.Dir1->path(), u"c:\\pics"_qs);
    QCOMPARE(rows(p.Dir1), dirs);
    QCOMPARE(rows(p.File1), files);
}

void TestPicker::folderThatCannotBeEntered()
{
    PickerFixture fx;
    fx.ctx->form1().Option5->click();
    // The folder is created before opening so Dir1 lists it, then deleted while it is still on
    // screen.
    QDir(fx.driveC).mkpath(u"pics/gone"_qs);
    PickerForm& p = fx.openInPics();
    const QStringList files = rows(p.File1);
    QDir(fx.hostC(u"pics/gone"_qs)).removeRecursively();  // goes away while shown

    doubleClick(p.Dir1, u"gone"_qs);

    QCOMPARE(fx.dialogs->shown.size(), 1);
    QCOMPARE(fx.dialogs->shown.first().text, u"I/O error"_qs);
    QCOMPARE(fx.dialogs->shown.first().title, u"Error!"_qs);
    QCOMPARE(p.Dir1->path(), u"c:\\pics"_qs);
    QCOMPARE(p.oldpath, u"c:\\pics"_qs);
    QCOMPARE(rows(p.File1), files);
    // After the failed entry the folder list is re-read, so the vanished entry is gone, while the
    // file list and oldpath stay as they were.
    QVERIFY(!rows(p.Dir1).contains(u"gone"_qs));  // the list was read again
}

void TestPicker::enterOnTheFolderListReadsItAgain()
{
    PickerFixture fx;
    PickerForm& p = fx.openInPics();
    Fixture::write(fx.hostC(u"pics/new.bmp"_qs), fx.sky);
    QVERIFY(!rows(p.File1).contains(u"new.bmp"_qs));
    // Return on Dir1 re-reads the current folder, so a file added since opening appears, and the
    // path does not change.
    QTest::keyClick(p.Dir1, Qt::Key_Return);
    QVERIFY(rows(p.File1).contains(u"new.bmp"_qs));
    QCOMPARE(p.Dir1->path(), u"c:\\pics"_qs);
}

void TestPicker::cancelledPromptClosesThePicker_data()
{
    QTest::addColumn<bool>("install");
    QTest::newRow("O K") << true;
    QTest::newRow("None") << false;
}

// Cancel in the Windows-directory prompt ends the action: nothing written or
// deleted, the picker closes and the main window comes back.
void TestPicker::cancelledPromptClosesThePicker()
{
    QFETCH(bool, install);
    PickerFixture fx;
    Fixture::write(fx.hostC(u"WINDOWS/logow.sys"_qs), fx.sea);
    fx.ctx->form1().Option2->click();
    PickerForm& p = fx.openInPics();
    click(p.File1, u"sky.bmp"_qs);
    // The empty answer is refused and the prompt comes again. std::nullopt is the Cancel, so both
    // answers are used up and two prompts are counted.
    fx.dialogs->inputAnswers.enqueue(u""_qs);  // an empty O K asks again
    fx.dialogs->inputAnswers.enqueue(std::nullopt);
    (install ? p.Command1 : p.Command2)->click();

    QCOMPARE(fx.dialogs->shown.size(), 2);
    QVERIFY(fx.dialogs->inputAnswers.isEmpty());
    // Neither installing nor removing touches logow.sys once the prompt is cancelled.
    QCOMPARE(Fixture::read(fx.hostC(u"WINDOWS/logow.sys"_qs)), fx.sea);
    QVERIFY(fx.mainBack());
    // A cancelled prompt leaves windir empty, so the next action will ask again.
    QCOMPARE(fx.ctx->state().windir, QString());
}

QTEST_MAIN(TestPicker)
#include "tst_picker.moc"
