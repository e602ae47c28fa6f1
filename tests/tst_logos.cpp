// Installing and removing the logo files through the real operations, with
// scripted answers and real files on a drive of the test's own; no windows.

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/dialogs.h"
#include "core/state.h"
#include "dos/dosfs.h"
#include "faultyio.h"
#include "hostfiles.h"
#include "images.h"
#include "readonly.h"
#include "logos/logos.h"

namespace {

// A drive map of the test's own, c: -> drive_c holding a WINDOWS folder, with
// the run started in c:\ itself. It is made before the file services, which
// read both when they are made.
class DosPrefix {
public:
    // Builds the prefix's dosdevices and drive_c/WINDOWS folders inside the temporary directory,
    // so every test starts from a drive that holds nothing but an empty WINDOWS folder.
    DosPrefix()
    {
        QDir top(dir.path());
        top.mkpath(u"prefix/dosdevices"_qs);
        top.mkpath(u"prefix/drive_c/WINDOWS"_qs);
        prefix = dir.path() + u"/prefix"_qs;
        driveC = prefix + u"/drive_c"_qs;
        // The link target is relative, so c: resolves to drive_c inside this prefix wherever the
        // temporary directory happens to lie.
        QFile::link(u"../drive_c"_qs, prefix + u"/dosdevices/c:"_qs);
        // The file services take their starting folder from the process's current directory, so
        // this must happen before they are made; a derived fixture's members are built only after
        // this constructor returns.
        QDir::setCurrent(driveC);
    }
    // The destructor body runs before the QTemporaryDir member is destroyed, so the process leaves
    // the tree before that tree is deleted.
    ~DosPrefix() { QDir::setCurrent(QDir::tempPath()); }

    // Host path of a file on c:, for checking real files.
    QString hostC(const QString& rel) const { return driveC + QLatin1Char('/') + rel; }
    // Static wrappers let tests call LogoFixture::read and LogoFixture::write on host paths
    // without holding a fixture.
    static QByteArray read(const QString& hostPath) { return readHostFile(hostPath); }
    static void write(const QString& hostPath, const QByteArray& bytes) { writeFile(hostPath, bytes); }

    // Owns the whole prefix tree, which is removed together with the fixture.
    QTemporaryDir dir;
    QString prefix;
    QString driveC;
};

// The logo operations as the program builds them, with the choice the main
// window would give set by the test: Starting, as at the program's start.
class LogoFixture : public DosPrefix {
public:
    // The DosPrefix base is built first, so prefix is already set and drive_c is current when fs
    // is made. The io defaults to the real host, and readOnlyDiskIsToldAsSuch passes a FaultyIo in
    // its place.
    explicit LogoFixture(HostIo& io = HostIo::real())
        : fs(prefix, QString(), QString(), io)
    {
    }

    // state, dialogs and fs are declared before logos, so they already exist when logos is built
    // from references to them.
    SharedState state;
    ScriptedDialogs dialogs;
    DosFileServices fs;
    // The lambda reads this field on every call, so a test may change choice after construction
    // and the next putlogo or droplogo sees the new value.
    LogoChoice choice = LogoChoice::Starting;
    LogoOps logos{state, dialogs, fs, [this] { return choice; }};
};

// The confirmation texts, as the picker sets them on opening in the language in force.
void pickerTexts(SharedState& state)
{
    // Only the exact value "eng" selects English; any other value, including an unset language,
    // gives the Slovak texts.
    const bool english = state.lang == u"eng"_qs;
    state.alltitle = english ? u"Error"_qs : u"Chyba"_qs;
    state.allmsg = english ? u"This function doesn't work with \"All\" option"_qs
                           : u"Táto funkcia nepracuje s nastavením \"Všetky\""_qs;
    state.delmsg = english ? u"Are you sure removing all logos?"_qs : u"Si si istý, že chceš zmazať všetky logá?"_qs;
    state.deltitle = english ? u"Message"_qs : u"Hlásenie"_qs;
}

// Real bitmaps: the copy installs only what loads as one.
const QByteArray picture = bitmap(8, 10, QColor(0x20, 0x40, 0xc0));
// It has the same size as picture and differs only in colour, so a byte comparison tells whether a
// file still holds the old logo or was replaced.
const QByteArray oldLogo = bitmap(8, 10, Qt::yellow);

// Reduces each recorded box to its kind and title, such as "input:Setup", so tests can compare the
// order and kind of the boxes without their texts.
QStringList prompts(const ScriptedDialogs& d)
{
    QStringList out;
    for (const auto& box : d.shown)
        out << (box.kind == ScriptedDialogs::Shown::Input ? u"input:"_qs : u"message:"_qs) + box.title;
    return out;
}

}  // namespace

