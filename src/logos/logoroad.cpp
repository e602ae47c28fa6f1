#include "logos/logoroad.h"

#include "core/state.h"
#include "dos/dosfs.h"
#include "host/diskuse.h"
#include "images/imagechain.h"

namespace {
const QString startingLogo = QStringLiteral("c:\\logo.sys");

// The drive a DOS path names, or the current one.
QChar driveOf(const DosFileServices& fs, const QString& dosPath)
{
    if (dosPath.size() >= 2 && dosPath.at(1) == QLatin1Char(':'))
        return dosPath.at(0).toLower();
    const QString current = fs.currentDrive();
    return current.isEmpty() ? QChar() : current.at(0).toLower();
}
}  // namespace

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

LogoRoad::LogoRoad(SharedState& state, DosFileServices& fs, LogoAsker& asker)
    : state_(state)
    , fs_(fs)
    , asker_(asker)
{
}

bool LogoRoad::windowsChosen(QChar* moved)
{
    if (chosen_)
        return true;
    const QChar c = QLatin1Char('c');
    const auto decidedC = [&] {
        const DosDrive* drive = fs_.drive(c);
        return drive && drive->origin != DosDrive::Origin::Found;
    };
    // A C: of the user's own needs no search.
    if (decidedC())
        return chosen_ = true;
    asker_.disksNeeded();
    if (decidedC())
        return chosen_ = true;
    QList<DosDrive> disks;
    for (const DosDrive& drive : fs_.drives())
        if (drive.origin == DosDrive::Origin::Found && drive.ready)
            disks.append(drive);
    if (disks.isEmpty())
        return true;  // no C:, which the operation tells
    std::optional<int> chosen = 0;
    if (disks.size() > 1)
        chosen = asker_.whichWindows(disks);
    if (!chosen || *chosen < 0 || *chosen >= disks.size())
        return false;
    const QChar was = disks.at(*chosen).letter;
    chosen_ = true;
    if (was != c) {
        fs_.makeDriveC(was);
        if (moved)
            *moved = was;
        asker_.driveCMoved(was);
    }
    return true;
}

std::optional<QString> LogoRoad::windowsFolder(LogoAsker::Use use)
{
    for (;;) {
        const std::optional<LogoAsker::Folder> named = asker_.windowsFolder(use);
        if (!named)
            return std::nullopt;
        if (named->check) {
            if (const Err err = fs_.chdir(named->dir); err.failed()) {
                if (asker_.folderRefused(named->dir, err))
                    continue;
                return std::nullopt;
            }
            state_.windir = named->dir;
        }
        if (!named->typed && named->dir.endsWith(QLatin1Char('\\')))
            return named->dir;
        return named->dir + QLatin1Char('\\');
    }
}

bool LogoRoad::install(LogoChoice which, const LogoPicture& given)
{
    if (which == LogoChoice::None || which == LogoChoice::All)
        return false;
    QChar moved;
    if (!windowsChosen(&moved))
        return false;
    // The picture's DOS path keeps naming the disk it named.
    LogoPicture picture = given;
    if (!picture.onHost && !moved.isNull())
        picture.path = DosFileServices::afterDriveC(picture.path, moved);
    QString target;
    if (which == LogoChoice::Starting) {
        target = startingLogo;
    } else if (which == LogoChoice::Waiting || which == LogoChoice::Shutdown) {
        // Asked on every install, even with a folder known.
        const std::optional<QString> dir = windowsFolder(LogoAsker::Use::Install);
        if (!dir)
            return false;
        target = logoPath(which, *dir);
    } else {
        return false;
    }
    const QString what = picture.ready.isEmpty()
                             ? notCopied(state_, picture.path, asker_.named(target))
                             : byLanguage(state_, u"The ready copy of %1 could not be written to %2."_qs,
                                          u"Upravenú kópiu %1 sa nepodarilo zapísať do %2."_qs)
                                   .arg(picture.path, asker_.named(target));
    const auto fail = [&](const Err& err) {
        asker_.failed({{what, err}});
        return false;
    };
    // A disk that cannot be written says so before a copy is made for it:
    // read-only, or a parent image a snapshot is built on.
    if (const DosDrive* drive = fs_.drive(driveOf(fs_, target)); drive && drive->kind == DosDrive::Kind::Image) {
        if (!drive->ready)
            return fail(unusableImage(*drive));
        if (Err err = refuseUnderChild(drive->root); err.failed() || (err = checkWritable({drive->root})).failed())
            return fail(err);
    }
    Err err;
    if (!picture.ready.isEmpty()) {
        // The ready copy takes the same road as a file: an atomic replace, or
        // the image writer's switch.
        err = fs_.replaceFile(target, picture.ready);
    } else if (!picture.onHost) {
        err = fs_.copyMade(picture.path, target,
                           [&](const QByteArray& bytes) { return asker_.toInstall(bytes, target); });
    } else {
        const Result<QByteArray> bytes = DosFileServices::readHostFile(picture.path);
        if (!bytes.ok())
            return fail(bytes.err);
        const Result<QByteArray> made = asker_.toInstall(bytes.value, target);
        if (!made.ok())
            return fail(made.err);
        err = fs_.replaceFile(target, made.value);
    }
    return err.failed() ? fail(err) : true;
}

bool LogoRoad::remove(LogoChoice which)
{
    // A folder accepted earlier in the run is used for a removal as it is;
    // with none, removing all asks once per file, even after the first answer.
    const QString known = state_.windir;
    const auto inWindir = [&](LogoAsker::Use use, const char* name) -> std::optional<QString> {
        if (!known.isEmpty())
            return known + QLatin1Char('\\') + QLatin1String(name);
        const std::optional<QString> dir = windowsFolder(use);
        return dir ? std::optional<QString>(*dir + QLatin1String(name)) : std::nullopt;
    };
    const auto drop = [&](const QString& path) {
        const Err err = fs_.remove(path);
        if (err.failed())
            asker_.failed({{notDeleted(state_, asker_.named(path)), err}});
        return !err.failed();
    };
    if (which == LogoChoice::None || !windowsChosen(nullptr))
        return false;
    switch (which) {
    case LogoChoice::Starting:
        return drop(startingLogo);
    case LogoChoice::Waiting:
    case LogoChoice::Shutdown: {
        const auto path = inWindir(LogoAsker::Use::Remove, which == LogoChoice::Waiting ? "logow.sys" : "logos.sys");
        return path && drop(*path);
    }
    case LogoChoice::None:
        return false;
    case LogoChoice::All:
        break;
    }
    if (!asker_.confirmRemoveAll())
        return false;
    // A logo that is not there is skipped; every other failure is told at the
    // end, after the remaining deletions. A cancelled prompt stops; a disk
    // that is read-only as a whole is said to be once.
    QList<QPair<QString, Err>> failed;
    bool readOnly = false;
    const auto dropOne = [&](const QString& path) {
        const Err err = fs_.remove(path);
        if (err.number != errnum::FileNotFound && err.number != errnum::PathNotFound && err.failed())
            failed.append({notDeleted(state_, asker_.named(path)), err});
        readOnly = err.wholeDiskReadOnly();
    };
    bool cancelled = false;
    for (const char* name : {"logow.sys", "logos.sys"}) {
        const auto path = inWindir(LogoAsker::Use::RemoveAll, name);
        if (!path) {
            cancelled = true;
            break;
        }
        dropOne(*path);
        if (readOnly)
            break;
    }
    if (!cancelled && !readOnly)
        dropOne(startingLogo);
    if (!failed.isEmpty())
        asker_.failed(failed);
    return !cancelled && failed.isEmpty();
}
