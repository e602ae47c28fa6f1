#include "logos/logos.h"

#include "core/state.h"
#include "widgets/dialogs.h"
#include "dos/dosfs.h"

namespace {
const QString startingLogo = QStringLiteral("c:\\logo.sys");
}

LogoOps::LogoOps(SharedState& state, Dialogs& dialogs, DosFileServices& fs,
                 std::function<LogoChoice()> choice)
    : state_(state)
    , dialogs_(dialogs)
    , fs_(fs)
    , choice_(std::move(choice))
{
}

QString LogoOps::askwindir()
{
    const QString prompt = byLanguage(state_, u"Input full Windows95 path"_qs,
                                      u"Vlož plnú cestu do adresára Windows95"_qs);
    const QString title = byLanguage(state_, u"Setup"_qs, u"Nastavenie"_qs);
    do {
        state_.windir = dialogs_.inputBox(prompt, title);
    } while (fs_.chdir(state_.windir).failed());
    return state_.windir + QLatin1Char('\\');
}

void LogoOps::putlogo()
{
    switch (choice_()) {
    case LogoChoice::Starting:
        copy(startingLogo);
        break;
    case LogoChoice::Waiting:
        copy(askwindir() + QLatin1String("logow.sys"));
        break;
    case LogoChoice::Shutdown:
        copy(askwindir() + QLatin1String("logos.sys"));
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

    if (choice == LogoChoice::Waiting) {
        remove(state_.windir.isEmpty() ? askwindir() + QLatin1String("logow.sys")
                                       : state_.windir + QLatin1String("\\logow.sys"));
    } else if (choice == LogoChoice::Shutdown) {
        remove(state_.windir.isEmpty() ? askwindir() + QLatin1String("logos.sys")
                                       : state_.windir + QLatin1String("\\logos.sys"));
    } else if (choice == LogoChoice::All) {
        if (dialogs_.messageBox(state_.delmsg, Dialogs::OkCancel, state_.deltitle) != Dialogs::Ok)
            return;
        // Each file that is missing is skipped; the others still go. With no
        // directory known yet the user is asked once per file.
        if (state_.windir.isEmpty()) {
            fs_.remove(askwindir() + QLatin1String("logow.sys"));
            fs_.remove(askwindir() + QLatin1String("logos.sys"));
        } else {
            fs_.remove(state_.windir + QLatin1String("\\logow.sys"));
            fs_.remove(state_.windir + QLatin1String("\\logos.sys"));
        }
        fs_.remove(startingLogo);
    }
}

void LogoOps::copy(const QString& to)
{
    const Err err = fs_.copyOver(state_.source, to);
    if (err.failed())
        failure(dialogs_, state_,
                byLanguage(state_, u"The picture %1 could not be copied to %2."_qs,
                           u"Obrázok %1 sa nepodarilo skopírovať do %2."_qs)
                    .arg(state_.source, to),
                err);
}

void LogoOps::remove(const QString& path)
{
    const Err err = fs_.remove(path);
    if (err.failed())
        failure(dialogs_, state_,
                byLanguage(state_, u"The logo %1 could not be deleted."_qs,
                           u"Logo %1 sa nepodarilo zmazať."_qs)
                    .arg(path),
                err);
}