// QTest columns need a registered metatype, so LogoChoice is declared before it is used in
// addColumn.
Q_DECLARE_METATYPE(LogoChoice)

class TestLogos : public QObject {
    Q_OBJECT
private slots:
    // QTest calls each slot ending in _data first and then runs the matching test once for each
    // row it adds.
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
    void cancelledPromptEndsTheOperation_data();
    void cancelledPromptEndsTheOperation();
    void removeAllTellsEveryFailure_data();
    void removeAllTellsEveryFailure();
    void readOnlyDiskIsToldAsSuch_data();
    void readOnlyDiskIsToldAsSuch();
    void copyChecksTheBytesItWrites_data();
    void copyChecksTheBytesItWrites();
    void readOnlyImageRefusedBeforeThePicture_data();
    void readOnlyImageRefusedBeforeThePicture();
};

void TestLogos::install_data()
{
    QTest::addColumn<LogoChoice>("choice");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("target");  // on c:, "" for nothing written
    QTest::addColumn<QString>("windir");
    const QString prompt = u"input:Nastavenie"_qs;
    // Starting needs no Windows folder: no prompt is shown, windir stays empty and the file lands
    // in the root of c:.
    QTest::newRow("starting") << LogoChoice::Starting << QStringList{} << u"logo.sys"_qs << QString();
    QTest::newRow("waiting") << LogoChoice::Waiting << QStringList{u"C:\\WINDOWS"_qs} << u"WINDOWS/logow.sys"_qs
                             << u"C:\\WINDOWS"_qs;
    // An empty answer, a folder that does not exist and a plain file are all rejected, and only
    // the fourth answer is kept. windir keeps the typed lowercase spelling while the file lands in
    // WINDOWS, so the folder lookup ignores case.
    QTest::newRow("shutdown, asked until a folder exists")
        << LogoChoice::Shutdown << QStringList{u""_qs, u"c:\\nowhere"_qs, u"c:\\logo.sys"_qs, u"c:\\windows"_qs}
        << u"WINDOWS/logos.sys"_qs << u"c:\\windows"_qs;
    // The trailing backslash is kept in windir exactly as typed, and the file path is still joined
    // correctly.
    QTest::newRow("trailing backslash") << LogoChoice::Waiting << QStringList{u"c:\\windows\\"_qs}
                                        << u"WINDOWS/logow.sys"_qs << u"c:\\windows\\"_qs;
    // All and None are not single logos, so the install asks nothing and writes nothing.
    QTest::newRow("all installs nothing") << LogoChoice::All << QStringList{} << QString() << QString();
    QTest::newRow("none installs nothing") << LogoChoice::None << QStringList{} << QString() << QString();
}

void TestLogos::install()
{
    QFETCH(LogoChoice, choice);
    QFETCH(QStringList, answers);
    QFETCH(QString, target);
    QFETCH(QString, windir);
    LogoFixture fx;
    fx.choice = choice;
    LogoFixture::write(fx.hostC(u"pics/sky.bmp"_qs), picture);
    // A waiting logo is already there, so the test can see that the install replaced only its own
    // target.
    LogoFixture::write(fx.hostC(u"WINDOWS/logow.sys"_qs), oldLogo);
    fx.state.source = u"c:\\pics\\sky.bmp"_qs;
    fx.dialogs.answerInputs(answers);
    fx.logos.putlogo();

    // Every scripted answer must have been consumed, and the next check requires exactly one
    // prompt for each answer.
    QVERIFY(fx.dialogs.inputAnswers.isEmpty());
    QCOMPARE(prompts(fx.dialogs), QStringList(answers.size(), u"input:Nastavenie"_qs));
    for (const auto& box : fx.dialogs.shown)
        QCOMPARE(box.text, u"Vlož plnú cestu do adresára Windows95"_qs);
    QCOMPARE(fx.state.windir, windir);
    if (!target.isEmpty())
        QCOMPARE(LogoFixture::read(fx.hostC(target)), picture);
    // Nothing else was written: the old waiting logo is there unless replaced,
    // and no stray files.
    if (target != u"WINDOWS/logow.sys"_qs)
        QCOMPARE(LogoFixture::read(fx.hostC(u"WINDOWS/logow.sys"_qs)), oldLogo);
    // The only expected file in WINDOWS is logow.sys, plus logos.sys for the shutdown row. For
    // example, the waiting row overwrites logow.sys and still counts 1, while the shutdown row
    // counts 2.
    QCOMPARE(QDir(fx.hostC(u"WINDOWS"_qs)).entryList(QDir::Files).size(),
             target.startsWith(u"WINDOWS/logos"_qs) ? 2 : 1);
    // Accepting a folder makes it the current directory of the file services, spelled as on disk
    // (c:\WINDOWS) whatever case was typed.
    if (!windir.isEmpty())
        QCOMPARE(fx.fs.currentDirectory(), u"c:\\WINDOWS"_qs);
}

