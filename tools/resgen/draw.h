#pragma once
// The pictures themselves. Small 16-colour pictures are drawn aliased so each
// pixel is one clean palette colour; the large ones are antialiased.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace resgen {

enum class Icon { Program, Picker, About };

// One icon image, size × size, already snapped to the VGA palette.
QImage iconImage(Icon icon, int size);

// The program's trefoil drawn large and antialiased, with alpha.
QImage largeProgramIcon(int size);

// The same trefoil as scalable SVG text.
QByteArray programIconSvg();

// "Not a Windows bitmap" placeholder, 320 × 400, VGA colours only.
QImage placeholderPicture(const QString& text);

// About window background, 200 × 150, true colour (reduced to 256 later).
QImage aboutPicture();

}  // namespace resgen
