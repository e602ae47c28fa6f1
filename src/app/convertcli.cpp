#include "app/convertcli.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

#include "core/state.h"
#include "dos/dosfs.h"
#include "picture/makeready.h"
#include "picture/picture.h"
#include "picture/readiness.h"
#include "core/readinesswords.h"

namespace {

void print(FILE* to, const QString& line) { std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), to); }

// The state the shared wordings read their language from.
SharedState localeState()
{
    SharedState state;
    state.lang = localeLanguage();
    return state;
}

// Slovak counts: 1 pohyblivá farba, 2-4 pohyblivé farby, 5 and more pohyblivých farieb.
QString movingColours(const SharedState& s, int n)
{
    if (englishInForce(s))
        return n == 1 ? u"1 moving colour"_qs : u"%1 moving colours"_qs.arg(n);
    if (n == 1)
        return u"1 pohyblivá farba"_qs;
    return (n >= 2 && n <= 4 ? u"%1 pohyblivé farby"_qs : u"%1 pohyblivých farieb"_qs).arg(n);
}

// Why a file could not be read: "no such file" and the like.
QString unreadable(const SharedState& s, const Err& err)
{
    if (err.number == errnum::FileNotFound || err.number == errnum::PathNotFound)
        return byLanguage(s, u"no such file"_qs, u"taký súbor neexistuje"_qs);
    const QString reason = reasonText(s, err);
    return reason.isEmpty() ? errorName(s, err.number) : errorName(s, err.number) + u": "_qs + reason;
}

// What --check says of one file, and whether it is ready.
std::pair<QString, bool> checkOne(const SharedState& s, const QString& path)
{
    const Result<QByteArray> bytes = DosFileServices::readHostFile(path);
    if (!bytes.ok())
        return {unreadable(s, bytes.err), false};
    return checkBytes(s, bytes.value);
}

int usage(const SharedState& s, const QString& english, const QString& slovak)
{
    print(stderr, u"morvanta: "_qs + byLanguage(s, english, slovak)
                      + byLanguage(s, u" (see morvanta --help)"_qs, u" (pozri morvanta --help)"_qs));
    return 2;
}

int fail(const QString& line)
{
    print(stderr, u"morvanta: "_qs + line);
    return 1;
}

// Writes DEST whole or not at all, and says why not.
Err writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return Err::of(errnum::PathNotFound, QString());
    if (!folder.isDir())
        return Err::of(errnum::PathNotFound, QString());
    if (info.isDir())
        return Err::of(errnum::PathFileAccess, QString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Err::of(errnum::PermissionDenied, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Err::of(errnum::PathFileAccess, file.errorString());
    return Err::ok();
}

}  // namespace

std::pair<QString, bool> checkBytes(const SharedState& s, const QByteArray& bytes)
{
    const logo::Readiness r = logo::readiness(bytes);
    if (r.bitmap) {
        if (!r.ready())
            return {readinessWords(s, r, false), false};
        // The header is right; the pixels must be there too.
        const Err broken = requireBitmap(bytes);
        if (broken.failed())
            return {byLanguage(s, u"a damaged bitmap: %1"_qs, u"poškodená bitmapa: %1"_qs).arg(reasonText(s, broken)), false};
        const QString ready = byLanguage(s, u"ready"_qs, u"pripravené"_qs);
        if (!r.animated())
            return {ready, true};
        return {ready + u", "_qs + movingColours(s, logo::PaletteEntries - r.firstAnimated), true};
    }
    const QByteArray format = logo::pictureFormat(bytes);
    if (!format.isEmpty())
        return {byLanguage(s, u"%1 picture: Windows 95 takes only bitmaps."_qs,
                           u"Obrázok %1: Windows 95 berie len bitmapy."_qs)
                    .arg(logo::formatName(format)),
                false};
    return {byLanguage(s, u"not a picture"_qs, u"nie je to obrázok"_qs), false};
}

MakeLogoOptions::Read MakeLogoOptions::read(const QStringList& arguments, qsizetype& i)
{
    const QString& a = arguments[i];
    if (a == u"--fit"_qs || a == u"--fill"_qs || a == u"--stretch"_qs) {
        const logo::Fit fit = a == u"--fit"_qs    ? logo::Fit::Fit
                              : a == u"--fill"_qs ? logo::Fit::Fill
                                                  : logo::Fit::Stretch;
        if (fitGiven && fit != options.fit) {
            wrong = u"choose one of --fit, --fill and --stretch"_qs;
            wrongSlovak = u"vyber len jedno z --fit, --fill a --stretch"_qs;
            return Read::Wrong;
        }
        fitGiven = true;
        options.fit = fit;
    } else if (a == u"--background"_qs) {
        if (i + 1 >= arguments.size()) {
            wrong = u"--background needs a colour (#000000, black)"_qs;
            wrongSlovak = u"--background potrebuje farbu (#000000, black)"_qs;
            return Read::Wrong;
        }
        const QColor colour(arguments[++i]);
        if (!colour.isValid()) {
            wrong = u"unknown colour \"%1\" (#rrggbb or a name such as black)"_qs.arg(arguments[i]);
            wrongSlovak = u"neznáma farba „%1“ (#rrggbb alebo názov ako black)"_qs.arg(arguments[i]);
            return Read::Wrong;
        }
        options.background = colour.rgb();
    } else if (a == u"--no-dither"_qs) {
        options.dither = false;
    } else if (a == u"--moving-bar"_qs) {
        options.movingBar = true;
    } else {
        return Read::NotMine;
    }
    given.append(a);
    return Read::Taken;
}

