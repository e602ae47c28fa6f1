// libFuzzer target: arbitrary text as a current directory and a DOS path,
// against a small drive c:. Checks that no path leaves its drive and that a
// resolved path on c: maps back to a DOS path resolving to the same place.
// Input: "<chdir text>\n<path text>" (UTF-8); without a newline, only a path.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dos/dosfs.h"

namespace {

QTemporaryDir* tmp = nullptr;
QString driveC;

void fail(const char* what, const QString& a, const QString& b)
{
    std::fprintf(stderr, "%s\n  %s\n  %s\n", what, qPrintable(a), qPrintable(b));
    std::abort();
}

bool inside(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tmp = new QTemporaryDir;
    const QString base = QFileInfo(tmp->path()).canonicalFilePath();
    driveC = base + QStringLiteral("/drive_c");
    for (const char* dir : {"Windows/System", "Windows/SYSTEM32", "Program Files/Plus!", "windows.old", "Ab/aB/AB"})
        QDir().mkpath(driveC + QLatin1Char('/') + QLatin1String(dir));
    for (const char* file : {"logo.sys", "Windows/LOGOW.SYS", "Windows/logos.sys", "Windows/Logos.SYS"}) {
        QFile f(driveC + QLatin1Char('/') + QLatin1String(file));
        f.open(QIODevice::WriteOnly);
    }
    QFile::link(driveC + QStringLiteral("/Windows"), driveC + QStringLiteral("/win"));
    QFile::link(QStringLiteral("/etc"), driveC + QStringLiteral("/etc-link"));
    QDir().mkpath(base + QStringLiteral("/dosdevices"));
    QFile::link(QStringLiteral("../drive_c"), base + QStringLiteral("/dosdevices/c:"));
    QFile::link(base + QStringLiteral("/nowhere"), base + QStringLiteral("/dosdevices/d:"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    const QString cd = newline < 0 ? QString() : text.left(newline);
    const QString path = newline < 0 ? text : text.mid(newline + 1);

    DosFileServices fs(QFileInfo(driveC).absolutePath());
    (void)fs.chdir(QStringLiteral("c:\\"));
    const QString before = fs.currentDirectory();
    if (!cd.isEmpty()) {
        const Err e = fs.chdir(cd);
        if (e.failed() && fs.currentDirectory() != before)
            fail("failed chdir moved", cd, fs.currentDirectory());
        const Result<QString> here = fs.resolve(fs.currentDirectory());
        if (!here.ok() || !QFileInfo(here.value).isDir())
            fail("current directory does not resolve to a folder", cd, fs.currentDirectory());
    }

    const Result<QString> r = fs.resolve(path);
    if (!r.ok()) {
        const int n = r.err.number;
        if (n != 68 && n != 71 && n != 76)
            fail("unexpected error", path, QString::number(n));
        return 0;
    }
    const QString letter = path.size() >= 2 && path.at(1) == QLatin1Char(':') ? path.left(1).toLower()
                                                                              : fs.currentDrive().left(1);
    const DosDrive* d = fs.drive(letter.at(0));
    if (!d || !inside(r.value, d->root))
        fail("escaped its drive", path, r.value);
    if (r.value.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        fail("'..' left in a host path", path, r.value);

    if (d->letter == QLatin1Char('c')) {
        const QString back = fs.dosPathOf(r.value);
        const Result<QString> again = fs.resolve(back);
        if (!again.ok() || again.value != r.value)
            fail("no round trip", r.value, back);
        if (QFileInfo(r.value).isDir())
            (void)fs.list(back);
    }
    return 0;
}
