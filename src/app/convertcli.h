#pragma once
// The command-line modes that check and make logo files, with no display:
//   morvanta --check FILE...
//   morvanta --make-logo SOURCE DEST [--fit|--fill|--stretch] [--background COLOUR]
//                                    [--no-dither] [--moving-bar]
// Messages are in the language of the locale (LC_ALL, else LC_MESSAGES, else
// LANG: Slovak for sk*, English otherwise). FILE, SOURCE and DEST are host paths.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "base/err.h"
#include "picture/makeready.h"

struct SharedState;

// The exit status when the arguments (without the program's name) start with
// one of these modes; nothing when they are for another mode.
std::optional<int> runConvertMode(const QStringList& arguments);

// Each mode on its arguments after the mode's own option. --check: 0 when
// every file is ready, 1 otherwise, 2 without a file. --make-logo: 0 when
// DEST was written, 1 with a one-line reason, 2 for a usage error.
int checkMode(const QStringList& files);
int makeLogoMode(const QStringList& arguments);

// What --check says of a file's bytes ("ready, 20 moving colours", or why
// Windows would not show it), and whether it is ready. --list and --install
// judge a logo by the same words.
std::pair<QString, bool> checkBytes(const SharedState& state, const QByteArray& bytes);

// The options of --make-logo, read one at a time, so that --install takes
// them too.
struct MakeLogoOptions {
    logo::MakeOptions options;
    bool fitGiven = false;
    QStringList given;  // the options taken, as typed
    QString wrong;      // Wrong: why, in English
    QString wrongSlovak;

    enum class Read { NotMine, Taken, Wrong };
    // The option at arguments[i]; i moves past a value it takes.
    Read read(const QStringList& arguments, qsizetype& i);
};

// Why SOURCE could not be made a ready logo, for one line on standard error.
QString cannotMakeReady(const SharedState& state, const QString& source, const QByteArray& bytes, const Err& err);