QString cannotMakeReady(const SharedState& s, const QString& source, const QByteArray& bytes, const Err& err)
{
    if (err.why == Why::PictureTooBig)
        return byLanguage(s, u"\"%1\" is too big to decode (%2 × %3)"_qs,
                          u"„%1“ je príliš veľký na dekódovanie (%2 × %3)"_qs)
            .arg(source, err.details.value(0), err.details.value(1));
    if (logo::pictureFormat(bytes).isEmpty())
        return byLanguage(s, u"\"%1\" is not a picture"_qs, u"„%1“ nie je obrázok"_qs).arg(source);
    return byLanguage(s, u"cannot decode \"%1\": %2"_qs, u"„%1“ sa nedá dekódovať: %2"_qs).arg(source, reasonText(s, err));
}

std::optional<int> runConvertMode(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    const QString mode = arguments.first();
    if (mode != u"--check"_qs && mode != u"--make-logo"_qs)
        return std::nullopt;
    QuietDecoding::alsoStandardError();  // one thread decodes here
    // Image plugins are found through the application; no window kit is needed.
    int argc = 1;
    char name[] = "morvanta";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    return mode == u"--check"_qs ? checkMode(arguments.mid(1)) : makeLogoMode(arguments.mid(1));
}

int checkMode(const QStringList& files)
{
    const SharedState s = localeState();
    QStringList paths = files;
    if (!paths.isEmpty() && paths.first() == u"--"_qs)
        paths.removeFirst();
    if (paths.isEmpty())
        return usage(s, u"--check needs at least one file"_qs, u"--check potrebuje aspoň jeden súbor"_qs);
    bool allReady = true;
    for (const QString& path : paths) {
        const auto [words, ready] = checkOne(s, path);
        print(stdout, path + u": "_qs + words);
        allReady = allReady && ready;
    }
    return allReady ? 0 : 1;
}

int makeLogoMode(const QStringList& arguments)
{
    const SharedState s = localeState();
    MakeLogoOptions made;
    QStringList paths;
    bool optionsEnd = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (optionsEnd || !a.startsWith(u"--"_qs)) {
            paths.append(a);
            continue;
        }
        if (a == u"--"_qs) {
            optionsEnd = true;
            continue;
        }
        const MakeLogoOptions::Read read = made.read(arguments, i);
        if (read == MakeLogoOptions::Read::Wrong)
            return usage(s, made.wrong, made.wrongSlovak);
        if (read == MakeLogoOptions::Read::NotMine)
            return usage(s, u"unknown option \"%1\""_qs.arg(a), u"neznáma voľba „%1“"_qs.arg(a));
    }
    if (paths.size() != 2)
        return usage(s, u"--make-logo needs a SOURCE and a DEST"_qs, u"--make-logo potrebuje ZDROJ a CIEĽ"_qs);
    const QString& source = paths[0];
    const QString& dest = paths[1];

    const Result<QByteArray> bytes = DosFileServices::readHostFile(source);
    if (!bytes.ok())
        return fail(byLanguage(s, u"cannot read \"%1\": %2"_qs, u"„%1“ sa nedá prečítať: %2"_qs)
                        .arg(source, unreadable(s, bytes.err)));
    const Result<QByteArray> ready = logo::makeReady(bytes.value, made.options);
    if (!ready.ok())
        return fail(cannotMakeReady(s, source, bytes.value, ready.err));
    const Err written = writeAtomically(dest, ready.value);
    if (written.failed()) {
        const QString folder = QFileInfo(dest).absolutePath();
        QString why;
        if (written.number == errnum::PathNotFound)
            why = byLanguage(s, u"the folder %1 does not exist"_qs, u"priečinok %1 neexistuje"_qs).arg(folder);
        else if (written.number == errnum::PathFileAccess && written.reason.isEmpty())
            why = byLanguage(s, u"it is a folder"_qs, u"je to priečinok"_qs);
        else
            why = byLanguage(s, u"the folder %1 cannot be written to (%2)"_qs,
                             u"do priečinka %1 sa nedá zapisovať (%2)"_qs)
                      .arg(folder, reasonText(s, written));
        return fail(byLanguage(s, u"cannot write \"%1\": %2"_qs, u"„%1“ sa nedá zapísať: %2"_qs).arg(dest, why));
    }
    return 0;
}
