/*
 * Turns the program's arguments into one CommandLine. Options are read until a lone "--", and the
 * first help, version or unknown option decides the result at once; every other argument is
 * collected as a path. At most one path is accepted. A folder becomes drive C, with a warning when
 * it lacks the DOS system files, and a file is accepted only when its content looks like a disk
 * image. Anything else is refused with one line in English and one in Slovak, and the help and
 * version texts are fixed strings.
 */
#include "ui/commandline.h"

#include <QFileInfo>

#include "dos/diskimage.h"
#include "dos/winsearch.h"

namespace {

// Builds a refusal that carries the same reason in both languages; every other field keeps its
// default, so driveC stays empty.
CommandLine refuse(const QString& english, const QString& slovak)
{
    CommandLine c;
    c.action = CommandLine::Action::Refuse;
    c.refusal = english;
    c.refusalSlovak = slovak;
    return c;
}

}  // namespace

CommandLine readCommandLine(const QStringList& arguments)
{
    QStringList paths;
    // Cleared by "--". After it every argument counts as a path, even "--help" or one that starts
    // with '-'.
    bool options = true;
    for (const QString& a : arguments) {
        if (options && a == u"--"_qs) {
            options = false;
        } else if (options && (a == u"--help"_qs || a == u"-h"_qs)) {
            // Returns as soon as it is met, so later arguments, even unusable ones, are never
            // looked at.
            return {CommandLine::Action::Help, {}, {}, {}, {}};
        } else if (options && a == u"--version"_qs) {
            return {CommandLine::Action::Version, {}, {}, {}, {}};
        } else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return refuse(u"unknown option \"%1\" (see morvanta --help)"_qs.arg(a),
                          u"neznáma voľba „%1“ (pozri morvanta --help)"_qs.arg(a));
        } else {
            paths.append(a);
        }
    }
    // Counted only after every argument is read, so two paths are refused even when both exist.
    // The Slovak line has one wording for 2 to 4 paths and another for 5 or more.
    if (paths.size() > 1)
        return refuse(u"one folder or disk image at most, but %1 were given (see morvanta --help)"_qs.arg(paths.size()),
                      (paths.size() < 5 ? u"najviac jeden priečinok alebo obraz disku, no zadané boli %1 (pozri morvanta --help)"_qs
                                        : u"najviac jeden priečinok alebo obraz disku, no zadaných bolo %1 (pozri morvanta --help)"_qs)
                          .arg(paths.size()));
    // No path gives a default CommandLine: action Run with an empty driveC.
    if (paths.isEmpty()) return {};

    const QString path = paths.first();
    const QFileInfo info(path);
    CommandLine c;
    c.driveC = path;
    // An empty argument, which is possible after "--", is never taken as a folder or an image; it
    // ends in the not-found refusal below.
    if (!path.isEmpty() && info.isDir()) {
        // A folder is accepted either way; missing IO.SYS and MSDOS.SYS only adds a warning line.
        if (!hasDosSystemFiles(path))
            c.warning = u"warning: \"%1\" holds neither IO.SYS nor MSDOS.SYS at its root, so it may be no "
                        "Windows 95 disk; it is drive C: all the same"_qs.arg(path);
        return c;
    }
    // A file counts only by its content, so an existing file that is not an image goes on to the
    // last refusal.
    if (!path.isEmpty() && looksLikeDiskImage(path)) return c;
    // Existence is tested only after the folder and image cases, so this branch is reached for a
    // path that is empty or absent.
    if (path.isEmpty() || !info.exists())
        return refuse(u"cannot use \"%1\" for drive C (no such folder or file)"_qs.arg(path),
                      u"„%1“ sa nedá použiť ako jednotka C (taký priečinok ani súbor neexistuje)"_qs.arg(path));
    return refuse(u"cannot use \"%1\" for drive C (neither a folder nor a disk image)"_qs.arg(path),
                  u"„%1“ sa nedá použiť ako jednotka C (nie je to priečinok ani obraz disku)"_qs.arg(path));
}

QString helpText()
{
    return u"Usage: morvanta [FOLDER | IMAGE]\n"
           "       morvanta --check FILE...\n"
           "       morvanta --make-logo SOURCE DEST [--fit|--fill|--stretch] [--background COLOUR]\n"
           "                            [--no-dither] [--moving-bar]\n"
           "       morvanta --help | --version\n"
           "Replaces or removes the start-up and shut-down logos of Windows 95.\n"
           "\n"
           "  FOLDER     a mounted Windows 95 disk (a card, a partition): drive C: for this run\n"
           "  IMAGE      a virtual machine's disk image: drive C: for this run\n"
           "  --check FILE...\n"
           "             say of each file whether Windows 95 shows it as a logo, or why not;\n"
           "             exit status 0 when all are ready, 1 otherwise\n"
           "  --make-logo SOURCE DEST\n"
           "             make any picture (BMP, PNG, JPEG, GIF, WebP, TIFF) a ready logo in DEST:\n"
           "             320 x 400, 256 colours, scaled for the 4:3 boot screen. --fit shows the\n"
           "             whole picture on the --background colour (black), --fill crops it,\n"
           "             --stretch squeezes it; --no-dither gives flat colours; --moving-bar\n"
           "             adds a colour bar that turns as the start-up logo's does. Exit status\n"
           "             0 when written, 1 when it cannot be (the reason on standard error)\n"
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n"
           "\n"
           "The drive letters come from $WINEPREFIX/dosdevices (~/.wine/dosdevices when\n"
           "WINEPREFIX is not set): each entry c:, d: and so on links to a folder or a disk\n"
           "image; Z: is / unless an entry names it. The argument takes the place of c: for\n"
           "this run. With no argument and no c: entry, C: is the one Windows 95 disk that is\n"
           "mounted, if exactly one is.\n"
           "\n"
           "Morvanta starts in the current folder, so start it where your pictures are.\n"
           "Exit status: 0 when done, 1 without a display, 2 for an argument it cannot use.\n"
           "--check and --make-logo need no display and speak the locale's language\n"
           "(LC_ALL, LC_MESSAGES or LANG: Slovak for sk, else English).\n"_qs;
}

// MORVANTA_VERSION is joined to the neighbouring literals by string-literal concatenation, so it
// must be defined as a string literal.
QString versionText()
{
    return u"Morvanta " MORVANTA_VERSION "\n"_qs;
}
