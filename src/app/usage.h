#pragma once
// What the program says of its own use, written once in both languages:
// --help prints part of it and the build makes the manual page from all of it
// (tools/manpage), so the two cannot drift apart. Qt Core only, so the page's
// generator compiles this file without the rest of the program.

#include <QList>
#include <QString>
#include <QStringList>

namespace usage {

struct Words {
    QString english;
    QString slovak;
    const QString& in(bool slovak) const { return slovak ? this->slovak : english; }
};

// One row: an option, an argument, a variable or a file, what it takes, and
// what it does. `args` uses UPPER CASE for what the user fills in.
struct Entry {
    QString term;  // "--install", "WINEPREFIX": the same in both languages; empty for a bare argument
    Words args;    // "starting|waiting|shutdown PICTURE"; may be empty
    Words text;    // paragraphs split by an empty line
};

// A section of the manual page. Its text is paragraphs split by an empty
// line; a line that starts with two spaces is a command, shown as typed.
struct Section {
    QString name;  // the manual page's heading in English ("OPTIONS")
    Words title;   // the heading in either language
    Words text;    // before the entries
    QList<Entry> entries;
    bool inHelp = false;  // --help prints it too
};

// The synopsis lines, without the program's name: "[FOLDER | IMAGE]".
QList<Words> synopsis();
// The one line under the name ("replace or remove ...").
Words summary();
// The sections in the manual page's order (DESCRIPTION, OPTIONS, ...).
QList<Section> sections();

// The --help text in the language asked for.
QString helpText(bool slovak);
// The --version text (name and version, copyright, licence, no warranty).
QString versionText(bool slovak, const QString& version);

// `text` cut into lines of at most `width` characters, each after `indent`
// spaces; a line that starts with two spaces is kept whole.
QStringList wrap(const QString& text, int width, int indent);

}  // namespace usage
