#include "logos/logos.h"

#include "core/state.h"
#include "core/dialogs.h"
#include "dos/dosfs.h"
#include "picture/picture.h"

namespace {
const QString startingLogo = QStringLiteral("c:\\logo.sys");
}

QString logoPath(LogoChoice which, const QString& windir)
{
    switch (which) {
    case LogoChoice::Starting:
        return startingLogo;
    case LogoChoice::Waiting:
        return windir + QLatin1String("logow.sys");
    case LogoChoice::Shutdown:
        return windir + QLatin1String("logos.sys");
    case LogoChoice::None:
    case LogoChoice::All:
        break;
    }
    return QString();
}

QString notCopied(const SharedState& state, const QString& from, const QString& to)
{
    return byLanguage(state, u"The picture %1 could not be copied to %2."_qs,
                      u"Obrázok %1 sa nepodarilo skopírovať do %2."_qs)
        .arg(from, to);
}

QString notOpened(const SharedState& state, const QString& folder)
{
    return byLanguage(state, u"The folder %1 could not be opened."_qs, u"Priečinok %1 sa nepodarilo otvoriť."_qs)
        .arg(folder);
}

QString notDeleted(const SharedState& state, const QString& path)
{
    return byLanguage(state, u"The logo %1 could not be deleted."_qs, u"Logo %1 sa nepodarilo zmazať."_qs).arg(path);
}

LogoOps::LogoOps(SharedState& state, Dialogs& dialogs, DosFileServices& fs, std::function<LogoChoice()> choice)
    : state_(state)
    , dialogs_(dialogs)
    , fs_(fs)
    , choice_(std::move(choice))
{
}

std::optional<QString> LogoOps::askwindir()
{
    const QString prompt = byLanguage(state_, u"Input full Windows95 path"_qs,
                                      u"Vlož plnú cestu do adresára Windows95"_qs);
    const QString title = byLanguage(state_, u"Setup"_qs, u"Nastavenie"_qs);
    for (;;) {
        const std::optional<QString> answer = dialogs_.inputBox(prompt, title);
        if (!answer)
            return std::nullopt;
        const Err err = fs_.chdir(*answer);
        if (!err.failed()) {
            state_.windir = *answer;
            return *answer + QLatin1Char('\\');
        }
        // A folder that is not there is simply asked for again; a drive C:
        // that is missing for a reason of the program's own gets that reason.
        if (err.why == Why::NoWindowsDisk)
            failure(dialogs_, state_, notOpened(state_, *answer), err);
    }
}

void LogoOps::putlogo()
{
    const LogoChoice choice = choice_();
    switch (choice) {
    case LogoChoice::Starting:
        copy(startingLogo);
        break;
    case LogoChoice::Waiting:
    case LogoChoice::Shutdown:
        if (const auto dir = askwindir())
            copy(logoPath(choice, *dir));
        break;
    case LogoChoice::All:
    case LogoChoice::None:
        break;
    }
}

void LogoOps::droplogo()
{
    const LogoChoice choice = choice_();
    if (choice == LogoChoice::Starting)
        remove(startingLogo);

    // Remove-all with no directory known asks once per file, even after the
    // first answer is known.
    const bool ask = state_.windir.isEmpty();
    const auto inWindir = [this, ask](const char* name) -> std::optional<QString> {
        if (!ask)
            return state_.windir + QLatin1Char('\\') + QLatin1String(name);
        const auto dir = askwindir();
        return dir ? std::optional<QString>(*dir + QLatin1String(name)) : std::nullopt;
    };
    if (choice == LogoChoice::Waiting) {
        if (const auto path = inWindir("logow.sys"))
            remove(*path);
    } else if (choice == LogoChoice::Shutdown) {
        if (const auto path = inWindir("logos.sys"))
            remove(*path);
    } else if (choice == LogoChoice::All) {
        if (dialogs_.messageBox(state_.delmsg, Dialogs::OkCancel, state_.deltitle) != Dialogs::Ok)
            return;
        // A logo that is not there is skipped; every other failure is told in
        // one box at the end, after the remaining deletions. With no directory
        // known yet the user is asked once per file; a cancelled prompt stops.
        QList<QPair<QString, Err>> failed;
        // A disk that is read-only as a whole is said to be once.
        bool readOnly = false;
        const auto drop = [&](const QString& path) {
            const Err err = fs_.remove(path);
            if (err.number != errnum::FileNotFound && err.number != errnum::PathNotFound && err.failed())
                failed.append({notDeleted(state_, path), err});
            readOnly = err.wholeDiskReadOnly();
        };
        bool cancelled = false;
        for (const char* name : {"logow.sys", "logos.sys"}) {
            const auto path = inWindir(name);
            if (!path) {
                cancelled = true;
                break;
            }
            drop(*path);
            if (readOnly)
                break;
        }
        if (!cancelled && !readOnly)
            drop(startingLogo);
        if (!failed.isEmpty())
            failures(dialogs_, state_, failed);
    }
}

void LogoOps::copy(const QString& to)
{
    if (!state_.readyCopy.isEmpty()) {
        // The picker's ready copy takes the same road as a file: an atomic
        // replace, or the image writer's switch.
        const Err err = fs_.replaceFile(to, state_.readyCopy);
        if (err.failed())
            failure(dialogs_, state_,
                    byLanguage(state_, u"The ready copy of %1 could not be written to %2."_qs,
                               u"Upravenú kópiu %1 sa nepodarilo zapísať do %2."_qs)
                        .arg(state_.source, to),
                    err);
        return;
    }
    const Err err = fs_.copyOver(state_.source, to, requireBitmap);
    if (err.failed())
        failure(dialogs_, state_, notCopied(state_, state_.source, to), err);
}

void LogoOps::remove(const QString& path)
{
    const Err err = fs_.remove(path);
    if (err.failed())
        failure(dialogs_, state_, notDeleted(state_, path), err);
}
