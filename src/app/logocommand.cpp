#include "app/logocommand.h"

#include <QRegularExpression>

#include "core/state.h"
#include "dos/dosfs.h"
#include "picture/picture.h"
#include "picture/readiness.h"
#include "dos/winsearch.h"
#include "host/diskuse.h"
#include "logos/logoroad.h"
#include "app/commandline.h"
#include "app/convertcli.h"
#include "core/readinesswords.h"
#include "picture/makeready.h"

namespace {

class Messages {
public:
    Messages(const SharedState& state, FILE* to)
        : state_(state)
        , to_(to)
    {
    }

    void say(const QString& text) const
    {
        std::fputs((u"morvanta: "_qs + text + u"\n"_qs).toLocal8Bit().constData(), to_);
    }
    // "The logo c:\logo.sys could not be deleted. Error 70: Permission denied (in use by qemu, PID 12)"
    void fail(const QString& what, const Err& err) const
    {
        QString text = what + QLatin1Char(' ')
                       + byLanguage(state_, u"Error %1: %2"_qs, u"Chyba %1: %2"_qs)
                             .arg(err.number)
                             .arg(errorName(state_, err.number));
        const QString reason = reasonText(state_, err);
        if (!reason.isEmpty())
            text += u" ("_qs + reason + u")"_qs;
        say(text);
    }

private:
    const SharedState& state_;
    FILE* to_;
};

// A logo's path as a line names it: the file's name as the disk has it
// (LOGOW.SYS where the window's words say logow.sys), in capitals when there
// is none, on the drive's capital letter; the folders as given.
QString asOnDisk(const DosFileServices& fs, const QString& dosPath)
{
    const qsizetype cut = dosPath.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        return dosPath;
    const QString folder = dosPath.left(cut + 1);
    const QString name = dosPath.mid(cut + 1);
    QString shown = name.toUpper();
    if (const Result<DosListing> there = fs.list(folder); there.ok()) {
        for (const QStringList* names : {&there.value.files, &there.value.folders})
            for (const QString& n : *names)
                if (n.compare(name, Qt::CaseInsensitive) == 0)
                    shown = n;
    }
    return folder.left(1).toUpper() + folder.mid(1) + shown;
}

// A path as a shell takes it back: as it is when it holds nothing a shell
// reads, else in single quotes.
QString shellQuoted(const QString& path)
{
    static const QRegularExpression plain(u"^[A-Za-z0-9_@%+=:,./-]+$"_qs);
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(u"'"_qs, u"'\\''"_qs);
    return u"'"_qs + quoted + u"'"_qs;
}

// The command line's answers to the logo road: the Windows folder from
// --windir or C:\MSDOS.SYS, no confirmation, a ready copy made as --make-logo
// makes it, and every word on standard error.
class Answers : public LogoAsker {
public:
    Answers(const CommandLine& line, DosFileServices& fs, const SharedState& state, const Messages& messages)
        : line_(line)
        , fs_(fs)
        , state_(state)
        , messages_(messages)
    {
    }

    std::optional<Folder> windowsFolder(Use use) override
    {
        if (!folder_) {
            QString dir = line_.windir;
            if (dir.isEmpty()) {
                const Result<QByteArray> msdos = fs_.readFile(u"c:\\msdos.sys"_qs);
                dir = msdos.ok() ? QString::fromLatin1(winDirOf(msdos.value)) : QString();
                if (dir.isEmpty()) {
                    const QString what = byLanguage(
                        state_, u"C:\\MSDOS.SYS names no Windows folder: give it with --windir DIR."_qs,
                        u"C:\\MSDOS.SYS neuvádza priečinok Windows: zadaj ho voľbou --windir PRIEČINOK."_qs);
                    if (msdos.ok())
                        messages_.say(what);
                    else
                        messages_.fail(what, msdos.err);
                }
            }
            folder_ = dir;
        }
        if (folder_->isEmpty())
            return std::nullopt;
        // Removing all skips what is not there, as the window does; the rest
        // needs the folder.
        return Folder{*folder_, use != Use::RemoveAll, false};
    }

    bool folderRefused(const QString& dir, const Err& err) override
    {
        messages_.fail(notOpened(state_, dir), err);
        return false;
    }

    bool confirmRemoveAll() override { return true; }

