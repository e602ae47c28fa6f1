#pragma once
// The program's one optional argument: the folder or disk image that is drive
// C: for this run. Read before the window kit starts, so --help, --version and
// a refusal work without a display.

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    QString driveC;          // Run: the folder or disk image for c:, as given; empty for none
    QString warning;         // Run: a line for standard error, or empty
    QString refusal;         // Refuse: one line naming what was refused, in English
    QString refusalSlovak;   // the same in Slovak, for the box
};

// Arguments without the program's name. An existing folder is taken; so is a
// file that is a disk image by its content; anything else is refused.
CommandLine readCommandLine(const QStringList& arguments);

QString helpText();
QString versionText();
