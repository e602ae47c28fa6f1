// Morvanta: replaces or removes the three logo pictures of Windows 95.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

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

const char noDisplay[] = "Morvanta is a desktop program and needs a display, but none is set "
                         "(DISPLAY is empty).\nOn a machine without a screen, run it in a virtual one:\n"
                         "  xvfb-run -a -s \"-screen 0 1024x768x24\" morvanta\n";

// Qt stops the program when a display that was named cannot be reached;
// leave with our own status instead of a core dump: 2 after a refusal (already
// printed), else 1 with the advice.
int statusIfQtGivesUp = 1;
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        std::fputs(qFormatLogMessage(type, context, message).toLocal8Bit().append('\n').constData(), stderr);
        return;
    }
    std::fputs((message + u"\n"_qs).toLocal8Bit().constData(), stderr);
    if (statusIfQtGivesUp == 1)
        std::fprintf(stderr,
                     "Morvanta is a desktop program and needs a display, but none could be opened "
                     "(DISPLAY is \"%s\").\nOn a machine without a screen, run it in a virtual one:\n"
                     "  xvfb-run -a -s \"-screen 0 1024x768x24\" morvanta\n",
                     qgetenv("DISPLAY").constData());
    std::_Exit(statusIfQtGivesUp);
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
    const auto warn = [&] {
        const QString warning = slovak && !line.warningSlovak.isEmpty() ? line.warningSlovak : line.warning;
        if (!warning.isEmpty())
            print(stderr, u"morvanta: "_qs + warning + u"\n"_qs);
    };
    qInstallMessageHandler(onQtMessage);
    switch (line.action) {
    case CommandLine::Action::Help:
        print(stdout, helpText());
        return 0;
    case CommandLine::Action::Version:
        print(stdout, versionText());
        return 0;
    case CommandLine::Action::Refuse:
        print(stderr, u"morvanta: "_qs + (slovak ? line.refusalSlovak : line.refusal) + u"\n"_qs);
        // Started from the desktop there is no terminal to read it on.
        if (someoneSeesBoxes()) {
            statusIfQtGivesUp = 2;
            QApplication app(argc, argv);
            QApplication::setFont(twips::font(QStringLiteral("Arial"), 8.25));
            QtDialogs boxes([] { return QStringLiteral("sk"); });
            boxes.messageBox(line.refusalSlovak + u"\n\n"_qs + line.refusal, Dialogs::OkOnly, u"Morvanta"_qs);
        }
        return 2;
    case CommandLine::Action::Install:
    case CommandLine::Action::Remove: {
        warn();
        // The QEMU road (a timer, its daemon) wants an event loop's machinery, not a display.
        QCoreApplication app(argc, argv);
        return runLogoCommand(line, stderr);
    }
    case CommandLine::Action::Run:
        break;
    }
    warn();

    if (!windowsCanShow()) {
        std::fputs(noDisplay, stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MorvantaBETA"));
    QApplication::setDesktopFileName(QStringLiteral("morvanta"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/morvanta.ico")));
    QApplication::setFont(twips::font(QStringLiteral("Arial"), 8.25));

    auto dialogs = std::make_unique<QtDialogs>();
    QtDialogs& boxes = *dialogs;
    // Without an argument, a run with no c: looks for the one mounted Windows disk.
    Context ctx(std::move(dialogs), QString(), line.driveC,
                line.driveC.isEmpty() ? QString::fromLatin1(systemMountTable) : QString());
    boxes.setLocale([&ctx] { return englishInForce(ctx.state()) ? QStringLiteral("en") : QStringLiteral("sk"); });

    ctx.form1().load();
    // Disk images are looked for once the window is up.
    ctx.findDisksSoon();
    return app.exec();
}