    // The same search as --list's, when no disk was given.
    void disksNeeded() override { fs_.addFoundDisks(); }

    // No one to ask: several Windows disks are refused, each named with the
    // path that names it as the last argument.
    std::optional<int> whichWindows(const QList<DosDrive>& disks) override
    {
        ambiguous_ = true;
        messages_.say(byLanguage(state_,
                                 u"Several Windows 95 disks were found, so which one gets the logo is not clear: "
                                 "give the one you mean as the last argument:"_qs,
                                 u"Našlo sa viac diskov Windows 95, takže nie je jasné, ktorý dostane logo: "
                                 "zadaj ten, ktorý myslíš, ako posledný argument:"_qs));
        for (const DosDrive& disk : disks)
            messages_.say(u"  "_qs + disk.description() + u"  "_qs + shellQuoted(disk.root));
        return std::nullopt;
    }
    bool ambiguous() const { return ambiguous_; }

    QString named(const QString& target) override { return asOnDisk(fs_, target); }

    // The picture's bytes as they go on the disk: as given when they are ready
    // (or with --as-is), else a ready copy made as --make-logo makes it.
    Result<QByteArray> toInstall(const QByteArray& picture, const QString& target) override
    {
        bool logoOff = false;
        if (target == logoPath(LogoChoice::Starting, QString())) {
            const Result<QByteArray> msdos = fs_.readFile(u"c:\\msdos.sys"_qs);
            logoOff = msdos.ok() && logo::startupLogoOff(msdos.value);
        }
        const auto [words, ready] = checkBytes(state_, picture);
        const logo::Readiness readiness = logo::readiness(picture);
        if (ready || line_.asIs) {
            // Installed all the same, as O K does; the band's words say why Windows will ignore it.
            QString warning = readinessWords(state_, readiness, logoOff);
            if (warning.isEmpty() && !ready)
                warning = words;
            if (!warning.isEmpty())
                messages_.say(byLanguage(state_, u"warning: "_qs, u"upozornenie: "_qs) + warning);
            return {picture, Err::ok()};
        }
        Result<QByteArray> made = logo::makeReady(picture, line_.make);
        if (!made.ok()) {
            // The converter's own words, not the decoder's.
            if (made.err.why == Why::None)
                made.err.reason = cannotMakeReady(state_, line_.picture, picture, made.err);
            return made;
        }
        QString why = words;
        if (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        messages_.say(
            byLanguage(state_,
                       u"The picture %1 is not ready for Windows 95 (%2); a ready copy of it is installed "
                       "instead, made as --make-logo makes it (--as-is installs the file as it is)."_qs,
                       u"Obrázok %1 nie je pripravený pre Windows 95 (%2); namiesto neho sa nainštaluje jeho "
                       "upravená kópia, urobená ako pri --make-logo (--as-is nainštaluje súbor taký, aký je)."_qs)
                .arg(line_.picture, why));
        if (logoOff)
            messages_.say(byLanguage(state_, u"warning: "_qs, u"upozornenie: "_qs)
                          + readinessWords(state_, logo::readiness(made.value), true));
        return made;
    }

    void failed(const QList<QPair<QString, Err>>& failures) override
    {
        for (const auto& [what, err] : failures)
            messages_.fail(what, err);
    }

private:
    const CommandLine& line_;
    DosFileServices& fs_;
    const SharedState& state_;
    const Messages& messages_;
    std::optional<QString> folder_;  // once looked for: the folder, or empty when there is none
    bool ambiguous_ = false;
};

// Exit status 2 when the disk was not clear, as for any command line that
// cannot be used.
int install(const CommandLine& line, DosFileServices& fs, SharedState& state, const Messages& messages)
{
    Answers answers(line, fs, state, messages);
    LogoRoad road(state, fs, answers);
    return road.install(line.logo, {line.picture, true, {}}) ? 0 : answers.ambiguous() ? 2 : 1;
}

int remove(const CommandLine& line, DosFileServices& fs, SharedState& state, const Messages& messages)
{
    Answers answers(line, fs, state, messages);
    LogoRoad road(state, fs, answers);
    return road.remove(line.logo) ? 0 : answers.ambiguous() ? 2 : 1;
}

// --list: what each logo of a disk is now.

bool notThere(const Err& err) { return err.number == errnum::FileNotFound || err.number == errnum::PathNotFound; }

// A DOS path moved to drive `letter`: MSDOS.SYS names the Windows folder as
// Windows sees it (C:), which may be another letter here.
QString onDrive(QChar letter, const QString& dosPath)
{
    QString rest = dosPath.size() >= 2 && dosPath.at(1) == QLatin1Char(':') ? dosPath.mid(2) : dosPath;
    if (!rest.startsWith(QLatin1Char('\\')))
        rest.prepend(QLatin1Char('\\'));
    return QString(letter.toUpper()) + QLatin1Char(':') + rest;
}

// The Windows folder of a drive as written (--windir, MSDOS.SYS's WinDir, or
// \WINDOWS beside IO.SYS when it holds WIN.COM, as a binary MSDOS.SYS names
// nothing); empty when there is none. Only reads.
Result<QString> windowsFolderNamed(DosFileServices& fs, QChar letter, const QString& given)
{
    if (!given.isEmpty())
        return {given, Err::ok()};
    const QString root = QString(letter.toUpper()) + u":\\"_qs;
    const Result<QByteArray> msdos = fs.readFile(root + u"MSDOS.SYS"_qs);
    if (!msdos.ok() && !notThere(msdos.err))
        return {QString(), msdos.err};
    const QString named = msdos.ok() ? QString::fromLatin1(winDirOf(msdos.value)) : QString();
    if (!named.isEmpty())
        return {named, Err::ok()};
    const Result<QByteArray> io = fs.readFile(root + u"IO.SYS"_qs);
    const Result<QByteArray> win = fs.readFile(root + u"WINDOWS\\WIN.COM"_qs);
    for (const Err& err : {io.err, win.err})
        if (err.failed() && !notThere(err))
            return {QString(), err};
    return {io.ok() && win.ok() ? u"\\WINDOWS"_qs : QString(), Err::ok()};
}

QString sizeWords(const SharedState& state, qsizetype size)
{
    if (englishInForce(state))
        return (size == 1 ? u"%1 byte"_qs : u"%1 bytes"_qs).arg(size);
    if (size == 1)
        return u"1 bajt"_qs;
    return (size >= 2 && size <= 4 ? u"%1 bajty"_qs : u"%1 bajtov"_qs).arg(size);
}

// The three lines of a drive whose Windows folder is `windir` (ending with
// "\", or empty when unknown: then the start-up logo alone). False when a
// logo could not be read (told).
bool listLogos(DosFileServices& fs, QChar letter, const QString& windir, const QString& indent,
               const SharedState& state, const Messages& messages, FILE* out)
{
    QStringList paths{QString(letter.toUpper()) + u":\\LOGO.SYS"_qs};
    if (!windir.isEmpty())
        paths << windir + u"LOGOW.SYS"_qs << windir + u"LOGOS.SYS"_qs;
    bool read = true;
    for (const QString& path : std::as_const(paths)) {
        const Result<QByteArray> bytes = fs.readFile(path);
        const QString shown = asOnDisk(fs, path);
        QString words;
        if (bytes.ok())
            words = sizeWords(state, bytes.value.size()) + u", "_qs + checkBytes(state, bytes.value).first;
        else if (notThere(bytes.err))
            words = byLanguage(state, u"none (Windows shows its own)"_qs, u"žiadne (Windows ukáže svoje)"_qs);
        if (words.isEmpty()) {
            messages.fail(byLanguage(state, u"The logo %1 could not be read."_qs, u"Logo %1 sa nepodarilo prečítať."_qs)
                              .arg(shown),
                          bytes.err);
            read = false;
            continue;
        }
        std::fputs((indent + shown + u": "_qs + words + u"\n"_qs).toLocal8Bit().constData(), out);
    }
    std::fflush(out);
    return read;
}

QString notRead(const SharedState& state, const QString& disk)
{
    return byLanguage(state, u"The disk %1 could not be read."_qs, u"Disk %1 sa nepodarilo prečítať."_qs).arg(disk);
}

// The disk given on the command line, listed whether or not it holds Windows.
int listGiven(const CommandLine& line, DosFileServices& fs, const SharedState& state, const Messages& messages,
              FILE* out)
{
    const QChar c = QLatin1Char('c');
    const Result<QString> named = windowsFolderNamed(fs, c, line.windir);
    if (named.err.failed()) {
        messages.fail(notRead(state, line.driveC), named.err);
        return 1;
    }
    QString windir;
    bool found = !named.value.isEmpty();
    if (found) {
        windir = onDrive(c, named.value);
        if (const Err err = fs.chdir(windir); err.failed()) {
            messages.fail(notOpened(state, windir), err);
            found = false;
            windir.clear();
        } else if (!windir.endsWith(QLatin1Char('\\'))) {
            windir += QLatin1Char('\\');
        }
    } else if (notThere(fs.readFile(u"C:\\MSDOS.SYS"_qs).err)) {
        messages.say(byLanguage(
            state, u"C:\\MSDOS.SYS is missing, so the Windows folder is unknown: give it with --windir DIR."_qs,
            u"C:\\MSDOS.SYS chýba, takže priečinok Windows nie je známy: zadaj ho voľbou --windir PRIEČINOK."_qs));
    } else {
        messages.say(byLanguage(state, u"C:\\MSDOS.SYS names no Windows folder: give it with --windir DIR."_qs,
                                u"C:\\MSDOS.SYS neuvádza priečinok Windows: zadaj ho voľbou --windir PRIEČINOK."_qs));
    }
    const bool read = listLogos(fs, c, windir, QString(), state, messages, out);
    return read && found ? 0 : 1;
}

// Disk images found where emulators keep them join the drive map here, once
// the file services can look for them; until then the map is what it is.
template <typename Services>
void addFoundDisks(Services& fs)
{
    if constexpr (requires { fs.addFoundDisks(); })
        fs.addFoundDisks();
}

// Every drive from c: to y: that holds Windows, each under its name.
int listAll(const CommandLine& line, DosFileServices& fs, const SharedState& state, const Messages& messages, FILE* out)
{
    addFoundDisks(fs);
    bool failed = false;
    bool listed = false;
    for (const DosDrive& drive : fs.drives()) {
        if (drive.letter < QLatin1Char('c') || drive.letter > QLatin1Char('y'))
            continue;
        // A dosdevices entry for a folder that is not there (a CD drive, say) holds nothing.
        if (!drive.ready && drive.kind == DosDrive::Kind::Folder)
            continue;
        const Result<QString> named = windowsFolderNamed(fs, drive.letter, line.windir);
        if (named.err.failed()) {
            messages.fail(notRead(state, drive.description()), named.err);
            failed = true;
            continue;
        }
        if (named.value.isEmpty())
            continue;
        QString windir = onDrive(drive.letter, named.value);
        if (const Err err = fs.chdir(windir); err.failed()) {
            // Not a Windows disk after all, unless the disk itself failed.
            if (!notThere(err)) {
                messages.fail(notRead(state, drive.description()), err);
                failed = true;
            }
            continue;
        }
        if (!windir.endsWith(QLatin1Char('\\')))
            windir += QLatin1Char('\\');
        std::fputs((drive.description() + u"\n"_qs).toLocal8Bit().constData(), out);
        failed = !listLogos(fs, drive.letter, windir, u"  "_qs, state, messages, out) || failed;
        listed = true;
    }
    if (!listed && !failed) {
        const QString what = byLanguage(state, u"No Windows 95 disk was found."_qs,
                                        u"Nenašiel sa žiadny disk Windows 95."_qs);
        // Why c: is missing says where to look.
        if (!fs.drive(QLatin1Char('c')))
            messages.fail(what, fs.chdir(u"c:\\"_qs));
        else
            messages.say(what);
        return 1;
    }
    return failed ? 1 : 0;
}

}  // namespace

int runLogoCommand(const CommandLine& line, FILE* to, FILE* out)
{
    QuietDecoding::alsoStandardError();  // one thread decodes here
    SharedState state;
    state.lang = localeLanguage();
    const Messages messages(state, to);
    DosFileServices fs(QString(), line.driveC,
                       line.driveC.isEmpty() ? QString::fromLatin1(systemMountTable) : QString());
    switch (line.action) {
    case CommandLine::Action::Install:
        return install(line, fs, state, messages);
    case CommandLine::Action::List:
        return line.driveC.isEmpty() ? listAll(line, fs, state, messages, out)
                                     : listGiven(line, fs, state, messages, out);
    default:
        return remove(line, fs, state, messages);
    }
}
