#include "logos/logos.h"

#include "core/dialogs.h"
#include "core/state.h"
#include "dos/dosfs.h"
#include "picture/picture.h"

// The window's answers: the prompt for the Windows folder, the confirmation
// box, the bitmap check of a clicked file and the error box.
class LogoOps::Boxes : public LogoAsker {
public:
    Boxes(SharedState& state, Dialogs& dialogs, DiskHooks hooks)
        : state_(state)
        , dialogs_(dialogs)
        , hooks_(std::move(hooks))
    {
    }

    void disksNeeded() override
    {
        if (hooks_.needed)
            hooks_.needed();
    }

    std::optional<int> whichWindows(const QList<DosDrive>& disks) override
    {
        QStringList names;
        for (const DosDrive& disk : disks)
            names.append(driveText(state_, disk));
        return dialogs_.choiceBox(byLanguage(state_, u"Which Windows gets the logo?"_qs,
                                             u"Ktorý Windows dostane logo?"_qs),
                                  byLanguage(state_, u"Setup"_qs, u"Nastavenie"_qs), names);
    }

    void driveCMoved(QChar was) override
    {
        state_.source = DosFileServices::afterDriveC(state_.source, was);
        if (hooks_.moved)
            hooks_.moved(was);
    }

    std::optional<Folder> windowsFolder(Use) override
    {
        const std::optional<QString> answer = dialogs_.inputBox(byLanguage(state_, u"Input full Windows95 path"_qs,
                                                                           u"Vlož plnú cestu do adresára Windows95"_qs),
                                                                byLanguage(state_, u"Setup"_qs, u"Nastavenie"_qs));
        if (!answer)
            return std::nullopt;
        return Folder{*answer, true, true};
    }

    bool folderRefused(const QString& dir, const Err& err) override
    {
        // A folder that is not there is simply asked for again; a drive C:
        // that is missing for a reason of the program's own gets that reason.
        if (err.why == Why::NoWindowsDisk)
            failure(dialogs_, state_, notOpened(state_, dir), err);
        return true;
    }

    bool confirmRemoveAll() override
    {
        return dialogs_.messageBox(state_.delmsg, Dialogs::OkCancel, state_.deltitle) == Dialogs::Ok;
    }

    Result<QByteArray> toInstall(const QByteArray& bytes, const QString&) override
    {
        // The file clicked may have been swapped since it was shown.
        const Err err = requireBitmap(bytes);
        return {err.failed() ? QByteArray() : bytes, err};
    }

    void failed(const QList<QPair<QString, Err>>& failures) override { ::failures(dialogs_, state_, failures); }

private:
    SharedState& state_;
    Dialogs& dialogs_;
    DiskHooks hooks_;
};

LogoOps::LogoOps(SharedState& state, Dialogs& dialogs, DosFileServices& fs, std::function<LogoChoice()> choice,
                 DiskHooks hooks)
    : state_(state)
    , boxes_(std::make_unique<Boxes>(state, dialogs, std::move(hooks)))
    , road_(state, fs, *boxes_)
    , choice_(std::move(choice))
{
}

LogoOps::~LogoOps() = default;

std::optional<QString> LogoOps::askwindir() { return road_.windowsFolder(LogoAsker::Use::Install); }

void LogoOps::putlogo() { road_.install(choice_(), {state_.source, false, state_.readyCopy}); }

void LogoOps::droplogo() { road_.remove(choice_()); }
