#include "ui/context.h"

Context::Context(std::unique_ptr<Dialogs> dialogs_, const QString& winePrefix, const QString& driveC,
                 const QString& mountTable, HostIo& io)
    : dialogsOwner(std::move(dialogs_))
    , dialogs(*dialogsOwner)
    , fs(winePrefix, driveC, mountTable, io)
    , pictures([this](const QString& path) { return fs.readFile(path); })
    , logos(state, dialogs, fs, [this] { return form1.logoChoice(); })
    , form1(*this)
    , form2(*this)
    , form3(*this)
{
}

Context::~Context()
{
    form3.unload();
    form2.unload();
    form1.unload();
}
