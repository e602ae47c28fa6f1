#pragma once
// The one object that owns a run: the shared state, the boxes, the DOS file
// services, the picture loader, the logo operations and the three windows.
// Tests make the same object with scripted boxes and a drive map of their own.

#include <memory>

#include "core/state.h"
#include "logos/logos.h"
#include "widgets/dialogs.h"
#include "dos/dosfs.h"
#include "picture/picture.h"
#include "ui/aboutform.h"
#include "ui/mainform.h"
#include "ui/pickerform.h"

class Context {
public:
    // An empty prefix means $WINEPREFIX, or ~/.wine. driveC and mountTable are
    // DosFileServices': the program's argument, and where to look for a mounted
    // Windows disk when nothing names c: (empty: nowhere). The file services
    // write through `io`, the system's own calls unless a test brings a faulty one.
    explicit Context(std::unique_ptr<Dialogs> dialogs, const QString& winePrefix = QString(),
                     const QString& driveC = QString(), const QString& mountTable = QString(),
                     HostIo& io = HostIo::real());
    ~Context();

    SharedState state;
    std::unique_ptr<Dialogs> dialogsOwner;
    Dialogs& dialogs;
    DosFileServices fs;
    PictureLoader pictures;
    LogoOps logos;
    MainForm form1;
    AboutForm form2;
    PickerForm form3;
};
