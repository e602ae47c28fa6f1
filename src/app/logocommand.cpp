#include "app/logocommand.h"

#include "core/state.h"
#include "dos/dosfs.h"
#include "picture/picture.h"
#include "picture/readiness.h"
#include "dos/winsearch.h"
#include "logos/logos.h"
#include "app/commandline.h"
#include "core/readinesswords.h"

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

// The Windows folder with a trailing backslash, from --windir or C:\MSDOS.SYS;
// nothing when there is none to use (told).
std::optional<QString> windowsFolder(const CommandLine& line, DosFileServices& fs, const SharedState& state,
                                     const Messages& messages, bool mustExist)
{
    QString dir = line.windir;
    if (dir.isEmpty()) {
        const Result<QByteArray> msdos = fs.readFile(u"c:\\msdos.sys"_qs);
        dir = msdos.ok() ? QString::fromLatin1(winDirOf(msdos.value)) : QString();
        if (dir.isEmpty()) {
            const QString what = byLanguage(
                state, u"C:\\MSDOS.SYS names no Windows folder: give it with --windir DIR."_qs,
                u"C:\\MSDOS.SYS neuvádza priečinok Windows: zadaj ho voľbou --windir PRIEČINOK."_qs);
            if (msdos.ok())
                messages.say(what);
            else
                messages.fail(what, msdos.err);
            return std::nullopt;
        }
    }
    // Removing all skips what is not there, as the window does; the rest
    // needs the folder.
    if (mustExist) {
        if (const Err err = fs.chdir(dir); err.failed()) {
            messages.fail(notOpened(state, dir), err);
            return std::nullopt;
        }
    }
    return dir.endsWith(QLatin1Char('\\')) ? dir : dir + QLatin1Char('\\');
}

int install(const CommandLine& line, DosFileServices& fs, const SharedState& state, const Messages& messages)
{
    QString windir;
    if (line.logo != LogoChoice::Starting) {
        const std::optional<QString> dir = windowsFolder(line, fs, state, messages, true);
        if (!dir)
            return 1;
        windir = *dir;
    }
    const QString target = logoPath(line.logo, windir);
    const Result<QByteArray> picture = DosFileServices::readHostFile(line.picture);
    Err err = picture.ok() ? requireBitmap(picture.value) : picture.err;
    if (!err.failed()) {
        // Installed all the same, as O K does; the band's words say why Windows will ignore it.
        bool logoOff = false;
        if (line.logo == LogoChoice::Starting) {
            const Result<QByteArray> msdos = fs.readFile(u"c:\\msdos.sys"_qs);
            logoOff = msdos.ok() && logo::startupLogoOff(msdos.value);
        }
        const QString words = readinessWords(state, logo::readiness(picture.value), logoOff);
        if (!words.isEmpty())
            messages.say(byLanguage(state, u"warning: "_qs, u"upozornenie: "_qs) + words);
        err = fs.replaceFile(target, picture.value);
    }
    if (err.failed()) {
        messages.fail(notCopied(state, line.picture, target), err);
        return 1;
    }
    return 0;
}

int remove(const CommandLine& line, DosFileServices& fs, const SharedState& state, const Messages& messages)
{
    const bool all = line.logo == LogoChoice::All;
    QString windir;
    if (line.logo != LogoChoice::Starting) {
        const std::optional<QString> dir = windowsFolder(line, fs, state, messages, !all);
        if (!dir)
            return 1;
        windir = *dir;
    }
    if (!all) {
        const QString target = logoPath(line.logo, windir);
        const Err err = fs.remove(target);
        if (err.failed())
            messages.fail(notDeleted(state, target), err);
        return err.failed() ? 1 : 0;
    }
    bool failed = false;
    for (const LogoChoice which : {LogoChoice::Waiting, LogoChoice::Shutdown, LogoChoice::Starting}) {
        const QString target = logoPath(which, windir);
        const Err err = fs.remove(target);
        if (err.failed() && err.number != errnum::FileNotFound && err.number != errnum::PathNotFound) {
            messages.fail(notDeleted(state, target), err);
            failed = true;
            if (err.wholeDiskReadOnly())
                break;  // once is enough
        }
    }
    return failed ? 1 : 0;
}

}  // namespace

int runLogoCommand(const CommandLine& line, FILE* to)
{
    SharedState state;
    state.lang = localeLanguage();
    const Messages messages(state, to);
    DosFileServices fs(QString(), line.driveC,
                       line.driveC.isEmpty() ? QString::fromLatin1(systemMountTable) : QString());
    return line.action == CommandLine::Action::Install ? install(line, fs, state, messages)
                                                       : remove(line, fs, state, messages);
}
