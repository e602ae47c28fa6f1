// Morvanta: replaces or removes the three logo pictures of Windows 95.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "app/convertcli.h"
#include "dos/winsearch.h"
#include "widgets/twips.h"
#include "ui/commandline.h"
#include "ui/context.h"

namespace {

bool haveDisplay()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

void print(FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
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
    switch (line.action) {
    case CommandLine::Action::Help:
        print(stdout, helpText());
        return 0;
    case CommandLine::Action::Version:
        print(stdout, versionText());
        return 0;
    case CommandLine::Action::Refuse:
        print(stderr, u"morvanta: "_qs + line.refusal + u"\n"_qs);
        // Started from the desktop there is no terminal to read it on.
        if (haveDisplay()) {
            QApplication app(argc, argv);
            QApplication::setFont(twips::font(QStringLiteral("Arial"), 8.25));
            QtDialogs boxes([] { return QStringLiteral("sk"); });
            boxes.messageBox(line.refusalSlovak + u"\n\n"_qs + line.refusal, Dialogs::OkOnly, u"Morvanta"_qs);
        }
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    if (!line.warning.isEmpty())
        print(stderr, u"morvanta: "_qs + line.warning + u"\n"_qs);

    if (!haveDisplay()) {
        std::fputs("Morvanta is a desktop program and needs a display, but none is set "
                   "(DISPLAY is empty).\nOn a machine without a screen, run it in a virtual one:\n"
                   "  xvfb-run -s \"-screen 0 1024x768x24\" morvanta\n",
                   stderr);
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
    boxes.setLocale([&ctx] { return englishInForce(ctx.state) ? QStringLiteral("en") : QStringLiteral("sk"); });

    ctx.form1.load();
    return app.exec();
}
