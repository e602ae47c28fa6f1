/*
 * Builds the members in their declared order; the lambdas given to the file services, logo
 * operations and disk finder capture this and reach later members such as form1_ and form3_ only
 * when called.
 */
#include "ui/context.h"

Context::Context(std::unique_ptr<Dialogs> dialogs, const QString& winePrefix, const QString& driveC,
                 const QString& mountTable, HostIo& io)
    : dialogs_(std::move(dialogs))
    , fs_(winePrefix, driveC, mountTable, io)
    , pictures_([this](const QString& path) { return fs_.readFile(path); })
    , logos_(state_, *dialogs_, fs_, [this] { return form1_.logoChoice(); },
             {[this] { disks_.finishNow(); }, [this](QChar was) { form3_.driveCMoved(was); }})
    , form1_(*this)
    , form2_(*this)
    , form3_(*this)
    , disks_(fs_, [this] { form3_.drivesAdded(); })
{
}

// The windows unload in the reverse of their creation order while every member still exists.
Context::~Context()
{
    form3_.unload();
    form2_.unload();
    form1_.unload();
}