// A windir known from the first install does not stop the second one from prompting. The second
// answer replaces windir, and the first copy stays in WINDOWS.
void TestLogos::secondInstallAsksAgain()
{
    LogoFixture fx;
    // WIN95 must exist, or the second answer would be rejected and the prompt would repeat.
    QDir(fx.driveC).mkpath(u"WIN95"_qs);
    LogoFixture::write(fx.hostC(u"sky.bmp"_qs), picture);
    fx.state.source = u"c:\\sky.bmp"_qs;
    fx.choice = LogoChoice::Waiting;
    fx.dialogs.answerInputs({u"c:\\windows"_qs, u"c:\\win95"_qs});
    fx.logos.putlogo();
    fx.logos.putlogo();
    QCOMPARE(fx.dialogs.shown.size(), 2);
    QCOMPARE(fx.state.windir, u"c:\\win95"_qs);
    QCOMPARE(LogoFixture::read(fx.hostC(u"WINDOWS/logow.sys"_qs)), picture);
    QCOMPARE(LogoFixture::read(fx.hostC(u"WIN95/logow.sys"_qs)), picture);
}

void TestLogos::relativeAnswerStaysRelative()
{
    // "windows" typed in c:\ is accepted and becomes the current folder, so
    // the joined "windows\logos.sys" is looked for below it.
    LogoFixture fx;
    LogoFixture::write(fx.hostC(u"sky.bmp"_qs), picture);
    fx.state.source = u"c:\\sky.bmp"_qs;
    fx.choice = LogoChoice::Shutdown;
    fx.dialogs.inputAnswers.append(u"windows"_qs);
    fx.logos.putlogo();
    QCOMPARE(fx.state.windir, u"windows"_qs);
    QCOMPARE(fx.fs.currentDirectory(), u"c:\\WINDOWS"_qs);
    // The second box is a failure. Its text names the relative path windows\logos.sys, because
    // from c:\WINDOWS no windows folder lies below it.
    QCOMPARE(fx.dialogs.shown.size(), 2);
    QVERIFY(fx.dialogs.shown.last().text.contains(u"windows\\logos.sys"_qs));
    QVERIFY(!QFileInfo::exists(fx.hostC(u"WINDOWS/logos.sys"_qs)));

    // "." is the current folder, which joins to a path that stays there.
    fx.dialogs.inputAnswers.append(u"."_qs);
    // The current directory is still c:\WINDOWS from the first run, so joining "." puts logow.sys
    // there and overwrites the existing file.
    fx.choice = LogoChoice::Waiting;
    fx.logos.putlogo();
    QCOMPARE(LogoFixture::read(fx.hostC(u"WINDOWS/logow.sys"_qs)), picture);
}

