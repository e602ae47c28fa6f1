#pragma once
// The disk images the user chose in the window, remembered between runs in
// ~/.config/morvanta/morvanta.conf (QSettings, XDG_CONFIG_HOME), so that they
// come back as drives, in the window and in --list alike.

#include <QString>
#include <QStringList>

namespace chosenimages {

QStringList remembered();
void remember(const QString& path);
void forget(const QString& path);

// The remembered images that are still there; the ones that have gone are
// forgotten without a word.
QStringList stillThere();

}  // namespace chosenimages
