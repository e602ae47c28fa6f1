#pragma once
// The window's logo operations: the one road (logoroad.h) answered with the
// window's boxes. The choice is read from the main window at the moment of acting.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "logos/logoroad.h"

class Dialogs;

class LogoOps {
public:
    // What the window does around the question which Windows gets the logo.
    struct DiskHooks {
        std::function<void()> needed;      // ends the search for disks
        std::function<void(QChar)> moved;  // the disk that was this drive is C: now
    };

    LogoOps(SharedState& state, Dialogs& dialogs, DosFileServices& fs, std::function<LogoChoice()> choice,
            DiskHooks hooks = {});
    ~LogoOps();

    // Asks until an existing directory is typed; keeps it in windir, makes it
    // the current directory and returns it followed by "\". Nothing when the
    // user cancels the prompt; windir then keeps the last accepted answer.
    std::optional<QString> askwindir();
    // Copies source over the selected logo file; the picker's ready copy of it
    // instead, while there is one.
    void putlogo();
    // Deletes the selected logo file, or all three after a confirmation.
    void droplogo();

private:
    class Boxes;

    SharedState& state_;
    std::unique_ptr<Boxes> boxes_;
    LogoRoad road_;
    std::function<LogoChoice()> choice_;
};