// askwindir returns the accepted answer with a backslash appended, so "c:\windows" comes back as
// "c:\windows\". With lang set to "eng", the box uses the English text and title.
void TestLogos::promptSpeaksEnglish()
{
    LogoFixture fx;
    fx.state.lang = u"eng"_qs;
    fx.dialogs.inputAnswers.append(u"c:\\windows"_qs);
    QCOMPARE(fx.logos.askwindir(), u"c:\\windows\\"_qs);
    QCOMPARE(fx.dialogs.shown.first().text, u"Input full Windows95 path"_qs);
    QCOMPARE(fx.dialogs.shown.first().title, u"Setup"_qs);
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
    // Removing the starting logo touches only c:\logo.sys and shows no box at all.
    QTest::newRow("starting") << LogoChoice::Starting << QString() << QStringList{} << 0 << all
                              << QStringList{wait, shut};
    QTest::newRow("waiting, folder known")
        << LogoChoice::Waiting << u"c:\\windows"_qs << QStringList{} << 0 << all << QStringList{start, shut};
    QTest::newRow("waiting, folder asked")
        << LogoChoice::Waiting << QString() << QStringList{u"c:\\windows"_qs} << 0 << all << QStringList{start, shut};
    QTest::newRow("shutdown, known with backslash")
        << LogoChoice::Shutdown << u"c:\\windows\\"_qs << QStringList{} << 0 << all << QStringList{start, wait};
    // With no folder known, remove-all asks for confirmation first and then shows two folder
    // prompts, using both answers. The missing logow.sys is passed over without any error box.
    QTest::newRow("all, asked twice, one missing")
        << LogoChoice::All << QString() << QStringList{u"c:\\windows"_qs, u"C:\\Windows"_qs} << int(Dialogs::Ok)
        << QStringList{start, shut} << QStringList{};
    // A windir that is already known is used as it is, so only the confirmation is shown.
    QTest::newRow("all, folder known") << LogoChoice::All << u"c:\\windows"_qs << QStringList{} << int(Dialogs::Ok)
                                       << all << QStringList{};
    // Cancelling the confirmation removes nothing and shows no folder prompt.
    QTest::newRow("all, cancelled") << LogoChoice::All << QString() << QStringList{} << int(Dialogs::Cancel) << all
                                    << all;
    // A Windows folder known from before and since gone: its two logos are
    // simply not there, which is no failure to tell.
    QTest::newRow("all, Windows folder gone")
        << LogoChoice::All << u"c:\\win98"_qs << QStringList{} << int(Dialogs::Ok) << all << QStringList{wait, shut};
    // None removes nothing and shows no box.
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
    LogoFixture fx;
    fx.state.lang = u"eng"_qs;
    pickerTexts(fx.state);
    fx.choice = choice;
    fx.state.windir = windir;
    for (const QString& file : present)
        LogoFixture::write(fx.hostC(file), oldLogo);
    fx.dialogs.answerInputs(answers);
    // A zero confirm value means no confirmation box is expected, so no message answer is queued
    // for it.
    if (confirm)
        fx.dialogs.messageAnswers.enqueue(confirm);

    fx.logos.droplogo();

    QVERIFY(fx.dialogs.inputAnswers.isEmpty());
    QStringList expectedBoxes;
    // The confirmation is expected before any folder prompt.
    if (confirm)
        expectedBoxes << u"message:Message"_qs;
    expectedBoxes += QStringList(answers.size(), u"input:Setup"_qs);
    QCOMPARE(prompts(fx.dialogs), expectedBoxes);
    if (confirm) {
        QCOMPARE(fx.dialogs.shown.first().text, u"Are you sure removing all logos?"_qs);
        QCOMPARE(fx.dialogs.shown.first().buttons, int(Dialogs::OkCancel));
    }
    // The files are checked in a fixed order, the same order the rows list them in left, so a
    // plain QStringList comparison works.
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
    // The failure text names both the DOS source and the target. It is Slovak here because lang is
    // left unset.
    QTest::newRow("missing source")
        << false << true << u"c:\\pics\\gone.bmp"_qs
        << u"Obrázok c:\\pics\\gone.bmp sa nepodarilo skopírovať do c:\\logo.sys.\n\nSúbor sa nenašiel"_qs;
    // A folder standing where logo.sys belongs makes the copy fail with an access error.
    QTest::newRow("folder in the logo's place")
        << true << true << u"c:\\pics\\sky.bmp"_qs
        << u"The picture c:\\pics\\sky.bmp could not be copied to c:\\logo.sys.\n\nPath/File access error"_qs;
    // Only logo.sys and logos.sys exist, so removing the single waiting logo fails. A missing file
    // is reported when one logo is removed, unlike remove-all, which passes over it.
    QTest::newRow("missing logo") << true << false << QString()
                                  << u"The logo c:\\windows\\logow.sys could not be deleted.\n\nFile not found"_qs;
}

