#pragma once
// The command line, read before the window kit starts, so --help, --version,
// a refusal and the script modes work without a display. Without a mode, the
// one optional argument is the folder or disk image that is drive C: for this
// run; --install and --remove do one logo operation and exit, and --list says
// which logos a disk holds.

#include <QString>
#include <QStringList>

#include "logos/logos.h"
#include "picture/makeready.h"

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse, Install, Remove, List };
    Action action = Action::Run;
    QString driveC;   // Run, Install, Remove, List: the folder or disk image for c:, as given; empty for none
    QString warning;  // a line for standard error, or empty (English)
    QString warningSlovak;
    QString refusal;        // Refuse: one line naming what was refused, in English
    QString refusalSlovak;  // the same in Slovak
    int refusalStatus = 2;  // Refuse: the exit status; 1 for a disk in use, 2 for arguments it cannot use
    // Install, Remove: which logo (All only for Remove), the picture (a host
    // path), and the Windows folder as a DOS path (empty: what MSDOS.SYS names).
    LogoChoice logo = LogoChoice::None;
    QString picture;
    QString windir;
    // Install: a picture that is not ready is made ready with these, as
    // --make-logo makes it; asIs installs the file exactly as given.
    logo::MakeOptions make;
    bool asIs = false;
};

// Arguments without the program's name. An existing folder is taken; so is a
// file that is a disk image by its content; anything else is refused.
CommandLine readCommandLine(const QStringList& arguments);

// In Slovak or English; the words live in usage.cpp.
QString helpText(bool slovak);
QString versionText(bool slovak);
