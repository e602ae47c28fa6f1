// Writes the manual page from the same words --help prints (src/app/usage.cpp).
//   morvanta-manpage en|sk VERSION DATE OUTPUT

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstdio>

#include "app/usage.h"

namespace {

// Text as roff reads it: backslashes and minus signs escaped, options in bold.
QString roff(const QString& text, bool bold = true)
{
    QString out = text;
    out.replace(u'\\', u"\\e"_qs);
    // A hyphen that starts an option is a minus sign; the one in "start-up" is not.
    static const QRegularExpression option(u"(?<![\\w\\-])(-{1,2})(?=[A-Za-z0-9])"_qs);
    static const QRegularExpression boldOption(u"(\\\\-\\\\-[a-z][a-z-]*|\\\\-h\\b)"_qs);
    QString escaped;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = option.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        escaped += out.mid(from, m.capturedStart() - from) + QString(u"\\-"_qs).repeated(m.capturedLength(1));
        from = m.capturedEnd();
    }
    escaped += out.mid(from);
    if (bold)
        escaped.replace(boldOption, u"\\fB\\1\\fR"_qs);
    if (escaped.startsWith(u'.') || escaped.startsWith(u'\''))
        escaped.prepend(u"\\&"_qs);
    return escaped;
}

// What the user fills in (UPPER CASE) in italics, options and keywords in bold.
QString arguments(const QString& args)
{
    static const QRegularExpression token(u"[\\p{L}\\p{N}][\\p{L}\\p{N}-]*(\\.\\.\\.)?|--?[a-z][a-z-]*"_qs);
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = token.globalMatch(args); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += roff(args.mid(from, m.capturedStart() - from), false);
        const QString word = m.captured();
        const bool filled = word.front().isUpper() && word.size() > 1;
        out += (filled ? u"\\fI"_qs : u"\\fB"_qs) + roff(word, false) + u"\\fR"_qs;
        from = m.capturedEnd();
    }
    return out + roff(args.mid(from), false);
}

// Paragraphs split by an empty line; lines that start with two spaces are commands.
QString paragraphs(const QString& text)
{
    QString out;
    bool command = false;
    for (const QString& line : text.split(u'\n')) {
        const bool isCommand = line.startsWith(u"  "_qs);
        if (command && !isCommand)
            out += u".fi\n.RE\n"_qs;
        if (line.isEmpty()) {
            out += u".PP\n"_qs;
        } else if (isCommand) {
            if (!command)
                out += u".RS\n.nf\n"_qs;
            out += u"\\fB"_qs + roff(line.trimmed(), false) + u"\\fR\n"_qs;
        } else {
            out += roff(line) + u"\n"_qs;
        }
        command = isCommand;
    }
    if (command)
        out += u".fi\n.RE\n"_qs;
    return out;
}

QString heading(const QString& english, const usage::Words& title, bool slovak)
{
    return u".SH "_qs + (slovak ? title.slovak.toUpper() : english) + u"\n"_qs;
}

QString page(bool slovak, const QString& version, const QString& date)
{
    QString out = u".\\\" Made by morvanta-manpage from src/app/usage.cpp; edit that, not this.\n"_qs;
    out += u".TH MORVANTA 1 \"%1\" \"Morvanta %2\" \"%3\"\n"_qs.arg(
        date, version, slovak ? u"Používateľské príkazy"_qs : u"User Commands"_qs);
    out += heading(u"NAME"_qs, {u"Name"_qs, u"Názov"_qs}, slovak);
    out += u"morvanta \\- "_qs + usage::summary().in(slovak) + u"\n"_qs;
    out += heading(u"SYNOPSIS"_qs, {u"Synopsis"_qs, u"Prehľad"_qs}, slovak);
    const QList<usage::Words> synopsis = usage::synopsis();
    // .SY hangs a long form's further lines under its first argument.
    for (const usage::Words& line : synopsis)
        out += u".SY morvanta\n"_qs + arguments(line.in(slovak)) + u"\n.YS\n"_qs;
    for (const usage::Section& section : usage::sections()) {
        out += heading(section.name, section.title, slovak);
        if (!section.text.in(slovak).isEmpty())
            out += paragraphs(section.text.in(slovak));
        for (const usage::Entry& entry : section.entries) {
            QString term;
            if (section.name == u"FILES"_qs)
                term = u"\\fI"_qs + roff(entry.term, false) + u"\\fR"_qs;
            else if (section.name == u"EXIT STATUS"_qs)
                term = roff(entry.term, false);
            else if (section.name == u"ENVIRONMENT"_qs || entry.term.startsWith(u'-'))
                term = u"\\fB"_qs + roff(entry.term, false) + u"\\fR"_qs;
            else
                term = arguments(entry.term);
            if (!entry.args.in(slovak).isEmpty())
                term += (term.isEmpty() ? QString() : u" "_qs) + arguments(entry.args.in(slovak));
            out += u".TP\n"_qs + term + u"\n"_qs + paragraphs(entry.text.in(slovak));
        }
    }
    out += heading(u"SEE ALSO"_qs, {u"See also"_qs, u"Pozri aj"_qs}, slovak);
    out += u"\\fBwine\\fR(1), \\fBqemu-img\\fR(1), \\fBqemu-storage-daemon\\fR(1)\n"_qs;
    return out;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4 || (args[0] != u"en"_qs && args[0] != u"sk"_qs)) {
        std::fputs("usage: morvanta-manpage en|sk VERSION DATE OUTPUT\n", stderr);
        return 2;
    }
    QSaveFile file(args[3]);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "morvanta-manpage: %s\n", qPrintable(file.errorString()));
        return 1;
    }
    file.write(page(args[0] == u"sk"_qs, args[1], args[2]).toUtf8());
    if (!file.commit()) {
        std::fprintf(stderr, "morvanta-manpage: %s\n", qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
