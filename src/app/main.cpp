// Morvanta: replaces or removes the three logo pictures of Windows 95.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/convertcli.h"
#include "core/state.h"
#include "dos/winsearch.h"
#include "widgets/twips.h"
#include "app/commandline.h"
#include "ui/context.h"
#include "ui/qtdialogs.h"
#include "app/logocommand.h"

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The Qt platform asked for, without its options ("xcb", "offscreen"); empty for Qt's choice.
QByteArray platform()
{
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    return asked.split(':').first().trimmed();
}

// Whether the windows can be shown at all: a display server for the platforms
// that need one, or a platform that needs none (offscreen, vnc, ...).
bool windowsCanShow()
{
    const QByteArray p = platform();
    if (p.isEmpty())
        return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
    if (p.startsWith("xcb"))
        return isSet("DISPLAY");
    if (p.startsWith("wayland"))
        return isSet("WAYLAND_DISPLAY");
    return true;
}

// Whether a box would be seen by someone: on offscreen or minimal it would
// wait for a click that never comes.
bool someoneSeesBoxes()
{
    const QByteArray p = platform();
    return (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) && p != "offscreen" && p != "minimal" && windowsCanShow();
}

void print(FILE* to, const QString& text) { std::fputs(text.toLocal8Bit().constData(), to); }

// The advice for a run with no display: `variable` is the one asked for, `value` what it holds.
QString noDisplay(bool slovak, bool opened, const char* variable, const QByteArray& value)
{
    QString line;
    if (slovak)
        line = opened ? u"Morvanta je program pre pracovnú plochu a potrebuje displej, ale žiadny sa nedal otvoriť "
                        "(premenná %1 je „%2“).\n"_qs
                      : u"Morvanta je program pre pracovnú plochu a potrebuje displej, ale žiadny nie je nastavený "
                        "(premenná %1 je prázdna).\n"_qs;
    else
        line = opened ? u"Morvanta is a desktop program and needs a display, but none could be opened "
                        "(%1 is \"%2\").\n"_qs
                      : u"Morvanta is a desktop program and needs a display, but none is set (%1 is empty).\n"_qs;
    line = opened ? line.arg(QLatin1String(variable), QString::fromLocal8Bit(value))
                  : line.arg(QLatin1String(variable));
    return line
           + (slovak ? u"Na počítači bez obrazovky ho spusti vo virtuálnej:\n"_qs
                     : u"On a machine without a screen, run it in a virtual one:\n"_qs)
           + u"  xvfb-run -a -s \"-screen 0 1024x768x24\" morvanta\n"_qs;
}

// The display variable the platform asked for reads.
const char* displayVariable() { return platform().startsWith("wayland") ? "WAYLAND_DISPLAY" : "DISPLAY"; }

// Qt stops the program when a display that was named cannot be reached;
// leave with our own status instead of a core dump: 2 after a refusal (already
// printed), else 1 with the advice.
int statusIfQtGivesUp = 1;
// Under Slovak, Qt's own English lines while it starts are held back: when
// it gives up, the advice says what they would, in Slovak; when it starts,
// they follow as they are.
bool slovakLines = false;
bool qtStarting = true;
QStringList heldLines;
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        const QString line = qFormatLogMessage(type, context, message);
        if (slovakLines && qtStarting)
            heldLines.append(line);
        else
            std::fputs(line.toLocal8Bit().append('\n').constData(), stderr);
        return;
    }
    if (!slovakLines)
        std::fputs((message + u"\n"_qs).toLocal8Bit().constData(), stderr);
    if (statusIfQtGivesUp == 1)
        std::fputs(
            noDisplay(slovakLines, true, displayVariable(), qgetenv(displayVariable())).toLocal8Bit().constData(),
            stderr);
    std::_Exit(statusIfQtGivesUp);
}

// Qt is up: what it said while starting is shown now.
void qtStarted()
{
    qtStarting = false;
    for (const QString& line : std::exchange(heldLines, {}))
        std::fputs(line.toLocal8Bit().append('\n').constData(), stderr);
}

}  // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Checking and making logo files needs no display.
    if (const std::optional<int> status = runConvertMode(arguments))
        return *status;
    const CommandLine line = readCommandLine(arguments);
    const bool slovak = localeLanguage() != u"eng"_qs;
    slovakLines = slovak;
    const auto warn = [&] {
        const QString warning = slovak && !line.warningSlovak.isEmpty() ? line.warningSlovak : line.warning;
        if (!warning.isEmpty())
            print(stderr, u"morvanta: "_qs + warning + u"\n"_qs);
    };
    qInstallMessageHandler(onQtMessage);
    switch (line.action) {
    case CommandLine::Action::Help:
        print(stdout, helpText(slovak));
        return 0;
    case CommandLine::Action::Version:
        print(stdout, versionText(slovak));
        return 0;
    case CommandLine::Action::Refuse:
        print(stderr, u"morvanta: "_qs + (slovak ? line.refusalSlovak : line.refusal) + u"\n"_qs);
        // Started from the desktop there is no terminal to read it on.
        if (someoneSeesBoxes()) {
            statusIfQtGivesUp = line.refusalStatus;
            QApplication app(argc, argv);
            qtStarted();
            QApplication::setFont(twips::font(QStringLiteral("Arial"), 8.25));
            QtDialogs boxes([] { return QStringLiteral("sk"); });
            boxes.messageBox(line.refusalSlovak + u"\n\n"_qs + line.refusal, Dialogs::OkOnly, u"Morvanta"_qs);
        }
        return line.refusalStatus;
    case CommandLine::Action::Install:
    case CommandLine::Action::Remove:
    case CommandLine::Action::List: {
        warn();
        // The QEMU road (a timer, its daemon) wants an event loop's machinery, not a display.
        QCoreApplication app(argc, argv);
        qtStarted();
        return runLogoCommand(line, stderr);
    }
    case CommandLine::Action::Run:
        break;
    }
    warn();

    if (!windowsCanShow()) {
        print(stderr, noDisplay(slovak, false, displayVariable(), QByteArray()));
        return 1;
    }

    QApplication app(argc, argv);
    qtStarted();
    QApplication::setApplicationName(QStringLiteral("MorvantaBETA"));
    QApplication::setDesktopFileName(QStringLiteral("morvanta"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/morvanta.ico")));
    QApplication::setFont(twips::font(QStringLiteral("Arial"), 8.25));

    auto dialogs = std::make_unique<QtDialogs>();
    QtDialogs& boxes = *dialogs;
    // Without an argument, a run looks for the mounted Windows disks and the
    // virtual machines' disk images; the demo (./run) turns that off, so it
    // offers no real disk.
    const bool search = line.driveC.isEmpty() && qgetenv("MORVANTA_SEARCH") != "off";
    Context ctx(std::move(dialogs), QString(), line.driveC, search ? QString::fromLatin1(systemMountTable) : QString());
    boxes.setLocale([&ctx] { return englishInForce(ctx.state()) ? QStringLiteral("en") : QStringLiteral("sk"); });

    ctx.form1().load();
    // Disk images are looked for once the window is up.
    ctx.findDisksSoon();
    return app.exec();
}
