#include "widgets/twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace twips {

int screenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? fromPixels(screen->geometry().width()) : 0;
}

int screenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? fromPixels(screen->geometry().height()) : 0;
}

QFont font(const QString& family, double points, bool bold, bool italic)
{
    QFont f(family);
    f.setPixelSize(static_cast<int>(points * 96.0 / 72.0 + 0.5));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

}  // namespace twips
