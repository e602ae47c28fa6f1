#pragma once
// Palettised BMP and ICO writers and the colour reduction feeding them. Qt's
// own writers only produce true-colour files, while the old picture readers
// the program talks to expect 4-bit and 8-bit palettes.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>

namespace resgen {

// The 16 colours every VGA display could show, in the usual Windows order.
const QList<QRgb>& vgaPalette();

// Snaps every pixel to its nearest palette colour; alpha below 128 becomes
// fully transparent. The result is ARGB32 with only palette colours in it.
QImage snapToPalette(const QImage& image, const QList<QRgb>& palette);

// Up to maxColours entries chosen by median cut; black always comes first so
// pure black areas stay pure black.
QList<QRgb> medianCutPalette(const QImage& image, int maxColours);

// Indexed8 image over the given palette (nearest colour, alpha ignored).
QImage toIndexed(const QImage& image, const QList<QRgb>& palette);

// BITMAPFILEHEADER + BITMAPINFOHEADER + palette + bottom-up rows (BI_RGB).
// bitsPerPixel is 4 or 8; the palette is padded to 16 entries for 4 bits.
QByteArray encodeBmp(const QImage& indexed, int bitsPerPixel);

// A 4-bit VGA icon with one image per entry; each image must already be
// snapped to the VGA palette. Transparent pixels go to the AND mask.
QByteArray encodeIco(const QList<QImage>& images);

}  // namespace resgen
