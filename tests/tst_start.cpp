// How a run gets its drive C: the one argument (a folder or a disk image, read
// before any display is needed), and a run with nothing set up at all.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "dos/winsearch.h"
#include "fixture.h"
#include "app/commandline.h"
#include "ui/context.h"
#include "core/dialogs.h"

namespace {

// An empty 1.44 MB floppy: FAT12 boot sector and two FATs, as mkfs.fat makes it.
QByteArray floppyImage()
{
    // Tests how a run gets drive C:. readCommandLine parses the argument, the built program
    // reports errors and exits when no display is present, and Context is built with a folder
    // argument, one mounted disk, none, or several. initTestCase builds a tree under a temporary
    // folder and points HOME and the XDG folders at an empty home inside it. Later tests add to
    // the tree and restore the working directory to its top, where relative arguments resolve.
    // Fake mount tables written by mountTable stand in for discovery, and ScriptedDialogs queues
    // answer the boxes.
    QByteArray image(1474560, '\0');
    // The first 28 bytes of the boot sector, copied as they stand; the fields after them are set
    // one by one below.
    const unsigned char boot[] = {0xEB, 0x3C, 0x90, 'M',  'S',  'D',  'O',  'S',  '5',  '.',  '0',  0x00, 0x02, 0x01,
                                  0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B, 0xF0, 0x09, 0x00, 0x12, 0x00, 0x02, 0x00};
    std::memcpy(image.data(), boot, sizeof boot);
    image[38] = char(0x29);
    // 19 bytes: the 11-byte volume label and then the 8-byte file-system type, both padded with
    // spaces, with no terminator copied.
    std::memcpy(image.data() + 43, "NO NAME    FAT12   ", 19);
    // The 0x55 0xAA signature closes the first 512-byte sector.
    image[510] = char(0x55);
    image[511] = char(0xAA);
    // The two FAT copies, at sectors 1 and 10, get the same first three bytes; every other byte of
    // the image stays zero.
    for (const int fat : {1, 10}) {
        image[fat * 512] = char(0xF0);
        image[fat * 512 + 1] = char(0xFF);
        image[fat * 512 + 2] = char(0xFF);
    }
    return image;
}

// Writes IO.SYS and MSDOS.SYS at the root and WIN.COM in the WINDOWS folder that MSDOS.SYS names,
// with CRLF line endings in MSDOS.SYS.
void makeWindowsDisk(const QString& root)
{
    writeFile(root + u"/IO.SYS"_qs, QByteArray(2000, '\x90'));
    writeFile(root + u"/MSDOS.SYS"_qs, "[Paths]\r\nWinDir=C:\\WINDOWS\r\nWinBootDir=C:\\WINDOWS\r\n");
    writeFile(root + u"/WINDOWS/WIN.COM"_qs, QByteArray(40, '\x90'));
}

// Writes lines in the Linux mountinfo layout: a proc entry, then one vfat entry per point, with
// minor numbers from 17 upward. Spaces in a path are written as \040, as the kernel escapes them,
// so a point like "WIN 95" survives splitting on spaces. Returns the path so it can be passed
// straight to Context.
QString mountTable(const QString& path, const QStringList& points)
{
    QByteArray text = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n";
    int minor = 17;
    for (const QString& p : points)
        text += "100 1 8:" + QByteArray::number(minor++) + " / " + QFile::encodeName(p).replace(" ", "\\040")
                + " rw,relatime - vfat /dev/sdx rw\n";
    writeFile(path, text);
    return path;
}

void select(MainForm& f, OptionButton* option)
{
    // Exclusivity is switched off while the options are cleared, so each one really unchecks; then
    // the wanted option is checked, even if it was already checked.
    for (OptionButton* o : {f.Option1.data(), f.Option2.data(), f.Option3.data(), f.Option6.data()}) {
        o->setAutoExclusive(false);
        o->setChecked(false);
        o->setAutoExclusive(true);
    }
    option->setChecked(true);
}

}  // namespace

class TestStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The tree is shared by every test: WIN95 is a disk folder, "plain folder" lacks system
        // files, "-odd" starts with a dash, win95.img is a blank floppy and notes.txt is neither a
        // folder nor an image.
        QVERIFY(tmp_.isValid());
        top_ = tmp_.path();
        makeWindowsDisk(top_ + u"/WIN95"_qs);
        QDir().mkpath(top_ + u"/plain folder"_qs);
        QDir().mkpath(top_ + u"/-odd"_qs);
        writeFile(top_ + u"/win95.img"_qs, floppyImage());
        writeFile(top_ + u"/notes.txt"_qs, "not a disk\n");
        // Relative arguments in commandLine and program resolve against this top folder.
        QDir::setCurrent(top_);
        // A run that searches looks into the user's own folders and the
        // images chosen before: here, an empty home of the test's own.
        const QString home = top_ + u"/home"_qs;
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + u"/.config"_qs));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + u"/.local/share"_qs));
    }

    // Leaves the tree before tmp_ removes it along with the test object.
    void cleanupTestCase() { QDir::setCurrent(QDir::tempPath()); }

    // The argument, read in order: a folder, a disk image by content, else refused.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("driveC");
        QTest::addColumn<QString>("says");  // in the warning or the refusal; "" for neither

        const int run = int(CommandLine::Action::Run);
        const int refuse = int(CommandLine::Action::Refuse);
        QTest::newRow("none") << QStringList{} << run << QString() << QString();
        QTest::newRow("folder") << QStringList{u"WIN95"_qs} << run << u"WIN95"_qs << QString();
        QTest::newRow("folder without system files")
            << QStringList{u"plain folder"_qs} << run << u"plain folder"_qs << u"\"plain folder\" holds neither"_qs;
        QTest::newRow("image") << QStringList{u"win95.img"_qs} << run << u"win95.img"_qs << QString();
        QTest::newRow("missing") << QStringList{u"gone/WIN95"_qs} << refuse << QString()
                                 << u"cannot use \"gone/WIN95\" for drive C (no such folder or file)"_qs;
        QTest::newRow("plain file") << QStringList{u"notes.txt"_qs} << refuse << QString()
                                    << u"cannot use \"notes.txt\" for drive C (neither a folder nor a disk image)"_qs;
        // An empty argument is refused and quoted as "" in the message.
        QTest::newRow("empty") << QStringList{QString()} << refuse << QString() << u"cannot use \"\""_qs;
        QTest::newRow("two") << QStringList{u"WIN95"_qs, u"win95.img"_qs} << refuse << QString()
                             << u"one folder or disk image at most, but 2 were given"_qs;
        QTest::newRow("unknown option") << QStringList{u"--fast"_qs} << refuse << QString()
                                        << u"unknown option \"--fast\""_qs;
        // After -- a name that starts with a dash is taken as a path, not an option.
        QTest::newRow("after --") << QStringList{u"--"_qs, u"-odd"_qs} << run << u"-odd"_qs
                                  << u"\"-odd\" holds neither"_qs;
        // --help wins even when a folder is also given, and driveC stays empty.
        QTest::newRow("help") << QStringList{u"WIN95"_qs, u"--help"_qs} << int(CommandLine::Action::Help) << QString()
                              << QString();
        QTest::newRow("-h") << QStringList{u"-h"_qs} << int(CommandLine::Action::Help) << QString() << QString();
        QTest::newRow("version") << QStringList{u"--version"_qs} << int(CommandLine::Action::Version) << QString()
                                 << QString();
    }

    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, driveC);
        QFETCH(QString, says);

        const CommandLine line = readCommandLine(args);
        QCOMPARE(int(line.action), action);
        QCOMPARE(line.driveC, driveC);
        if (line.action == CommandLine::Action::Refuse) {
            QVERIFY2(line.refusal.contains(says), qPrintable(line.refusal));
            // Every refusal also has a Slovak text that differs from the English one, and the
            // English text stays on one line.
            QVERIFY(!line.refusalSlovak.isEmpty() && line.refusalSlovak != line.refusal);
            QVERIFY(!line.refusal.contains(u'\n'));
            // For a single argument that is not an option, the Slovak text quotes it between „ and
            // “.
            if (args.size() == 1 && !args.first().startsWith(u'-'))
                QVERIFY(line.refusalSlovak.contains(u"„"_qs + args.first() + u"“"_qs));
        } else {
            // A warning exists exactly when the row expects text; an empty says is contained in
            // any string, so for those rows only the emptiness check matters.
            QCOMPARE(line.warning.isEmpty(), says.isEmpty());
            QVERIFY2(line.warning.contains(says), qPrintable(line.warning));
        }
    }

    // The program itself, with no display: what it prints and how it exits.
    void program_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("err");  // the lines on standard error, each by its start

        const QStringList noDisplay{u"Morvanta is a desktop program and needs a display"_qs,
                                    u"On a machine without a screen"_qs, u"  xvfb-run"_qs};
        QTest::newRow("help") << QStringList{u"--help"_qs} << 0 << u"Usage: morvanta [FOLDER | IMAGE]\n"_qs
                              << QStringList{};
        QTest::newRow("version") << QStringList{u"--version"_qs} << 0 << u"morvanta " MORVANTA_VERSION "\n"_qs
                                 << QStringList{};
        QTest::newRow("missing") << QStringList{u"gone/WIN95"_qs} << 2 << QString()
                                 << QStringList{u"morvanta: cannot use \"gone/WIN95\" for drive C"_qs};
        QTest::newRow("plain file") << QStringList{u"notes.txt"_qs} << 2 << QString()
                                    << QStringList{u"morvanta: cannot use \"notes.txt\" for drive C"_qs};
        // Taken, then stopped for want of a display.
        QTest::newRow("folder") << QStringList{u"WIN95"_qs} << 1 << QString() << noDisplay;
        QTest::newRow("image") << QStringList{u"win95.img"_qs} << 1 << QString() << noDisplay;
        // The warning line comes first, ahead of the no-display lines.
        QTest::newRow("folder without system files")
            << QStringList{u"plain folder"_qs} << 1 << QString()
            << QStringList{u"morvanta: warning: \"plain folder\" holds neither IO.SYS nor MSDOS.SYS"_qs} + noDisplay;
    }

    void program()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QStringList, err);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With all three removed, the rows expect a run that gets past the argument to stop with
        // status 1 and the noDisplay lines.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(top_);
        // MORVANTA_BIN is pasted in by the preprocessor as the path of the built program.
        p.start(QStringLiteral(MORVANTA_BIN), args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        const QString stdoutText = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.isEmpty() ? stdoutText.isEmpty() : stdoutText.startsWith(out), qPrintable(stdoutText));
        // Empty lines are dropped, so err lists only the non-empty lines, in order; their count
        // must match, and each line is matched by its start.
        const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), err.size());
        for (qsizetype i = 0; i < err.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(err.at(i)), qPrintable(lines.at(i)));
    }

    // A folder as the argument is C: for this run; the other letters come from
    // the prefix, and the run starts where it was started.
    void folderArgument()
    {
        QDir().mkpath(top_ + u"/prefix/dosdevices"_qs);
        QDir().mkpath(top_ + u"/drive_d"_qs);
        QDir().mkpath(top_ + u"/pictures"_qs);
        // d: comes from a symlink in the prefix's dosdevices folder.
        QFile::link(top_ + u"/drive_d"_qs, top_ + u"/prefix/dosdevices/d:"_qs);
        // The run starts in pictures, so "../WIN95" resolves from there; the folder is restored to
        // top_ right after Context is built, for the tests that follow.
        QDir::setCurrent(top_ + u"/pictures"_qs);
        const CommandLine line = readCommandLine({u"../WIN95"_qs});
        Context ctx(std::make_unique<ScriptedDialogs>(), top_ + u"/prefix"_qs, line.driveC);
        QDir::setCurrent(top_);

        const DosDrive* c = ctx.fs().drive(u'c');
        QVERIFY(c && c->ready);
        QCOMPARE(c->root, top_ + u"/WIN95"_qs);
        // The drive records that it came from the argument.
        QCOMPARE(int(c->origin), int(DosDrive::Origin::Argument));
        QVERIFY(ctx.fs().drive(u'd'));
        QVERIFY2(ctx.fs().currentDirectory().startsWith(u"z:\\"_qs)
                     && ctx.fs().currentDirectory().endsWith(u"\\pictures"_qs),
                 qPrintable(ctx.fs().currentDirectory()));
    }

    // No Wine prefix at all and one Windows disk mounted: the road of one
    // installation reaches it, and the drive list says where C: came from.
    void foundDisk()
    {
        // This home has no .wine prefix, so C: can come only from the mount table.
        const QString home = top_ + u"/empty home"_qs;
        QDir().mkpath(home);
        const QString disk = top_ + u"/media/WIN 95"_qs;
        makeWindowsDisk(disk);
        writeFile(top_ + u"/pictures/sunrise.bmp"_qs, bitmap(8, 10, QColor(0x20, 0x40, 0xc0)));
        QDir::setCurrent(top_ + u"/pictures"_qs);
        auto scripted = std::make_unique<ScriptedDialogs>();
        ScriptedDialogs& boxes = *scripted;
        // The last argument is the fake mount table, which lists the one disk.
        Context ctx(std::move(scripted), home + u"/.wine"_qs, QString(), mountTable(top_ + u"/one-table"_qs, {disk}));
        QDir::setCurrent(top_);
        ctx.form1().load();

        // English is set before form3 loads, so the drive rows are worded in English.
        ctx.state().lang = u"eng"_qs;
        ctx.form3().load();
        QStringList rows;
        for (int i = 0; i < ctx.form3().Drive1->count(); ++i)
            rows.append(ctx.form3().Drive1->itemText(i));
        QVERIFY2(rows.contains(u"c: ["_qs + disk + u", Windows 95 disk found]"_qs), qPrintable(rows.join(u"; "_qs)));
        ctx.form3().unload();

        ctx.state().source = ctx.fs().dosPathOf(top_ + u"/pictures/sunrise.bmp"_qs);
        select(ctx.form1(), ctx.form1().Option2);
        // The lower-case answer still reaches the disk's WINDOWS folder, where logow.sys is
        // written.
        boxes.answerInputs({u"C:\\windows"_qs});
        ctx.logos().putlogo();
        QCOMPARE(boxes.shown.size(), 1);  // the prompt only
        // The written logo has the same size as the source bitmap.
        QCOMPARE(QFile(disk + u"/WINDOWS/logow.sys"_qs).size(), bitmap(8, 10, QColor(0x20, 0x40, 0xc0)).size());
    }

    // No C: mapped and none found: the first thing that needs C: gets the
    // error box with the reason, in the language in force.
    void noDriveC_data()
    {
        QTest::addColumn<int>("mounted");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("reason");
        QTest::newRow("none, English") << 0 << u"eng"_qs << u"no Windows 95 disk was found, neither mounted"_qs;
        QTest::newRow("none, Slovak") << 0 << u"slov"_qs << u"nenašiel sa žiadny disk Windows 95"_qs;
    }

    void noDriveC()
    {
        QFETCH(int, mounted);
        QFETCH(QString, lang);
        QFETCH(QString, reason);

        // Each row gets its own folder, named from its data tag with spaces turned into
        // underscores: "none, English" gives "none-none,_English".
        const QString base = top_ + u"/none-"_qs + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QStringList disks;
        // mounted is the number of fake disks listed in the table; with 0 the table holds only its
        // proc line.
        for (int i = 0; i < mounted; ++i) {
            disks.append(base + u"/disk"_qs + QString::number(i));
            makeWindowsDisk(disks.last());
        }
        writeFile(top_ + u"/pictures/sunrise.bmp"_qs, bitmap(8, 10, QColor(0x20, 0x40, 0xc0)));
        auto scripted = std::make_unique<ScriptedDialogs>();
        ScriptedDialogs& boxes = *scripted;
        Context ctx(std::move(scripted), base + u"/home/.wine"_qs, QString(), mountTable(base + u"/table"_qs, disks));
        ctx.form1().load();
        ctx.state().lang = lang;
        ctx.state().source = ctx.fs().dosPathOf(top_ + u"/pictures/sunrise.bmp"_qs);
        const bool en = lang == u"eng";

        // Starting: the copy to c:\logo.sys fails with the reason.
        select(ctx.form1(), ctx.form1().Option1);
        // Option1 copies the picture to c:\logo.sys, which fails because there is no C:.
        ctx.logos().putlogo();
        QCOMPARE(boxes.shown.size(), 1);
        const QString text = boxes.shown.first().text;
        QVERIFY2(text.contains(en ? u"Device unavailable"_qs : u"Zariadenie nie je k dispozícii"_qs), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        // The box names the prefix's c: link path, so it shows where C: was looked for.
        QVERIFY2(text.contains(base + u"/home/.wine/dosdevices/c:"_qs), qPrintable(text));
        for (const QString& d : disks)
            QVERIFY2(text.contains(d), qPrintable(text));

        // Waiting: a C:\ answer to the prompt is told why, then asked again.
        boxes.shown.clear();
        select(ctx.form1(), ctx.form1().Option2);
        boxes.inputAnswers.enqueue(u"C:\\WINDOWS"_qs);
        // The first answer is refused with the reason, and the repeated prompt gets std::nullopt,
        // which ends the loop: prompt, message, prompt makes three boxes.
        boxes.inputAnswers.enqueue(std::nullopt);
        ctx.logos().putlogo();
        QCOMPARE(boxes.shown.size(), 3);
        QCOMPARE(boxes.shown.at(1).kind, ScriptedDialogs::Shown::Message);
        QVERIFY2(boxes.shown.at(1).text.contains(reason), qPrintable(boxes.shown.at(1).text));
        QCOMPARE(boxes.shown.at(2).kind, ScriptedDialogs::Shown::Input);
    }

    // Several Windows disks mounted: each is a drive, c: the first by its
    // mount point; the first install asks which gets the logo, and the one
    // chosen is C: from then on.
    void severalFound()
    {
        const QString base = top_ + u"/several"_qs;
        // b-disk is listed before a-disk, yet c: becomes a-disk and d: b-disk: the drives follow
        // the order of the mount points, not of the table.
        const QStringList disks{base + u"/b-disk"_qs, base + u"/a-disk"_qs};
        for (const QString& d : disks)
            makeWindowsDisk(d);
        writeFile(top_ + u"/pictures/sunrise.bmp"_qs, bitmap(8, 10, QColor(0x20, 0x40, 0xc0)));
        auto scripted = std::make_unique<ScriptedDialogs>();
        ScriptedDialogs& boxes = *scripted;
        Context ctx(std::move(scripted), base + u"/home/.wine"_qs, QString(), mountTable(base + u"/table"_qs, disks));
        ctx.form1().load();
        QCOMPARE(ctx.fs().drive(u'c')->root, base + u"/a-disk"_qs);
        QCOMPARE(ctx.fs().drive(u'd')->root, base + u"/b-disk"_qs);
        ctx.state().source = ctx.fs().dosPathOf(top_ + u"/pictures/sunrise.bmp"_qs);
        select(ctx.form1(), ctx.form1().Option1);
        // Choice 1 picks b-disk, which the checks below require to get logo.sys and to become c:.
        boxes.choiceAnswers.enqueue(1);
        ctx.logos().putlogo();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().kind, ScriptedDialogs::Shown::Choice);
        QVERIFY(QFileInfo::exists(base + u"/b-disk/logo.sys"_qs));
        QVERIFY(!QFileInfo::exists(base + u"/a-disk/logo.sys"_qs));
        // From the choice on, c: is the chosen disk.
        QCOMPARE(ctx.fs().drive(u'c')->root, base + u"/b-disk"_qs);
    }

private:
    // Removed along with the test object; top_ keeps its path for building file names.
    QTemporaryDir tmp_;
    QString top_;
};

// A full application, since the tests load forms with widgets.
QTEST_MAIN(TestStart)
#include "tst_start.moc"
