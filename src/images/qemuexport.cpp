#include "images/qemuexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/diskuse.h"
#include "images/fatimage.h"
#include "host/mountinfo.h"
#include "images/imagechain.h"
#include "base/fd.h"

namespace {

QemuEngine& engineInForce()
{
    static QemuEngine engine;
    return engine;
}

QString findProgram(const QString& name)
{
    if (name.contains(QLatin1Char('/'))) {
        const QFileInfo info(name);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(name);
}

QStringList mountPoints()
{
    QStringList points;
    for (const MountEntry& m : readMountTable())
        points.append(m.mountPoint);
    return points;
}

bool isMounted(const QString& path) { return mountPoints().contains(path); }

// Detached at once even when dead ("Transport endpoint is not connected");
// a user needs fusermount3 for what root does with one call.
void unmountLazily(const QString& path)
{
    const QemuEngine& engine = QemuEngine::current();
    if (engine.root()) {
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
        return;
    }
    const QString fusermount = engine.fusermountProgram();
    if (fusermount.isEmpty())
        return;
    QProcess p;
    p.setProgram(fusermount);
    p.setArguments({QStringLiteral("-u"), QStringLiteral("-z"), path});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start();
    if (p.waitForStarted(10000) && !p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(-1);
    }
}

bool alive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

bool deadMount(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOTCONN;
}

// The daemon named in one of our pid files, if it still runs as such: a
// qemu-storage-daemon started on this pid file or mount point. The number
// alone may by now be another process's, even another daemon's.
qint64 daemonOf(const QString& pidFile, const QString& mount)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const qint64 pid = f.readAll().trimmed().toLongLong();
    if (pid <= 0)
        return 0;
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!QFileInfo(exe).fileName().startsWith(QLatin1String("qemu-storage-daemon")))
        return 0;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray mountName = QJsonDocument(QJsonObject{{QStringLiteral("mountpoint"), mount}})
                                     .toJson(QJsonDocument::Compact)
                                     .mid(1)
                                     .chopped(1);  // "mountpoint":"..." as in the export's options
    const QByteArray pidName = QFile::encodeName(pidFile);
    for (const QByteArray& arg : cmdline.readAll().split('\0'))
        if (arg == pidName || arg.contains(mountName))
            return pid;
    return 0;
}

QString jsonArg(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// QEMU says "qemu-storage-daemon: --blockdev {...}: Failed to get ..."; the last part is the news.
QString qemuWords(const QByteArray& stderrBytes)
{
    static const QRegularExpression prefix(QStringLiteral("^qemu-storage-daemon: (?:--[a-z-]+ \\{.*\\}: )?"));
    QString first = QString::fromUtf8(stderrBytes).trimmed().split(QLatin1Char('\n')).value(0).trimmed();
    first.remove(prefix);
    return first.isEmpty() ? QStringLiteral("qemu-storage-daemon stopped") : first;
}

// The chain as --blockdev options, the parent of each node before it: per
// image a file node and its format node (the top one "disk"), a parent named
// by `backing` and the last one's null, so QEMU opens no backing file by the
// image's own name; a qcow2's data file as a node of its own. JSON options: a
// file name is a string there, so no comma or '=' in it can add an option.
// Browsing is read-only and shared, so looking works beside a virtual machine
// that writes; a write opens the top writable and its parents read-only.
QStringList chainArguments(const QList<ChainNode>& chain, bool writable)
{
    QStringList args;
    QJsonValue below = QJsonValue::Null;
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        const ChainNode& node = chain[i];
        const bool top = i == 0;
        const auto access = [&](QJsonObject& o) {
            if (!writable || !top)
                o.insert(QStringLiteral("read-only"), true);
            if (!writable)
                o.insert(QStringLiteral("force-share"), true);
        };
        const QString n = QString::number(i);
        QJsonObject file{{QStringLiteral("driver"), QStringLiteral("file")},
                         {QStringLiteral("node-name"), QStringLiteral("file") + n},
                         {QStringLiteral("filename"), node.path}};
        access(file);
        args << QStringLiteral("--blockdev") << jsonArg(file);
        const QString name = top ? QStringLiteral("disk") : QStringLiteral("image") + n;
        QJsonObject format{{QStringLiteral("driver"), node.driver},
                           {QStringLiteral("node-name"), name},
                           {QStringLiteral("file"), QStringLiteral("file") + n}};
        if (node.driver == QLatin1String("qcow2") || node.driver == QLatin1String("qcow")
            || node.driver == QLatin1String("qed") || node.driver == QLatin1String("vmdk"))
            format.insert(QStringLiteral("backing"), below);
        if (!node.dataFile.isEmpty()) {
            QJsonObject data{{QStringLiteral("driver"), QStringLiteral("file")},
                             {QStringLiteral("node-name"), QStringLiteral("data") + n},
                             {QStringLiteral("filename"), node.dataFile}};
            access(data);
            args << QStringLiteral("--blockdev") << jsonArg(data);
            format.insert(QStringLiteral("data-file"), QStringLiteral("data") + n);
        }
        access(format);
        args << QStringLiteral("--blockdev") << jsonArg(format);
        below = name;
    }
    return args;
}

