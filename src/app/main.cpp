// Morvanta: replaces or removes the three logo pictures of Windows 95.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "widgets/twips.h"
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

}  // namespace

int main(int argc, char* argv[])
{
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
    Context ctx(std::move(dialogs));
    boxes.setLocale([&ctx] { return englishInForce(ctx.state) ? QStringLiteral("en") : QStringLiteral("sk"); });

    ctx.form1.load();
    return app.exec();
}
