#pragma once
// The one object that owns a run: the shared state, the boxes, the DOS file
// services, the picture loader, the logo operations and the three windows.
// Tests make the same object with scripted boxes and a drive map of their own.

#include <memory>

#include "core/dialogs.h"
#include "core/state.h"
#include "dos/dosfs.h"
#include "logos/logos.h"
#include "picture/picture.h"
#include "ui/aboutform.h"
#include "ui/diskfinder.h"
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
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    SharedState& state() { return state_; }
    Dialogs& dialogs() { return *dialogs_; }
    DosFileServices& fs() { return fs_; }
    PictureLoader& pictures() { return pictures_; }
    LogoOps& logos() { return logos_; }
    MainForm& form1() { return form1_; }
    AboutForm& form2() { return form2_; }
    PickerForm& form3() { return form3_; }

    // The search for Windows disks in images (a run that searches only):
    // started once the main window is up, or ended at once where the drives
    // are needed (the picker opening).
    void findDisksSoon() { disks_.startSoon(); }
    void findDisksNow() { disks_.finishNow(); }
    DiskFinder& disks() { return disks_; }

private:
    // Declared in the order they must be built: each uses those above it.
    SharedState state_;
    std::unique_ptr<Dialogs> dialogs_;
    DosFileServices fs_;
    PictureLoader pictures_;
    LogoOps logos_;
    MainForm form1_;
    AboutForm form2_;
    PickerForm form3_;
    DiskFinder disks_;
};
