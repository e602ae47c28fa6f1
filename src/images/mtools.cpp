#include "images/mtools.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>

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

namespace {

// A name mtools takes as it is: no "@@", nothing its shell expansion or its
// drive syntax would read.
bool plainName(const QString& path)
{
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'/'
                           || u == u'.' || u == u'_' || u == u'-' || u == u'+' || u == u',';
        if (!plain)
            return false;
    }
    return !path.isEmpty();
}

// A folder of our own (0700) holding a link with a plain name to `target`.
std::shared_ptr<QTemporaryDir> privateLink(const QString& target, int& error)
{
    QStringList bases;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        bases.append(runtime);
    bases << QDir::tempPath() << QStringLiteral("/tmp");
    error = ENOENT;
    for (const QString& base : std::as_const(bases)) {
        auto dir = std::make_shared<QTemporaryDir>(base + QStringLiteral("/morvanta-XXXXXX"));
        if (!dir->isValid() || !plainName(dir->path()))
            continue;
        if (::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(dir->filePath(QStringLiteral("disk"))).constData())
            == 0)
            return dir;
        error = errno;
    }
    return nullptr;
}

}  // namespace

Mtools::Mtools(const QString& dataPath, qint64 offset)
    : name_(QFileInfo(dataPath).fileName())
{
    const QString path = QFileInfo(dataPath).absoluteFilePath();
    QString given = path;
    if (!plainName(path)) {
        private_ = privateLink(path, linkError_);
        given = private_ ? private_->filePath(QStringLiteral("disk")) : QString();
    }
    if (!given.isEmpty())
        image_ = given + QStringLiteral("@@") + QString::number(offset);
}

QString Mtools::program(const QString& tool)
{
    static const QString dir = [] {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("mtools"));
        return found.isEmpty() ? QString() : found.left(found.lastIndexOf(QLatin1Char('/')) + 1);
    }();
    return dir.isEmpty() ? tool : dir + tool;
}

namespace {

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
    return QStringLiteral("::/") + parts.join(QLatin1Char('/'));
}

QString Mtools::target(const QStringList& names)
{
    if (names.isEmpty())
        return path(names);
    const QString dir = path(names.mid(0, names.size() - 1));
    return dir.endsWith(QLatin1Char('/')) ? dir + names.last() : dir + QLatin1Char('/') + names.last();
}