void TestLogos::failuresShowABoxAndKeepFiles()
{
    QFETCH(bool, english);
    QFETCH(bool, install);
    QFETCH(QString, source);
    QFETCH(QString, expectedText);
    LogoFixture fx;
    if (english)
        fx.state.lang = u"eng"_qs;
    LogoFixture::write(fx.hostC(u"pics/sky.bmp"_qs), picture);
    LogoFixture::write(fx.hostC(u"WINDOWS/logos.sys"_qs), oldLogo);
    // Only this row needs the logo name to be a folder; every other row writes an ordinary old
    // logo there.
    if (QTest::currentDataTag() == QByteArray("folder in the logo's place"))
        QDir(fx.driveC).mkpath(u"logo.sys/inside"_qs);
    else
        LogoFixture::write(fx.hostC(u"logo.sys"_qs), oldLogo);
    fx.state.source = source;

    if (install) {
        fx.choice = LogoChoice::Starting;
        fx.logos.putlogo();
    } else {
        fx.choice = LogoChoice::Waiting;
        fx.state.windir = u"c:\\windows"_qs;
        fx.logos.droplogo();
    }

    QCOMPARE(fx.dialogs.shown.size(), 1);
    const auto& box = fx.dialogs.shown.first();
    QCOMPARE(box.title, english ? u"Error!"_qs : u"Chyba!"_qs);
    QCOMPARE(box.buttons, int(Dialogs::OkOnly));
    // Only the start of the text is compared exactly, because the host's reason follows in
    // parentheses and depends on the system.
    QVERIFY2(box.text.startsWith(expectedText), qPrintable(box.text));
    QVERIFY(box.text.endsWith(u")"_qs));  // the system's reason follows
    // Every file as it was.
    QCOMPARE(LogoFixture::read(fx.hostC(u"pics/sky.bmp"_qs)), picture);
    QCOMPARE(LogoFixture::read(fx.hostC(u"WINDOWS/logos.sys"_qs)), oldLogo);
    if (QFileInfo(fx.hostC(u"logo.sys"_qs)).isDir())
        QVERIFY(QFileInfo::exists(fx.hostC(u"logo.sys/inside"_qs)));
    else
        QCOMPARE(LogoFixture::read(fx.hostC(u"logo.sys"_qs)), oldLogo);
    // drive_c must hold exactly pics, WINDOWS and logo.sys, hidden entries included, so a failed
    // copy leaves no partial or temporary file behind.
    QCOMPARE(QDir(fx.driveC).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
}

// The source C:\logo.sys is the same host file, LOGO.SYS, that the starting logo is written to, so
// the operation keeps its bytes and shows no box.
void TestLogos::installingALogoOntoItself()
{
    LogoFixture fx;
    fx.choice = LogoChoice::Starting;
    LogoFixture::write(fx.hostC(u"LOGO.SYS"_qs), oldLogo);
    fx.state.source = u"C:\\logo.sys"_qs;
    fx.logos.putlogo();
    QCOMPARE(LogoFixture::read(fx.hostC(u"LOGO.SYS"_qs)), oldLogo);
    QVERIFY(fx.dialogs.shown.isEmpty());
}

Q_DECLARE_METATYPE(std::optional<QString>)

void TestLogos::cancelledPromptEndsTheOperation_data()
{
    QTest::addColumn<LogoChoice>("choice");
    QTest::addColumn<bool>("install");
    QTest::addColumn<QString>("windir");     // known before
    QTest::addColumn<QStringList>("typed");  // answers before the Cancel
    QTest::addColumn<QStringList>("left");   // logo files after
    const QString start = u"logo.sys"_qs, wait = u"WINDOWS/logow.sys"_qs, shut = u"WINDOWS/logos.sys"_qs;
    const QStringList all{start, wait, shut};
    // With no folder known, the Cancel comes at the first prompt and nothing is written.
    QTest::newRow("install waiting") << LogoChoice::Waiting << true << QString() << QStringList{} << all;
    // A windir known from before still leads to a prompt. The empty answer and the missing folder
    // are rejected, and after the Cancel windir keeps its earlier value.
    QTest::newRow("install shutdown after an empty answer and a missing folder")
        << LogoChoice::Shutdown << true << u"c:\\windows"_qs << QStringList{u""_qs, u"c:\\nowhere"_qs} << all;
    QTest::newRow("remove waiting") << LogoChoice::Waiting << false << QString() << QStringList{} << all;
    QTest::newRow("remove all, first prompt") << LogoChoice::All << false << QString() << QStringList{} << all;
    // The first answer is accepted and logow.sys is removed. The Cancel at the next prompt then
    // stops the operation before logos.sys or logo.sys is reached.
    QTest::newRow("remove all, second prompt")
        << LogoChoice::All << false << QString() << QStringList{u"c:\\windows"_qs} << QStringList{start, shut};
}

void TestLogos::cancelledPromptEndsTheOperation()
{
    QFETCH(LogoChoice, choice);
    QFETCH(bool, install);
    QFETCH(QString, windir);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, left);
    LogoFixture fx;
    pickerTexts(fx.state);
    fx.choice = choice;
    const QStringList all{u"logo.sys"_qs, u"WINDOWS/logow.sys"_qs, u"WINDOWS/logos.sys"_qs};
    for (const QString& file : all)
        LogoFixture::write(fx.hostC(file), oldLogo);
    LogoFixture::write(fx.hostC(u"pics/sky.bmp"_qs), picture);
    fx.state.source = u"c:\\pics\\sky.bmp"_qs;
    // A directory known from an earlier prompt still asks on an install, and
    // is what stays after the Cancel.
    fx.state.windir = windir;
    fx.dialogs.answerInputs(typed);
    // The std::nullopt queued after the typed answers stands for pressing Cancel.
    fx.dialogs.inputAnswers.enqueue(std::nullopt);

    if (install)
        fx.logos.putlogo();
    else
        fx.logos.droplogo();

    QVERIFY(fx.dialogs.inputAnswers.isEmpty());
    // Only an accepted answer replaces windir. In the shutdown row the last answer, "c:\nowhere",
    // is rejected, so windir stays "c:\windows". In the second-prompt row, "c:\windows" is
    // accepted and becomes windir.
    QCOMPARE(fx.state.windir, typed.isEmpty() || typed.last() != u"c:\\windows"_qs ? windir : typed.last());
    QStringList there;
    // A file counts as left only if it still holds oldLogo, so a file that was overwritten counts
    // as changed just like one that was removed.
    for (const QString& file : all)
        if (LogoFixture::read(fx.hostC(file)) == oldLogo)
            there << file;
    QCOMPARE(there, left);
    // Nothing was told: a Cancel is no failure.
    for (const auto& box : fx.dialogs.shown)
        QVERIFY(box.title != u"Chyba!"_qs);
}

