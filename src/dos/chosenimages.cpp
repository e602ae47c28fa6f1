#include "dos/chosenimages.h"

#include <QFileInfo>
#include <QSettings>

namespace {

// The file is ~/.config/morvanta/morvanta.conf (XDG_CONFIG_HOME), whatever the
// application's name of the moment.
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("morvanta"),
                     QStringLiteral("morvanta"));
}

const QString imagesKey = QStringLiteral("drives/images");

}  // namespace

namespace chosenimages {

QStringList remembered() { return settings().value(imagesKey).toStringList(); }

void remember(const QString& path)
{
    QSettings s = settings();
    QStringList images = s.value(imagesKey).toStringList();
    if (images.contains(path))
        return;
    images.append(path);
    s.setValue(imagesKey, images);
}

void forget(const QString& path)
{
    QSettings s = settings();
    QStringList images = s.value(imagesKey).toStringList();
    if (images.removeAll(path) > 0)
        s.setValue(imagesKey, images);
}

QStringList stillThere()
{
    QStringList there;
    for (const QString& image : remembered()) {
        if (QFileInfo(image).isFile())
            there.append(image);
        else
            forget(image);
    }
    return there;
}

}  // namespace chosenimages
