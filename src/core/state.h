#pragma once
// What the windows and the logo operations share for the whole run, and the
// notices shown from more than one place.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "base/err.h"

class Dialogs;
struct DosDrive;

struct SharedState {
    QString lang = QStringLiteral("slov");  // "eng" or "slov"
    QString windir;                         // the Windows directory as last typed
    QString source;                         // DOS path of the picture last clicked
    bool valid = false;                     // whether it loaded as a bitmap
    // The picker's ready copy of source, made on the user's word; O K installs
    // these bytes instead of the file while they are there.
    QByteArray readyCopy;
    QString allmsg;
    QString alltitle;
    QString delmsg;
    QString deltitle;
};

// English is in force exactly when lang is "eng"; any other value is Slovak.
bool englishInForce(const SharedState& state);

// The language of the locale, for a run without windows: "slov" when the
// first of LC_ALL, LC_MESSAGES and LANG that is set starts with "sk", else "eng".
QString localeLanguage();

// The text of the language in force, chosen now.
inline QString byLanguage(const SharedState& state, const QString& english, const QString& slovak)
{
    return englishInForce(state) ? english : slovak;
}

// The I/O error box: OK only.
void ioerror(Dialogs& dialogs, const SharedState& state);
// The BETA box of the functions this version leaves out: OK only.
void betanote(Dialogs& dialogs, const SharedState& state);

// The name of an error number in the language in force ("File not found").
QString errorName(const SharedState& state, int number);
// Why something failed, in the language in force: the program's own finding
// when it has one, else the system's reason (possibly empty).
QString reasonText(const SharedState& state, const Err& err);
// The box for a failure the program has no handler of its own for: what could
// not be done, the error's name and the reason; OK only.
void failure(Dialogs& dialogs, const SharedState& state, const QString& what, const Err& err);
// The same box for several failures of one action, each told as above.
void failures(Dialogs& dialogs, const SharedState& state, const QList<QPair<QString, Err>>& failed);

// What the drive list says of a drive, in the language in force: "c: [/host/folder]".
QString driveText(const SharedState& state, const DosDrive& drive);