void TestLogos::removeAllTellsEveryFailure_data()
{
    QTest::addColumn<QStringList>("folders");  // logo names made as folders, which cannot be deleted
    QTest::addColumn<QStringList>("missing");  // logo names not there at all
    QTest::addColumn<QStringList>("named");    // the failures the box names, in order
    const QString start = u"logo.sys"_qs, wait = u"WINDOWS/logow.sys"_qs, shut = u"WINDOWS/logos.sys"_qs;
    // Only the folder is named in the error box; the missing logos.sys is not a failure.
    QTest::newRow("one failure, one missing")
        << QStringList{wait} << QStringList{shut} << QStringList{u"c:\\windows\\logow.sys"_qs};
    // The order of failures is logos.sys before logo.sys, which matches the removal order: the
    // waiting logo, then the shutdown logo, then the starting logo.
    QTest::newRow("two failures") << QStringList{shut, start} << QStringList{}
                                  << QStringList{u"c:\\windows\\logos.sys"_qs, u"c:\\logo.sys"_qs};
    // With nothing but missing files, only the confirmation box appears.
    QTest::newRow("only missing ones") << QStringList{} << QStringList{wait, start} << QStringList{};
}

void TestLogos::removeAllTellsEveryFailure()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, named);
    LogoFixture fx;
    fx.state.lang = u"eng"_qs;
    pickerTexts(fx.state);
    fx.choice = LogoChoice::All;
    fx.state.windir = u"c:\\windows"_qs;
    for (const QString& file : {u"logo.sys"_qs, u"WINDOWS/logow.sys"_qs, u"WINDOWS/logos.sys"_qs}) {
        // A folder with a file inside stands in the logo's place, so deleting it as a file fails
        // with EISDIR.
        if (folders.contains(file))
            QVERIFY(QDir().mkpath(fx.hostC(file + u"/inside"_qs)));
        else if (!missing.contains(file))
            LogoFixture::write(fx.hostC(file), oldLogo);
    }
    // Answers the remove-all confirmation with Ok.
    fx.dialogs.messageAnswers.enqueue(Dialogs::Ok);

    fx.logos.droplogo();

    // Every logo that could go is gone, whatever failed before it.
    for (const QString& file : {u"logo.sys"_qs, u"WINDOWS/logow.sys"_qs, u"WINDOWS/logos.sys"_qs})
        QCOMPARE(QFileInfo::exists(fx.hostC(file)), folders.contains(file));
    // The first box is the confirmation; a second box appears only when at least one logo failed
    // to go.
    QCOMPARE(fx.dialogs.shown.size(), named.isEmpty() ? 1 : 2);
    if (named.isEmpty())
        return;
    const auto& box = fx.dialogs.shown.last();
    QCOMPARE(box.title, u"Error!"_qs);
    QCOMPARE(box.buttons, int(Dialogs::OkOnly));
    QStringList expected;
    // Each failure is its own paragraph, and the paragraphs are joined by blank lines. Each ends
    // with strerror(EISDIR) decoded from the local 8-bit encoding, as the host reports it.
    for (const QString& path : named)
        expected << u"The logo %1 could not be deleted.\n\nPath/File access error (%2)"_qs.arg(
            path, QString::fromLocal8Bit(strerror(EISDIR)));
    QCOMPARE(box.text, expected.join(u"\n\n"_qs));
}

void TestLogos::readOnlyDiskIsToldAsSuch_data()
{
    QTest::addColumn<LogoChoice>("choice");
    QTest::addColumn<bool>("install");
    QTest::addColumn<QStringList>("named");  // the logos the error box names, in order
    QTest::newRow("install") << LogoChoice::Starting << true << QStringList{u"c:\\logo.sys"_qs};
    QTest::newRow("remove one") << LogoChoice::Shutdown << false << QStringList{u"c:\\windows\\logos.sys"_qs};
    // All three logos are named, in removal order: waiting, shutdown, starting.
    QTest::newRow("remove all") << LogoChoice::All << false
                                << QStringList{u"c:\\windows\\logow.sys"_qs, u"c:\\windows\\logos.sys"_qs,
                                               u"c:\\logo.sys"_qs};
}