namespace {

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// While a tool runs longer than a moment: a busy cursor over the windows, if
// there are any, and the windows repainted now and then, but no click or key
// let in, so the handlers keep running one after the other as they always did.
// A quick call (nearly all of them) does neither.
class Waiting {
public:
    explicit Waiting(const QElapsedTimer& clock)
        : clock_(clock)
    {
    }
    ~Waiting()
    {
        if (cursor_)
            QGuiApplication::restoreOverrideCursor();
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    void tick()
    {
        if (clock_.elapsed() < next_ || !onMainThread())
            return;
        next_ = clock_.elapsed() + PaintEveryMs;
        if (!cursor_ && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            cursor_ = true;
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    static constexpr qint64 PaintEveryMs = 40;
    const QElapsedTimer& clock_;
    qint64 next_ = PaintEveryMs;
    bool cursor_ = false;
};

}  // namespace

ToolRun Mtools::run(const QString& tool, const QStringList& args, const QByteArray& input, qint64 maxOut) const
{
    static const QProcessEnvironment env = toolEnvironment();
    ToolRun r;
    r.image = name_;
    if (image_.isEmpty()) {
        r.noSafePath = true;
        r.linkError = linkError_;
        return r;
    }
    QProcess p;
    p.setProgram(program(tool));
    p.setArguments(QStringList{QStringLiteral("-i"), image_} + args);
    // The code page of the disk's own Windows, so that an accented 8.3 name
    // lists, reads and is looked up as the writer decodes it (mtools takes its
    // global default_codepage from the environment too).
    QProcessEnvironment withPage = env;
    withPage.insert(QStringLiteral("DEFAULT_CODEPAGE"), QString::number(codePage_));
    p.setProcessEnvironment(withPage);
    // A session of its own has no controlling terminal, so mtools' questions on
    // /dev/tty cannot be asked and it never waits for an answer.
    p.setChildProcessModifier([] { ::setsid(); });
    if (input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());

    QElapsedTimer clock;
    clock.start();
    Waiting waiting(clock);
    p.start();
    if (!p.waitForStarted(TimeLimitMs))
        return r;
    r.started = true;
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    const auto stop = [&] {
        p.kill();  // SIGKILL ends a stopped process too
        p.waitForFinished(-1);
        return r;
    };
    // Read as it comes, so a limit on what may come back holds before it is in memory.
    while (p.state() != QProcess::NotRunning) {
        const qint64 moved = r.out.size() + (input.size() - p.bytesToWrite());
        r.allowedMs = TimeLimitMs + moved * 1000 / BytesPerSecond;
        const qint64 left = r.allowedMs - clock.elapsed();
        if (left <= 0) {
            r.timedOut = true;
            return stop();
        }
        // Short waits, so the windows can be painted in between.
        p.waitForReadyRead(int(qMin<qint64>(left, 20)));
        r.out += p.readAllStandardOutput();
        if (maxOut >= 0 && r.out.size() > maxOut) {
            r.tooBig = true;
            return stop();
        }
        waiting.tick();
    }
    r.out += p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

namespace {

bool saysAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

}  // namespace

Err Mtools::errorOf(const ToolRun& run, errnum::ErrNum notFound)
{
    if (run.noSafePath)
        return Err::because(errnum::DiskNotReady, Why::ImageUnreadable,
                            {run.image, run.image, systemReason(run.linkError)}, systemReason(run.linkError));
    if (!run.started)
        return Err::because(errnum::DiskNotReady, Why::MtoolsMissing, {}, QStringLiteral("mtools is not installed"));
    if (run.timedOut)
        return Err::because(errnum::PathFileAccess, Why::MtoolsTimedOut,
                            {QString::number((run.allowedMs + 999) / 1000)},
                            QStringLiteral("mtools did not finish in time"));
    if (run.tooBig)
        return Err::of(errnum::PathFileAccess, systemReason(EFBIG));
    // Where a Why is set, the reason is a plain English fallback of ours for
    // code that passes only the reason on; mtools' own lines go nowhere.
    const QString all = QString::fromUtf8(run.err);
    // The image itself cannot be opened: "Can't open FILE: REASON", "init: open: REASON".
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Can't open ")) || line.startsWith(QLatin1String("init: open: "))) {
            const QString words = line.mid(line.lastIndexOf(QLatin1String(": ")) + 2).trimmed();
            return Err::because(errnum::DiskNotReady, Why::ImageUnreadable, {run.image, run.image, words}, words);
        }
    }
    if (saysAny(all, {"Disk full", "No free cluster", "No space left", "No directory slots"}))
        return Err::of(errnum::DiskFull, systemReason(ENOSPC));
    // What mtools says of a FAT that does not hold together.
    const bool damaged = saysAny(all, {"loop detected", "Bad FAT entry", "FAT error", "Fat problem",
                                       "Error reading fat", "Bad media type", "non DOS media", "Unknown media",
                                       "Bad cluster", "Bad address", "Internal error", "Streamcache", "sector size",
                                       "Could not open root directory", "Too many clusters", "Bad slot", "fat_read"});
    const QString damage = QStringLiteral("The FAT file system is damaged");
    if (all.contains(QLatin1String("Cannot initialize")))
        return Err::because(errnum::DiskNotReady, Why::FatDamaged, {}, damage);
    if (damaged)
        return Err::because(errnum::PathFileAccess, Why::FatDamaged, {}, damage);
    if (saysAny(all, {"not found", "no match"}))
        return Err::of(notFound, systemReason(ENOENT));
    if (all.contains(QLatin1String("Permission denied")))
        return Err::of(errnum::PermissionDenied, systemReason(EACCES));
    if (all.contains(QLatin1String("Read-only")))
        return Err::of(errnum::PermissionDenied, systemReason(EROFS));
    return Err::because(errnum::PathFileAccess, Why::MtoolsFailed, {}, QStringLiteral("mtools failed"));
}
