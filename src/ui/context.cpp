#include "ui/context.h"

#include <QFileInfo>

#include "dos/chosenimages.h"

Context::Context(std::unique_ptr<Dialogs> dialogs, const QString& winePrefix, const QString& driveC,
                 const QString& mountTable, HostIo& io)
    : dialogs_(std::move(dialogs))
    , fs_(winePrefix, driveC, mountTable, io)
    , pictures_([this](const QString& path) { return fs_.readFile(path); })
    , logos_(state_, *dialogs_, fs_, [this] { return form1_.logoChoice(); })
    , form1_(*this)
    , form2_(*this)
    , form3_(*this)
    , disks_(fs_, [this] { form3_.drivesAdded(); })
{
}

Result<QChar> Context::addChosenImage(const QString& path)
{
    // Gone since the box showed it, or a folder: no drive for it.
    if (!QFileInfo(path).isFile())
        return {QChar(), Err::of(errnum::FileNotFound, QStringLiteral("No such disk image: %1").arg(path))};
    const Result<QChar> added = fs_.addDrive(path, DosDrive::Origin::Chosen);
    if (added.ok()) {
        const DosDrive* d = fs_.drive(added.value);
        if (d && d->ready && d->kind == DosDrive::Kind::Image)
            chosenimages::remember(d->root);
    }
    return added;
}

Context::~Context()
{
    form3_.unload();
    form2_.unload();
    form1_.unload();
}