// A disk mounted read-only refuses with "permission denied" and the folder
// that is read-only, which the user can act on, not with a bare access
// error; every logo stays.
void TestLogos::readOnlyDiskIsToldAsSuch()
{
    QFETCH(LogoChoice, choice);
    QFETCH(bool, install);
    QFETCH(QStringList, named);
    // The FaultyIo reaches the file services through the fixture, and with readOnly set every
    // write through it is refused.
    FaultyIo io;
    io.readOnly = true;
    LogoFixture fx(io);
    fx.state.lang = u"eng"_qs;
    pickerTexts(fx.state);
    fx.choice = choice;
    const QStringList all{u"logo.sys"_qs, u"WINDOWS/logow.sys"_qs, u"WINDOWS/logos.sys"_qs};
    for (const QString& file : all)
        LogoFixture::write(fx.hostC(file), oldLogo);
    LogoFixture::write(fx.hostC(u"sky.bmp"_qs), picture);
    fx.state.source = u"c:\\sky.bmp"_qs;
    fx.state.windir = u"c:\\windows"_qs;
    // Queued for the remove-all confirmation; the other rows show no confirmation.
    fx.dialogs.messageAnswers.enqueue(Dialogs::Ok);

    if (install)
        fx.logos.putlogo();
    else
        fx.logos.droplogo();

    // Each logo's own folder is the one named.
    const auto reason = [&](const QString& path) {
        const QString folder = path.startsWith(u"c:\\windows\\"_qs) ? fx.hostC(u"WINDOWS"_qs) : fx.driveC;
        return u"Permission denied (the folder \"%1\" is read-only)"_qs.arg(folder);
    };
    QStringList expected;
    for (const QString& path : named)
        expected << (install ? u"The picture c:\\sky.bmp could not be copied to %1.\n\n"_qs
                             : u"The logo %1 could not be deleted.\n\n"_qs)
                            .arg(path)
                        + reason(path);
    // The error box is the last one shown, because remove-all shows its confirmation first.
    QVERIFY(!fx.dialogs.shown.isEmpty());
    const auto& box = fx.dialogs.shown.last();
    QCOMPARE(box.title, u"Error!"_qs);
    QCOMPARE(box.text, expected.join(u"\n\n"_qs));
    // Every logo keeps its old bytes, on install as well as on removal.
    for (const QString& file : all)
        QCOMPARE(LogoFixture::read(fx.hostC(file)), oldLogo);
}

void TestLogos::copyChecksTheBytesItWrites_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expectedText");
    const QString what = u"The picture c:\\pics\\sky.bmp could not be copied to c:\\logo.sys.\n\n"_qs;
    // The text begins with the two letters BM but is still refused as an invalid picture, so the
    // check goes beyond the file's first bytes.
    QTest::newRow("text") << u"text"_qs << what + u"Invalid picture ("_qs;
    QTest::newRow("empty") << u"empty"_qs << what + u"Invalid picture ("_qs;
    // A pipe is refused as not a regular file before it is read.
    QTest::newRow("pipe") << u"pipe"_qs << what + u"Path/File access error (Not a regular file)"_qs;
    // The link resolves to a device, which is refused the same way as the pipe.
    QTest::newRow("link to a device") << u"device"_qs << what + u"Path/File access error (Not a regular file)"_qs;
}

