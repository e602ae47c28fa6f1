#pragma once
// The command-line modes that check and make logo files, with no display:
//   morvanta --check FILE...
//   morvanta --make-logo SOURCE DEST [--fit|--fill|--stretch] [--background COLOUR]
//                                    [--no-dither] [--moving-bar]
// Messages are in the language of the locale (LC_ALL, else LC_MESSAGES, else
// LANG: Slovak for sk*, English otherwise). FILE, SOURCE and DEST are host paths.

#include <QString>
#include <QStringList>
#include <optional>

// The exit status when the arguments (without the program's name) start with
// one of these modes; nothing when they are for another mode.
std::optional<int> runConvertMode(const QStringList& arguments);

// Each mode on its arguments after the mode's own option. --check: 0 when
// every file is ready, 1 otherwise, 2 without a file. --make-logo: 0 when
// DEST was written, 1 with a one-line reason, 2 for a usage error.
int checkMode(const QStringList& files);
int makeLogoMode(const QStringList& arguments);