std::atomic<int> serial{0};

constexpr qsizetype KeptWords = 8192;  // of the daemon's standard error: its first lines

bool inMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Whether the thread this runs on is asked to end (a search on a worker as
// the window closes).
bool interruptionRequested()
{
    QThread* thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

thread_local int shortLivedScopes = 0;
std::once_flag leftoversCleared;

}  // namespace

// ---------------------------------------------------------------------------
// The engine's pieces

const QemuEngine& QemuEngine::current() { return engineInForce(); }

void QemuEngine::set(const QemuEngine& engine) { engineInForce() = engine; }

bool QemuEngine::root() const { return user == User::AsRun ? ::geteuid() == 0 : user == User::Root; }

QString QemuEngine::daemonProgram() const { return findProgram(daemon); }

QString QemuEngine::fusermountProgram() const { return findProgram(fusermount); }

QStringList QemuEngine::missing() const
{
    if (daemonProgram().isEmpty())
        return {QString::fromLatin1(DaemonPart), daemon, QString()};
    if (!UniqueFd(::open(QFile::encodeName(fuseDevice).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK)))
        return {QString::fromLatin1(FusePart), fuseDevice, systemReason(errno)};
    if (!root() && fusermountProgram().isEmpty())
        return {QString::fromLatin1(FusermountPart), fusermount, QString()};
    return {};
}

// ---------------------------------------------------------------------------
// One daemon

// The daemon's standard error, read by a thread of its own as it comes, in
// a window and on the command line alike: a pipe nobody reads holds 64 KiB,
// and a daemon blocked on a full one answers no FUSE request, so a write into
// its view (which runs no event loop) would hang. The first lines are kept
// for the words of a failure; the rest is dropped.
struct QemuExport::Drain {
    UniqueFd read;
    UniqueFd write;  // the child's end, closed here once it is started
    std::thread reader;
    std::atomic<bool> quit{false};
    std::mutex lock;
    QByteArray kept;

    bool open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = UniqueFd(fds[0]);
        write = UniqueFd(fds[1]);
        return true;
    }

    void start()
    {
        write.reset();
        reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                pollfd p{read.get(), POLLIN, 0};
                const int ready = ::poll(&p, 1, 100);
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready == 0) {
                    if (quit)
                        return;
                    continue;
                }
                const ssize_t n = ::read(read.get(), buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;  // the daemon is gone
                const std::lock_guard<std::mutex> hold(lock);
                if (kept.size() < KeptWords)
                    kept.append(buffer, qMin<qsizetype>(n, KeptWords - kept.size()));
            }
        });
    }

    // All it said, once it has ended (or, should something else still hold
    // the pipe, what came within a moment).
    QByteArray finish()
    {
        quit = true;
        if (reader.joinable())
            reader.join();
        const std::lock_guard<std::mutex> hold(lock);
        return kept;
    }

    ~Drain() { finish(); }
};