// The file clicked may be swapped behind the program's back before O K.
void TestLogos::copyChecksTheBytesItWrites()
{
    QFETCH(QString, kind);
    QFETCH(QString, expectedText);
    LogoFixture fx;
    fx.state.lang = u"eng"_qs;
    fx.choice = LogoChoice::Starting;
    LogoFixture::write(fx.hostC(u"logo.sys"_qs), oldLogo);
    const QString sky = fx.hostC(u"pics/sky.bmp"_qs);
    QVERIFY(QDir().mkpath(fx.hostC(u"pics"_qs)));
    if (kind == u"text"_qs)
        LogoFixture::write(sky, "BM is how a bitmap starts, and this is text.\n");
    else if (kind == u"empty"_qs)
        LogoFixture::write(sky, QByteArray());
    else if (kind == u"pipe"_qs)
        QCOMPARE(::mkfifo(QFile::encodeName(sky).constData(), 0600), 0);  // opening it for reading would wait
    else
        QVERIFY(QFile::link(u"/dev/zero"_qs, sky));
    fx.state.source = u"c:\\pics\\sky.bmp"_qs;
    // The source is marked valid in the state, so these refusals come from the copy's own check of
    // what it reads.
    fx.state.valid = true;

    fx.logos.putlogo();

    QCOMPARE(fx.dialogs.shown.size(), 1);
    QVERIFY2(fx.dialogs.shown.first().text.startsWith(expectedText), qPrintable(fx.dialogs.shown.first().text));
    QCOMPARE(LogoFixture::read(fx.hostC(u"logo.sys"_qs)), oldLogo);
    // QDir::Files leaves out the pics folder, so logo.sys must be the only file on drive_c and no
    // temporary copy remains.
    QCOMPARE(QDir(fx.driveC).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace {

// The road's questions answered by the test, which records what was asked.
class RecordingAsker : public LogoAsker {
public:
    // Every request for a folder is answered with c:\windows and its two flags.
    std::optional<Folder> windowsFolder(Use) override { return Folder{u"c:\\windows"_qs, true, false}; }
    // Returning false means a refused folder is never asked for again.
    bool folderRefused(const QString&, const Err&) override { return false; }
    // Every remove-all request is confirmed.
    bool confirmRemoveAll() override { return true; }
    // No Windows installation is ever chosen from the drive list.
    std::optional<int> whichWindows(const QList<DosDrive>&) override { return std::nullopt; }
    // Counts each conversion and passes the bytes through unchanged, so made shows whether the
    // picture was ever handed over to be installed.
    Result<QByteArray> toInstall(const QByteArray& bytes, const QString&) override
    {
        ++made;
        return {bytes, Err::ok()};
    }
    // Appends each reported batch, so told keeps every failure in the order it was reported.
    void failed(const QList<QPair<QString, Err>>& failures) override { told += failures; }

    int made = 0;
    QList<QPair<QString, Err>> told;
};

}  // namespace

// One row drives LogoRoad directly with the recording asker; the other drives LogoOps with
// scripted boxes.
void TestLogos::readOnlyImageRefusedBeforeThePicture_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("the road itself") << false;
    QTest::newRow("the window's boxes") << true;
}

// A disk image that cannot be written is refused before the picture is read
// or a copy is made for it, on both sides: a picture the window would refuse
// as no bitmap is not what the box names. The command line's side is
// tst_logocommand's readOnlyDisks.
void TestLogos::readOnlyImageRefusedBeforeThePicture()
{
    QFETCH(bool, window);
    QTemporaryDir dir;
    const QString image = dir.filePath(u"win95.img"_qs);
    // makeDisk returns the offset of the file system inside the image, and the files below are put
    // there.
    const qint64 offset = images::makeDisk(image);
    QVERIFY(offset > 0);
    QVERIFY(images::put(image, offset, u"::/LOGO.SYS"_qs, oldLogo));
    QVERIFY(images::put(image, offset, u"::/NOTE.TXT"_qs, "no picture at all\n"));
    // The road takes the picture by host path, so the same text also exists outside the image.
    writeFile(dir.filePath(u"note.txt"_qs), "no picture at all\n");
    std::optional<readonly::Immutable> locked;
    // Root ignores permission bits, so the image is locked with an immutable flag instead, and the
    // test is skipped when that flag cannot be set.
    if (::geteuid() == 0) {
        locked.emplace(image);
        if (!locked->whyNot().isEmpty())
            QSKIP(qPrintable(locked->whyNot()));
    } else {
        // For other users, leaving only the owner's read permission is enough to refuse writes.
        QVERIFY(QFile::setPermissions(image, QFile::ReadOwner));
    }
    // A snapshot of the image, so the end of the test can show that nothing was written to it.
    const QByteArray before = images::bytesOf(image);
    // The prefix path does not exist, so the c: drive comes from the image.
    DosFileServices fs(dir.filePath(u"no-prefix"_qs), image);
    SharedState state;
    state.lang = u"eng"_qs;
    if (window) {
        ScriptedDialogs dialogs;
        LogoOps logos(state, dialogs, fs, [] { return LogoChoice::Starting; });
        state.source = u"c:\\note.txt"_qs;  // no bitmap, but the disk is refused first
        logos.putlogo();
        QCOMPARE(dialogs.shown.size(), 1);
        // The box names the image by its file name alone and says the image is read-only, not that
        // the text is no bitmap.
        QCOMPARE(dialogs.shown.first().text,
                 u"The picture c:\\note.txt could not be copied to c:\\logo.sys.\n\nPermission denied "
                 "(the disk image \"win95.img\" is read-only)"_qs);
    } else {
        RecordingAsker asker;
        LogoRoad road(state, fs, asker);
        // install returns false.
        QVERIFY(!road.install(LogoChoice::Waiting, {dir.filePath(u"note.txt"_qs), true, {}}));
        // The count of zero shows that toInstall was never called, so the refusal came before the
        // picture was converted.
        QCOMPARE(asker.made, 0);
        QCOMPARE(asker.told.size(), 1);
        // Exactly one failure is reported, and its reason is that the image file is read-only.
        QCOMPARE(asker.told.first().second.why, Why::ImageFileReadOnly);
        // The asker's folder answer was stored in windir before the image was refused.
        QCOMPARE(state.windir, u"c:\\windows"_qs);
    }
    // The image's bytes are the same as in the snapshot.
    QCOMPARE(images::bytesOf(image), before);
}

// QTEST_MAIN supplies main. The moc output is included because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(TestLogos)
#include "tst_logos.moc"
