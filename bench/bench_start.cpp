// Start-up with nothing set up: the whole start of Morvanta (QApplication, the
// context with its drive map, the main window shown) when no dosdevices entry
// names c: and one Windows disk is mounted, against a bare Qt window, each as a
// process of its own from exec to exit, alternating round by round. A third
// column starts Morvanta with a c: entry, so the search is not made at all.
//
// usage: bench_start [rounds=21]
// Mounts a tmpfs in a mount namespace of its own (root only); without that
// right it says so and measures with no candidate mounted.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/winsearch.h"
#include "ui/context.h"
#include "ui/qtdialogs.h"
#include "widgets/twips.h"

extern char** environ;

namespace {

// Quits once the event loop has run, so the first show has been processed.
int bare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(345, 300);
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

// The same steps as main.cpp with no argument.
int morvanta(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MorvantaBETA"));
    QApplication::setDesktopFileName(QStringLiteral("morvanta"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/morvanta.ico")));
    QApplication::setFont(twips::font(QStringLiteral("Arial"), 8.25));
    auto dialogs = std::make_unique<QtDialogs>();
    QtDialogs& boxes = *dialogs;
    Context ctx(std::move(dialogs), QString(), QString(), QString::fromLatin1(systemMountTable));
    boxes.setLocale([&ctx] { return englishInForce(ctx.state()) ? QStringLiteral("en") : QStringLiteral("sk"); });
    ctx.form1().load();
    ctx.findDisksSoon();  // as main.cpp: the image search starts once the window is up
    const DosDrive* c = ctx.fs().drive(u'c');
    std::printf("%s\n",
                c ? qPrintable(c->root + (c->origin == DosDrive::Origin::Found ? u" found"_qs : u""_qs)) : "no c:");
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

void makeWindowsDisk(const QString& root)
{
    writeFile(root + u"/IO.SYS"_qs, QByteArray(2000, '\x90'));
    writeFile(root + u"/MSDOS.SYS"_qs, "[Paths]\r\nWinDir=C:\\WINDOWS\r\nWinBootDir=C:\\WINDOWS\r\n");
    writeFile(root + u"/WINDOWS/WIN.COM"_qs, QByteArray(40, '\x90'));
}

// Milliseconds from spawning `self mode` to its exit; `say` keeps its output.
double timed(const char* self, const char* mode, const char* home, bool say)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!say)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<QByteArray> env{QByteArray("HOME=") + home,
                                "QT_QPA_PLATFORM=" + qgetenv("QT_QPA_PLATFORM"),
                                "PATH=" + qgetenv("PATH"),
                                "DISPLAY=" + qgetenv("DISPLAY"),
                                "XDG_RUNTIME_DIR=" + qgetenv("XDG_RUNTIME_DIR"),
                                "XAUTHORITY=" + qgetenv("XAUTHORITY")};
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* args[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};

    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, &actions, nullptr, args, envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "bare") == 0)
        return bare(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "morvanta") == 0)
        return morvanta(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A namespace of our own, before any thread starts, so the mount is ours alone.
    const bool ownMounts = ::unshare(CLONE_NEWNS) == 0
                           && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    QTemporaryDir tmp;
    const QString disk = tmp.path() + u"/media/WIN 95"_qs;
    QDir().mkpath(disk);
    const QByteArray diskBytes = QFile::encodeName(disk);
    const bool mounted = ownMounts && ::mount("tmpfs", diskBytes.constData(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted)
        std::printf("could not mount a candidate (%s): measured with none\n", std::strerror(errno));
    makeWindowsDisk(disk);  // on the tmpfs, or a plain folder no one mounts
    const QByteArray emptyHome = QFile::encodeName(tmp.path() + u"/empty home"_qs);
    QDir().mkpath(tmp.path() + u"/empty home"_qs);
    const QString wineHome = tmp.path() + u"/wine home"_qs;
    QDir().mkpath(wineHome + u"/.wine/dosdevices"_qs);
    QFile::link(disk, wineHome + u"/.wine/dosdevices/c:"_qs);
    const QByteArray wineHomeBytes = QFile::encodeName(wineHome);

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';

    std::printf("mount table: %lld entries; platform %s\n",
                qlonglong(readMountTable(QString::fromLatin1(systemMountTable)).size()),
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "xcb" : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("morvanta says c: is ");
    std::fflush(stdout);
    timed(self, "morvanta", emptyHome.constData(), true);

    // One warm-up round, then alternate.
    timed(self, "bare", emptyHome.constData(), false);
    timed(self, "morvanta", emptyHome.constData(), false);
    std::vector<double> bareMs, searchMs, entryMs;
    for (int r = 0; r < rounds; ++r) {
        bareMs.push_back(timed(self, "bare", emptyHome.constData(), false));
        searchMs.push_back(timed(self, "morvanta", emptyHome.constData(), false));
        entryMs.push_back(timed(self, "morvanta", wineHomeBytes.constData(), false));
    }

    // The search alone, in this process.
    std::vector<double> alone;
    for (int r = 0; r < 200; ++r) {
        QElapsedTimer t;
        t.start();
        const QStringList found = findWindowsDisks();
        alone.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r == 0)
            std::printf("search finds: %s\n", qPrintable(found.join(u", "_qs)));
    }

    const double b = median(bareMs), s = median(searchMs), e = median(entryMs);
    std::printf("%d rounds, medians:\n", rounds);
    std::printf("  bare Qt window                      %7.1f ms\n", b);
    std::printf("  morvanta, no c:, disk found         %7.1f ms  %.2fx\n", s, s / b);
    std::printf("  morvanta, dosdevices c: (no search) %7.1f ms  %.2fx\n", e, e / b);
    std::printf("  the search alone, in process        %7.3f ms\n", median(alone));

    if (mounted)
        ::umount2(diskBytes.constData(), MNT_DETACH);
    return 0;
}