QemuExport::QemuExport()
    : stderr_(std::make_unique<Drain>())
{
}

QString QemuExport::privateFolder()
{
    // Canonical, as the kernel names mount points in /proc/self/mountinfo: a
    // trailing slash or a link in XDG_RUNTIME_DIR would hide our mounts from
    // the comparison, and a dead one would stay for good.
    const QString runtime = QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).canonicalFilePath();
    QString temp = QFileInfo(QDir::tempPath()).canonicalFilePath();
    if (temp.isEmpty())
        temp = QDir::tempPath();
    const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir()
                               ? runtime + QStringLiteral("/morvanta")
                               : temp + QStringLiteral("/morvanta-%1").arg(::geteuid());
    const QByteArray name = QFile::encodeName(folder);
    ::mkdir(name.constData(), 0700);
    struct stat st;
    // Not a link, ours, and no one else's to look into: the mounts are the user's disks.
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return {};
    return folder;
}

void QemuExport::clearLeftovers()
{
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return;
    static const QRegularExpression ours(QStringLiteral("^(\\d+)-\\d+\\.(raw|pid)$"));
    const QStringList mounted = mountPoints();
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    // Pid files first: a daemon still up is stopped before its mount goes.
    for (const QString& kind : {QStringLiteral("pid"), QStringLiteral("raw")}) {
        for (const QString& name : names) {
            const QRegularExpressionMatch m = ours.match(name);
            if (!m.hasMatch() || m.captured(2) != kind)
                continue;
            const qint64 owner = m.captured(1).toLongLong();
            const QString path = folder + QLatin1Char('/') + name;
            const QString mount = path.left(path.size() - 3) + QStringLiteral("raw");
            // Ours only from an earlier process with our number: this runs before our first view.
            if (owner != ::getpid() && alive(owner) && !deadMount(mount))
                continue;
            if (kind == QLatin1String("pid")) {
                if (const qint64 daemon = daemonOf(path, mount)) {
                    ::kill(pid_t(daemon), SIGTERM);
                    QElapsedTimer clock;
                    clock.start();
                    while (alive(daemon) && clock.elapsed() < 3000)
                        QThread::msleep(5);
                }
            } else if (mounted.contains(path) || isMounted(path)) {
                unmountLazily(path);
            }
            QFile::remove(path);
        }
    }
}

