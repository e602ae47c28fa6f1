#pragma once
// The three logo files: installing a picture over one of them and removing
// them. The choice is read from the main window at the moment of acting.

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "base/err.h"

struct SharedState;
class Dialogs;
class DosFileServices;

enum class LogoChoice { None, Starting, Waiting, Shutdown, All };

// Where a logo lives: C:\LOGO.SYS, or LOGOW.SYS and LOGOS.SYS in the Windows
// folder (`windir` ends with "\\"); empty for None and All.
QString logoPath(LogoChoice which, const QString& windir);

// What a failed copy, deletion or Windows folder says, in the language in force.
QString notCopied(const SharedState& state, const QString& from, const QString& to);
QString notDeleted(const SharedState& state, const QString& path);
QString notOpened(const SharedState& state, const QString& folder);

class LogoOps {
public:
    LogoOps(SharedState& state, Dialogs& dialogs, DosFileServices& fs, std::function<LogoChoice()> choice);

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
    void copy(const QString& to);
    void remove(const QString& path);

    SharedState& state_;
    Dialogs& dialogs_;
    DosFileServices& fs_;
    std::function<LogoChoice()> choice_;
};
