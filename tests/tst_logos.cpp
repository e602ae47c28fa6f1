// Installing and removing the logo files through the real operations, with
// scripted answers and real files on a drive of the test's own.

#include "fixture.h"

namespace {

const QByteArray picture = QByteArrayLiteral("BM picture bytes \x00\x01\x02 the user chose");
const QByteArray oldLogo = QByteArrayLiteral("BM the logo that was there");

void select(MainForm& f, LogoChoice choice)
{
    OptionButton* options[] = {f.Option1, f.Option2, f.Option3, f.Option6};
    for (OptionButton* o : options) {
        o->setAutoExclusive(false);
        o->setChecked(false);
        o->setAutoExclusive(true);
    }
    switch (choice) {
    case LogoChoice::Starting: f.Option1->setChecked(true); break;
    case LogoChoice::Waiting: f.Option2->setChecked(true); break;
    case LogoChoice::Shutdown: f.Option3->setChecked(true); break;
    case LogoChoice::All: f.Option6->setChecked(true); break;
    case LogoChoice::None: break;
    }
}

QStringList prompts(const ScriptedDialogs& d)
{
    QStringList out;
    for (const auto& box : d.shown)
        out << (box.kind == ScriptedDialogs::Shown::Input ? u"input:"_qs : u"message:"_qs) + box.title;
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(LogoChoice)

class TestLogos : public QObject {
    Q_OBJECT
private slots:
    void install_data();
    void install();
    void secondInstallAsksAgain();
    void relativeAnswerStaysRelative();
    void promptSpeaksEnglish();
    void remove_data();
    void remove();
    void failuresShowABoxAndKeepFiles_data();
    void failuresShowABoxAndKeepFiles();
    void installingALogoOntoItself();
};

void TestLogos::install_data()
{
    QTest::addColumn<LogoChoice>("choice");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("target");  // on c:, "" for nothing written
    QTest::addColumn<QString>("windir");
    const QString prompt = u"input:Nastavenie"_qs;
    QTest::newRow("starting") << LogoChoice::Starting << QStringList{} << u"logo.sys"_qs << QString();
    QTest::newRow("waiting") << LogoChoice::Waiting << QStringList{u"C:\\WINDOWS"_qs}
                             << u"WINDOWS/logow.sys"_qs << u"C:\\WINDOWS"_qs;
    QTest::newRow("shutdown, asked until a folder exists")
        << LogoChoice::Shutdown << QStringList{QString(), u"c:\\nowhere"_qs, u"c:\\logo.sys"_qs, u"c:\\windows"_qs}
        << u"WINDOWS/logos.sys"_qs << u"c:\\windows"_qs;
    QTest::newRow("trailing backslash") << LogoChoice::Waiting << QStringList{u"c:\\windows\\"_qs}
                                        << u"WINDOWS/logow.sys"_qs << u"c:\\windows\\"_qs;
    QTest::newRow("all installs nothing") << LogoChoice::All << QStringList{} << QString() << QString();
    QTest::newRow("none installs nothing") << LogoChoice::None << QStringList{} << QString() << QString();
}

void TestLogos::install()
{
    QFETCH(LogoChoice, choice);
    QFETCH(QStringList, answers);
    QFETCH(QString, target);
    QFETCH(QString, windir);
    Fixture fx;
    MainForm& f = fx.start();
    select(f, choice);
    Fixture::write(fx.hostC(u"pics/sky.bmp"_qs), picture);
    Fixture::write(fx.hostC(u"WINDOWS/logow.sys"_qs), oldLogo);
    fx.ctx->state.source = u"c:\\pics\\sky.bmp"_qs;
    fx.dialogs->inputAnswers.append(answers);
    fx.ctx->logos.putlogo();

    QVERIFY(fx.dialogs->inputAnswers.isEmpty());
    QCOMPARE(prompts(*fx.dialogs), QStringList(answers.size(), u"input:Nastavenie"_qs));
    for (const auto& box : fx.dialogs->shown)
        QCOMPARE(box.text, u"Vlož plnú cestu do adresára Windows95"_qs);
    QCOMPARE(fx.ctx->state.windir, windir);
    if (!target.isEmpty())
        QCOMPARE(Fixture::read(fx.hostC(target)), picture);
    // Nothing else was written: the old waiting logo is there unless replaced,
    // and no stray files.
    if (target != u"WINDOWS/logow.sys"_qs)
        QCOMPARE(Fixture::read(fx.hostC(u"WINDOWS/logow.sys"_qs)), oldLogo);
    QCOMPARE(QDir(fx.hostC(u"WINDOWS"_qs)).entryList(QDir::Files).size(),
             target.startsWith(u"WINDOWS/logos"_qs) ? 2 : 1);
    if (!windir.isEmpty())
        QCOMPARE(fx.ctx->fs.currentDirectory(), u"c:\\WINDOWS"_qs);
}

void TestLogos::secondInstallAsksAgain()
{
    Fixture fx;
    MainForm& f = fx.start();
    QDir(fx.driveC).mkpath(u"WIN95"_qs);
    Fixture::write(fx.hostC(u"sky.bmp"_qs), picture);
    fx.ctx->state.source = u"c:\\sky.bmp"_qs;
    select(f, LogoChoice::Waiting);
    fx.dialogs->inputAnswers.append({u"c:\\windows"_qs, u"c:\\win95"_qs});
    fx.ctx->logos.putlogo();
    fx.ctx->logos.putlogo();
    QCOMPARE(fx.dialogs->shown.size(), 2);
    QCOMPARE(fx.ctx->state.windir, u"c:\\win95"_qs);
    QCOMPARE(Fixture::read(fx.hostC(u"WINDOWS/logow.sys"_qs)), picture);
    QCOMPARE(Fixture::read(fx.hostC(u"WIN95/logow.sys"_qs)), picture);
}

void TestLogos::relativeAnswerStaysRelative()
{
    // "windows" typed in c:\ is accepted and becomes the current folder, so
    // the joined "windows\logos.sys" is looked for below it.
    Fixture fx;
    MainForm& f = fx.start();
    Fixture::write(fx.hostC(u"sky.bmp"_qs), picture);
    fx.ctx->state.source = u"c:\\sky.bmp"_qs;
    select(f, LogoChoice::Shutdown);
    fx.dialogs->inputAnswers.append(u"windows"_qs);
    fx.ctx->logos.putlogo();
    QCOMPARE(fx.ctx->state.windir, u"windows"_qs);
    QCOMPARE(fx.ctx->fs.currentDirectory(), u"c:\\WINDOWS"_qs);
    QCOMPARE(fx.dialogs->shown.size(), 2);
    QVERIFY(fx.dialogs->shown.last().text.contains(u"windows\\logos.sys"_qs));
    QVERIFY(!QFileInfo::exists(fx.hostC(u"WINDOWS/logos.sys"_qs)));

    // "." is the current folder, which joins to a path that stays there.
    fx.dialogs->inputAnswers.append(u"."_qs);
    select(f, LogoChoice::Waiting);
    fx.ctx->logos.putlogo();
    QCOMPARE(Fixture::read(fx.hostC(u"WINDOWS/logow.sys"_qs)), picture);
}

void TestLogos::promptSpeaksEnglish()
{
    Fixture fx;
    MainForm& f = fx.start();
    f.Option5->click();
    fx.dialogs->inputAnswers.append(u"c:\\windows"_qs);
    QCOMPARE(fx.ctx->logos.askwindir(), u"c:\\windows\\"_qs);
    QCOMPARE(fx.dialogs->shown.first().text, u"Input full Windows95 path"_qs);
    QCOMPARE(fx.dialogs->shown.first().title, u"Setup"_qs);
}

void TestLogos::remove_data()
{
    QTest::addColumn<LogoChoice>("choice");
    QTest::addColumn<QString>("windir");       // known before the removal
    QTest::addColumn<QStringList>("answers");  // to the folder prompts
    QTest::addColumn<int>("confirm");          // answer to the confirmation, 0 for none shown
    QTest::addColumn<QStringList>("present");  // logo files there before
    QTest::addColumn<QStringList>("left");     // and after
    const QString start = u"logo.sys"_qs, wait = u"WINDOWS/logow.sys"_qs, shut = u"WINDOWS/logos.sys"_qs;
    const QStringList all{start, wait, shut};
    QTest::newRow("starting") << LogoChoice::Starting << QString() << QStringList{} << 0 << all
                              << QStringList{wait, shut};
    QTest::newRow("waiting, folder known") << LogoChoice::Waiting << u"c:\\windows"_qs << QStringList{} << 0
                                           << all << QStringList{start, shut};
    QTest::newRow("waiting, folder asked") << LogoChoice::Waiting << QString() << QStringList{u"c:\\windows"_qs}
                                           << 0 << all << QStringList{start, shut};
    QTest::newRow("shutdown, known with backslash")
        << LogoChoice::Shutdown << u"c:\\windows\\"_qs << QStringList{} << 0 << all << QStringList{start, wait};
    QTest::newRow("all, asked twice, one missing")
        << LogoChoice::All << QString() << QStringList{u"c:\\windows"_qs, u"C:\\Windows"_qs}
        << int(Dialogs::Ok) << QStringList{start, shut} << QStringList{};
    QTest::newRow("all, folder known") << LogoChoice::All << u"c:\\windows"_qs << QStringList{}
                                       << int(Dialogs::Ok) << all << QStringList{};
    QTest::newRow("all, cancelled") << LogoChoice::All << QString() << QStringList{}
                                    << int(Dialogs::Cancel) << all << all;
    QTest::newRow("none selected") << LogoChoice::None << u"c:\\windows"_qs << QStringList{} << 0 << all << all;
}

void TestLogos::remove()
{
    QFETCH(LogoChoice, choice);
    QFETCH(QString, windir);
    QFETCH(QStringList, answers);
    QFETCH(int, confirm);
    QFETCH(QStringList, present);
    QFETCH(QStringList, left);
    Fixture fx;
    MainForm& f = fx.start();
    f.Option5->click();  // English; loading the picker prepares its texts
    fx.ctx->form3.load();
    fx.ctx->form3.unload();
    select(f, choice);
    fx.ctx->state.windir = windir;
    for (const QString& file : present)
        Fixture::write(fx.hostC(file), oldLogo);
    fx.dialogs->inputAnswers.append(answers);
    if (confirm)
        fx.dialogs->messageAnswers.enqueue(confirm);

    fx.ctx->logos.droplogo();

    QVERIFY(fx.dialogs->inputAnswers.isEmpty());
    QStringList expectedBoxes;
    if (confirm)
        expectedBoxes << u"message:Message"_qs;
    expectedBoxes += QStringList(answers.size(), u"input:Setup"_qs);
    QCOMPARE(prompts(*fx.dialogs), expectedBoxes);
    if (confirm) {
        QCOMPARE(fx.dialogs->shown.first().text, u"Are you sure removing all logos?"_qs);
        QCOMPARE(fx.dialogs->shown.first().buttons, int(Dialogs::OkCancel));
    }
    QStringList there;
    for (const QString& file : {u"logo.sys"_qs, u"WINDOWS/logow.sys"_qs, u"WINDOWS/logos.sys"_qs})
        if (QFileInfo::exists(fx.hostC(file)))
            there << file;
    QCOMPARE(there, left);
}

void TestLogos::failuresShowABoxAndKeepFiles_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("install");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expectedText");
    QTest::newRow("missing source")
        << false << true << u"c:\\pics\\gone.bmp"_qs
        << u"Obrázok c:\\pics\\gone.bmp sa nepodarilo skopírovať do c:\\logo.sys.\n\nSúbor sa nenašiel"_qs;
    QTest::newRow("folder in the logo's place")
        << true << true << u"c:\\pics\\sky.bmp"_qs
        << u"The picture c:\\pics\\sky.bmp could not be copied to c:\\logo.sys.\n\nPath/File access error"_qs;
    QTest::newRow("missing logo") << true << false << QString()
                                  << u"The logo c:\\windows\\logow.sys could not be deleted.\n\nFile not found"_qs;
}

void TestLogos::failuresShowABoxAndKeepFiles()
{
    QFETCH(bool, english);
    QFETCH(bool, install);
    QFETCH(QString, source);
    QFETCH(QString, expectedText);
    Fixture fx;
    MainForm& f = fx.start();
    if (english)
        f.Option5->click();
    Fixture::write(fx.hostC(u"pics/sky.bmp"_qs), picture);
    Fixture::write(fx.hostC(u"WINDOWS/logos.sys"_qs), oldLogo);
    if (QTest::currentDataTag() == QByteArray("folder in the logo's place"))
        QDir(fx.driveC).mkpath(u"logo.sys/inside"_qs);
    else
        Fixture::write(fx.hostC(u"logo.sys"_qs), oldLogo);
    fx.ctx->state.source = source;

    if (install) {
        select(f, LogoChoice::Starting);
        fx.ctx->logos.putlogo();
    } else {
        select(f, LogoChoice::Waiting);
        fx.ctx->state.windir = u"c:\\windows"_qs;
        fx.ctx->logos.droplogo();
    }

    QCOMPARE(fx.dialogs->shown.size(), 1);
    const auto& box = fx.dialogs->shown.first();
    QCOMPARE(box.title, english ? u"Error!"_qs : u"Chyba!"_qs);
    QCOMPARE(box.buttons, int(Dialogs::OkOnly));
    QVERIFY2(box.text.startsWith(expectedText), qPrintable(box.text));
    QVERIFY(box.text.endsWith(u")"_qs));  // the system's reason follows
    // Every file as it was.
    QCOMPARE(Fixture::read(fx.hostC(u"pics/sky.bmp"_qs)), picture);
    QCOMPARE(Fixture::read(fx.hostC(u"WINDOWS/logos.sys"_qs)), oldLogo);
    if (QFileInfo(fx.hostC(u"logo.sys"_qs)).isDir())
        QVERIFY(QFileInfo::exists(fx.hostC(u"logo.sys/inside"_qs)));
    else
        QCOMPARE(Fixture::read(fx.hostC(u"logo.sys"_qs)), oldLogo);
    QCOMPARE(QDir(fx.driveC).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
}

void TestLogos::installingALogoOntoItself()
{
    Fixture fx;
    MainForm& f = fx.start();
    select(f, LogoChoice::Starting);
    Fixture::write(fx.hostC(u"LOGO.SYS"_qs), oldLogo);
    fx.ctx->state.source = u"C:\\logo.sys"_qs;
    fx.ctx->logos.putlogo();
    QCOMPARE(Fixture::read(fx.hostC(u"LOGO.SYS"_qs)), oldLogo);
    QVERIFY(fx.dialogs->shown.isEmpty());
}

QTEST_MAIN(TestLogos)
#include "tst_logos.moc"