Result<std::unique_ptr<QemuExport>> QemuExport::start(const QString& imagePath, const QString& driver, bool writable,
                                                     const QStringList& allowedFolders)
{
    const QString name = QFileInfo(imagePath).fileName();
    const auto failed = [&](const QString& words) {
        return Result<std::unique_ptr<QemuExport>>{
            nullptr, Err::because(errnum::DiskNotReady, Why::ImageEngineFailed, {name, words}, words)};
    };
    // The death signal goes with the thread that started the child: a daemon
    // started from a worker would be stopped when that thread ends.
    if (!inMainThread() && shortLivedScopes == 0)
        return failed(QStringLiteral("qemu-storage-daemon must be started from the main thread"));
    const QString program = QemuEngine::current().daemonProgram();
    if (program.isEmpty())
        return failed(QStringLiteral("qemu-storage-daemon is not installed"));
    Result<QList<ChainNode>> chain =
        imageChain(imagePath, driver,
                   allowedFolders + imageRecords(QFileInfo(imagePath).canonicalFilePath()).machineFolders);
    if (!chain.ok())
        return {nullptr, chain.err};
    // A worker's look and the main thread may start their first views at once.
    std::call_once(leftoversCleared, clearLeftovers);
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return failed(QStringLiteral("no private folder for the mount point"));

    std::unique_ptr<QemuExport> e(new QemuExport);
    // The mount point must be a regular file; the view covers it while mounted.
    // A fresh one: whatever is there already may be someone's live view.
    for (int tries = 0;; ++tries) {
        const QString base = folder + QStringLiteral("/%1-%2").arg(::getpid()).arg(++serial);
        e->mount_ = base + QStringLiteral(".raw");
        e->pidFile_ = base + QStringLiteral(".pid");
        UniqueFd fd(::open(QFile::encodeName(e->mount_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd && !QFileInfo::exists(e->pidFile_))
            break;
        const int error = fd ? EEXIST : errno;
        if (fd) {
            fd.reset();
            QFile::remove(e->mount_);
        }
        if (error != EEXIST || tries > 100) {
            e->stopped_ = true;
            return failed(systemReason(error));
        }
    }

    const QStringList blockdevs = chainArguments(chain.value, writable);
    const QJsonObject exported{{QStringLiteral("type"), QStringLiteral("fuse")},
                               {QStringLiteral("id"), QStringLiteral("view")},
                               {QStringLiteral("node-name"), QStringLiteral("disk")},
                               {QStringLiteral("mountpoint"), e->mount_},
                               {QStringLiteral("writable"), writable},
                               {QStringLiteral("allow-other"), QStringLiteral("off")}};

    e->process_ = std::make_unique<QProcess>();
    QProcess& p = *e->process_;
    p.setProgram(program);
    p.setArguments(blockdevs
                   + QStringList{QStringLiteral("--export"), jsonArg(exported), QStringLiteral("--pidfile"), e->pidFile_});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!e->stderr_->open()) {
        const int error = errno;
        QFile::remove(e->mount_);
        e->stopped_ = true;
        return failed(systemReason(error));
    }
    const pid_t parent = ::getpid();
    const int errorPipe = e->stderr_->write.get();
    p.setChildProcessModifier([parent, errorPipe] {
        // After QProcess set up the standard files; dup2 clears close-on-exec.
        ::dup2(errorPipe, STDERR_FILENO);
        ::setsid();
        // SIGTERM lets it unmount; should we be gone already, it must not start at all.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    p.start();
    if (!p.waitForStarted(10000)) {
        QFile::remove(e->mount_);
        e->stopped_ = true;
        return failed(p.errorString());
    }
    e->stderr_->start();
    // The pid file is written once the export is mounted.
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(e->pidFile_)) {
        if (p.waitForFinished(2) || p.state() == QProcess::NotRunning) {
            const QByteArray said = e->stderr_->finish();
            e->stopped_ = true;
            if (isMounted(e->mount_))
                unmountLazily(e->mount_);
            QFile::remove(e->mount_);
            if (said.contains("Failed to get") && said.contains("lock"))
                return {nullptr, Err::because(errnum::PermissionDenied, Why::DiskInUse, {}, qemuWords(said))};
            if (p.exitStatus() == QProcess::CrashExit)  // a signal, not QEMU refusing the image
                return {nullptr, Err::because(errnum::DiskNotReady, Why::ImageEngineStopped, {name})};
            return failed(qemuWords(said));
        }
        if (clock.elapsed() > 30000) {
            (void)e->stop();
            return failed(QStringLiteral("qemu-storage-daemon did not start in time"));
        }
        // A look on a worker whose run is ending: no one waits for it any more.
        if (interruptionRequested()) {
            (void)e->stop();
            return failed(QStringLiteral("qemu-storage-daemon was stopped before it answered: Morvanta is ending"));
        }
    }
    return {std::move(e), Err::ok()};
}

QemuExport::ShortLived::ShortLived() { ++shortLivedScopes; }

QemuExport::ShortLived::~ShortLived() { --shortLivedScopes; }

qint64 QemuExport::pid() const { return process_ ? process_->processId() : 0; }

bool QemuExport::running() const
{
    // A killed daemon's mount is dead at once; its end reaches us a moment later.
    return !stopped_ && process_ && process_->state() == QProcess::Running && !process_->waitForFinished(0)
           && !deadMount(mount_);
}

Err QemuExport::stop()
{
    if (stopped_)
        return Err::ok();
    stopped_ = true;
    bool clean = true;
    QByteArray said;
    if (process_) {
        if (process_->state() != QProcess::NotRunning) {
            ::kill(pid_t(process_->processId()), SIGTERM);
            // A daemon that does not answer is killed: after a while, or at
            // once when the run is ending.
            QElapsedTimer waited;
            waited.start();
            while (!process_->waitForFinished(50) && process_->state() != QProcess::NotRunning) {
                if (waited.elapsed() > 15000 || (interruptionRequested() && waited.elapsed() > 250)) {
                    clean = false;
                    process_->kill();
                    process_->waitForFinished(-1);
                    break;
                }
            }
        }
        clean = clean && process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
    }
    said = stderr_->finish();
    if (isMounted(mount_))
        unmountLazily(mount_);
    QFile::remove(mount_);
    QFile::remove(pidFile_);
    if (clean)
        return Err::ok();
    const QString words = said.trimmed().isEmpty()
                              ? QStringLiteral("qemu-storage-daemon ended before the image was closed")
                              : qemuWords(said);
    return Err::because(errnum::PathFileAccess, Why::ImageEngineStopped, {QString()}, words);
}

QemuExport::~QemuExport() { (void)stop(); }

// ---------------------------------------------------------------------------
// The drive

QemuImage::QemuImage(const QString& imagePath, const DiskImage& image)
    : imagePath_(imagePath)
    , image_(image)
{
    idle_.setSingleShot(true);
    idle_.setInterval(QemuEngine::current().idleMs);
    idle_.callOnTimeout([this] { stopBrowsing(); });
}

QemuImage::~QemuImage() { stopBrowsing(); }

void QemuImage::stopBrowsing() const
{
    idle_.stop();
    fat_.reset();
    if (browsing_)
        (void)browsing_->stop();
    browsing_.reset();
}

Err QemuImage::browse() const
{
    const QByteArray now = fileStamp(imagePath_);
    // A view started before the image changed shows QEMU's cached idea of it.
    const bool up = browsing_ && browsingStamp_ == now && !now.isEmpty() && browsing_->running();
    if (!up) {
        stopBrowsing();
        Result<std::unique_ptr<QemuExport>> started = QemuExport::start(imagePath_, image_.qemuDriver, false);
        if (!started.ok())
            return started.err;
        browsing_ = std::move(started.value);
        browsingStamp_ = now;
        const DiskImage raw = probeDiskImage(browsing_->path());
        if (!raw.usable() || raw.format != ImageFormat::Raw) {
            stopBrowsing();
            return Err::because(errnum::DiskNotReady, Why::ImageNoFat, {QFileInfo(imagePath_).fileName()},
                                QStringLiteral("No FAT file system in %1").arg(imagePath_));
        }
        offset_ = raw.offset;
        fat_ = std::make_unique<FatImage>(browsing_->path(), raw);
    }
    idle_.start();
    return Err::ok();
}

Err QemuImage::open() { return browse(); }

Result<DosListing> QemuImage::list(const QStringList& dir, bool foldersOnly) const
{
    Result<DosListing> all = cache_.list(imagePath_, dir, [&]() -> Result<DosListing> {
        if (const Err err = browse(); err.failed())
            return {{}, err};
        return fat_->list(dir);
    });
    if (foldersOnly)
        all.value.files.clear();
    return all;
}

Result<QByteArray> QemuImage::readFile(const QStringList& names) const
{
    if (const Err err = browse(); err.failed())
        return {{}, err};
    return fat_->readFile(names);
}

Err QemuImage::replaceFile(const QStringList& names, const QByteArray& bytes)
{
    return write([&](FatImage& fat) { return fat.replaceFile(names, bytes); });
}

Err QemuImage::remove(const QStringList& names)
{
    return write([&](FatImage& fat) { return fat.remove(names); });
}

Err QemuImage::write(const std::function<Err(FatImage&)>& step)
{
    const QString name = QFileInfo(imagePath_).fileName();
    if (image_.qemuReadOnly) {
        const QString kind = image_.format == ImageFormat::Bochs ? QStringLiteral("Bochs")
                                                                 : QStringLiteral("streamOptimized VMDK");
        return Err::because(errnum::PermissionDenied, Why::ImageReadOnly, {name, kind});
    }
    // The machine runs from a child built on it: not a byte goes in.
    if (Err err = refuseUnderChild(imagePath_); err.failed())
        return err;
    // QEMU would only say that it was denied, after the browsing view is gone.
    if (Err err = checkWritable({imagePath_}); err.failed())
        return err;
    if (Err err = bochsLockOf(imagePath_); err.failed())
        return err;

    // Who else has it, before our own writer takes QEMU's locks. With our
    // browsing daemon gone the image is open nowhere of ours, so a lease tells
    // at once whether anyone has it. A lease could not last through the
    // writer's own open of the image, so it is dropped before the writer
    // starts; from then on the writer's QEMU locks keep a virtual machine off.
    stopBrowsing();
    cache_.clear();
    if (Err err = checkNotInUse(imagePath_); err.failed())
        return err;
    Result<std::unique_ptr<QemuExport>> started = QemuExport::start(imagePath_, image_.qemuDriver, true);
    if (!started.ok())
        return started.err;
    QemuExport& writer = *started.value;
    DiskImage raw = probeDiskImage(writer.path());
    raw.qemuView = true;
    Err err;
    if (!writer.running()) {
        err = Err::because(errnum::PathFileAccess, Why::ImageEngineStopped, {name});
    } else if (!raw.usable() || raw.format != ImageFormat::Raw || (offset_ >= 0 && raw.offset != offset_)) {
        err = Err::because(errnum::DiskNotReady, Why::ImageNoFat, {name});
    } else {
        // The raw view is its own file for the writer: its locks and syncs go
        // to the view, and QEMU's flush takes them into the image.
        FatImage fat(writer.path(), raw);
        err = step(fat);
    }
    const bool wasRunning = writer.running();
    // Done only when the daemon has closed the image and the image is on the disk.
    Err stopped = writer.stop();
    if (stopped.failed() && !stopped.details.isEmpty())
        stopped.details[0] = name;
    // A write that failed as the daemon went away failed for that, not for
    // the file system in the view; the kernel may tell it a moment before
    // the daemon's end reaches us, so its stop decides too.
    if (err.failed() && err.why != Why::ImageNoFat
        && (!wasRunning || (stopped.failed() && stopped.why == Why::ImageEngineStopped)))
        err = Err::because(errnum::PathFileAccess, Why::ImageEngineStopped, {name}, err.reason);
    if (!err.failed())
        err = stopped;
    if (!err.failed()) {
        const UniqueFd fd(::open(QFile::encodeName(imagePath_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd || ::fsync(fd.get()) != 0)
            err = Err::of(errnum::PathFileAccess, systemReason(errno));
    }
    cache_.clear();
    return err;
}

// ---------------------------------------------------------------------------

QemuDrive openQemuDrive(const QString& path)
{
    const DiskImage image = probeDiskImage(path);
    if (image.qemuDriver.isEmpty())
        return {};
    QemuDrive drive{true, nullptr, image.problem, {}};
    const QStringList missing = QemuEngine::current().missing();
    if (!missing.isEmpty()) {
        drive.details = missing;
        return drive;
    }
    auto files = std::make_shared<QemuImage>(path, image);
    if (const Err err = files->open(); err.failed()) {
        drive.problem = err.why == Why::None ? Why::ImageEngineFailed : err.why;
        drive.details = err.details.mid(1);
        if (drive.problem == Why::ImageEngineFailed && drive.details.isEmpty())
            drive.details = QStringList{err.reason};
        return drive;
    }
    return {true, files, Why::None, {}};
}
