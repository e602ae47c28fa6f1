/*
 * Runs the mtools programs on a FAT volume inside an image file, named to them as PATH@@OFFSET.
 * Each run builds its child from an environment made once, finds the tool beside the mtools
 * program, reads output as it comes under one time limit and an optional size cap, and keeps
 * stdout and stderr in a ToolRun. Names are escaped before they reach a tool, and errorOf turns a
 * failed run's stderr into a numbered error, with lastLine giving the reason text.
 */
#include "dos/mtools.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment env;
    // Only the search path comes from outside; the rest is fixed here, so
    // neither ~/.mtoolsrc nor a setting of the user's changes what a tool does.
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    env.insert(QStringLiteral("MTOOLSRC"), QStringLiteral("/dev/null"));
    // Long names come back as "_" for anything accented outside a UTF-8 locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    env.insert(QStringLiteral("MTOOLS_LOWER_CASE"), QStringLiteral("0"));
    env.insert(QStringLiteral("MTOOLS_NO_VFAT"), QStringLiteral("0"));
    env.insert(QStringLiteral("MTOOLS_FAT_COMPATIBILITY"), QStringLiteral("0"));
    env.insert(QStringLiteral("MTOOLS_NAME_NUMERIC_TAIL"), QStringLiteral("1"));
    env.insert(QStringLiteral("MTOOLS_DOTTED_DIR"), QStringLiteral("0"));
    env.insert(QStringLiteral("MTOOLS_TWENTY_FOUR_HOUR_CLOCK"), QStringLiteral("1"));
    env.insert(QStringLiteral("MTOOLS_LOCK_TIMEOUT"), QStringLiteral("0"));
    return env;
}

}  // namespace

// The three stops come first because stderr may then be empty or cut short. An empty stderr splits
// into one empty line, so the result is "", which errorOf replaces with "mtools failed".
QString ToolRun::lastLine() const
{
    if (!started)
        return QStringLiteral("mtools is not installed");
    if (timedOut)
        return QStringLiteral("mtools did not finish in time");
    if (tooBig)
        return QStringLiteral("File too large");
    const QList<QByteArray> lines = err.trimmed().split('\n');
    return QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last().trimmed());
}

// An offset of 32256 on "disk.img" gives "disk.img@@32256".
Mtools::Mtools(const QString& dataPath, qint64 offset)
    : image_(dataPath + QStringLiteral("@@") + QString::number(offset))
{
}

QString Mtools::program(const QString& tool)
{
    // Worked out once per process: "/usr/bin/mtools" gives "/usr/bin/", so "mdir" runs as
    // "/usr/bin/mdir". When no mtools is found, the bare tool name is started as it is.
    static const QString dir = [] {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("mtools"));
        return found.isEmpty() ? QString() : found.left(found.lastIndexOf(QLatin1Char('/')) + 1);
    }();
    return dir.isEmpty() ? tool : dir + tool;
}

namespace {

// A backslash goes before each *, ?, [, ] and \, so "A*B" becomes "A\*B".
QString escaped(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char(']')
            || c == QLatin1Char('\\'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

}  // namespace

QString Mtools::path(const QStringList& names)
{
    QStringList parts;
    parts.reserve(names.size());
    for (const QString& n : names)
        parts.append(escaped(n));
    // No names gives "::/", the volume's root.
    return QStringLiteral("::/") + parts.join(QLatin1Char('/'));
}

QString Mtools::target(const QStringList& names)
{
    if (names.isEmpty())
        return path(names);
    const QString dir = path(names.mid(0, names.size() - 1));
    // The last name is not escaped. For {"WINDOWS", "NEW.TXT"} this gives "::/WINDOWS/NEW.TXT",
    // and for a single name the directory is "::/", so no second slash is added.
    return dir.endsWith(QLatin1Char('/')) ? dir + names.last() : dir + QLatin1Char('/') + names.last();
}

ToolRun Mtools::run(const QString& tool, const QStringList& args, const QByteArray& input, qint64 maxOut) const
{
    static const QProcessEnvironment env = toolEnvironment();
    QProcess p;
    p.setProgram(program(tool));
    p.setArguments(QStringList{QStringLiteral("-i"), image_} + args);
    p.setProcessEnvironment(env);
    // A session of its own has no controlling terminal, so mtools' questions on
    // /dev/tty cannot be asked and it never waits for an answer.
    p.setChildProcessModifier([] { ::setsid(); });
    // Without input, a tool that reads stdin gets end of file at once instead of waiting.
    if (input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());

    ToolRun r;
    p.start();
    // Here r.started stays false, so lastLine says mtools is not installed and errorOf gives
    // DiskNotReady.
    if (!p.waitForStarted(TimeLimitMs))
        return r;
    r.started = true;
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    // Read as it comes, so a limit on what may come back holds before it is in memory.
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning) {
        // The budget left is worked out again on each pass, so every wait together stays within
        // TimeLimitMs, however the output arrives.
        const qint64 left = TimeLimitMs - clock.elapsed();
        if (left <= 0) {
            r.timedOut = true;
            p.kill();
            // After kill, the wait collects the stopped process before r is returned.
            p.waitForFinished(-1);
            return r;
        }
        p.waitForReadyRead(int(left));
        r.out += p.readAllStandardOutput();
        // The size is checked after each chunk, so out may pass maxOut by up to one read before
        // the tool is stopped.
        if (maxOut >= 0 && r.out.size() > maxOut) {
            r.tooBig = true;
            p.kill();
            p.waitForFinished(-1);
            return r;
        }
    }
    r.out += p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // A crash counts as exit code -1, so ok() is false.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The checks run in order, so the first match picks the number. All of stderr is searched, not
// only its last line, and "Disk full" wins over "not found" when both appear.
Err Mtools::errorOf(const ToolRun& run, int notFound)
{
    const QString line = run.lastLine();
    if (!run.started)
        return Err::of(errnum::DiskNotReady, line);
    if (run.timedOut || run.tooBig)
        return Err::of(errnum::PathFileAccess, line);
    const QString all = QString::fromUtf8(run.err);
    if (all.contains(QLatin1String("Disk full")) || all.contains(QLatin1String("No space left"))
        || all.contains(QLatin1String("No free cluster")))
        return Err::of(errnum::DiskFull, QStringLiteral("Disk full"));
    if (all.contains(QLatin1String("Cannot initialize")))
        return Err::of(errnum::DiskNotReady, all.trimmed().split(QLatin1Char('\n')).first().trimmed());
    if (all.contains(QLatin1String("not found")) || all.contains(QLatin1String("no match")))
        return Err::of(notFound, line);
    if (all.contains(QLatin1String("Permission denied")) || all.contains(QLatin1String("Read-only")))
        return Err::of(errnum::PermissionDenied, line);
    return Err::of(errnum::PathFileAccess, line.isEmpty() ? QStringLiteral("mtools failed") : line);
}
