#pragma once
// Making any picture a logo that Windows 95 shows: decoded, scaled for the boot
// screen, quantised to one palette and written as the one bitmap form Windows
// takes (see readiness.h). Pure: bytes and options in, bytes out.
//
// The boot screen stretches 320 x 400 pixels to 4:3, so a logo pixel is 5/3 as
// wide as tall; the picture is scaled for that, and a round sun stays round.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRgb>
#include <QString>
#include <functional>

#include "base/err.h"

namespace logo {

// How the picture meets the 4:3 screen.
enum class Fit {
    Fit,      // the whole picture; the rest is palette entry 0, the background
    Fill,     // cropped to 4:3 about its centre
    Stretch,  // the whole picture squeezed to 4:3
};

struct MakeOptions {
    Fit fit = Fit::Fit;
    QRgb background = qRgb(0, 0, 0);  // entry 0: around a fitted picture, and the screen's border
    bool dither = true;
    // Entries 236..255 kept out of the picture and drawn as a band along the
    // bottom that turns at start-up (biClrImportant 236).
    bool movingBar = false;

    // For the benchmark, which compares the ways by what the screen shows;
    // the defaults are what it chose (bench/README.md).
    bool lanczos = false;        // Lanczos-3 rather than Qt's smooth scaling (an area average)
    bool linearLight = false;    // scale in linear light rather than on sRGB values
    bool sixBitPalette = true;   // round each palette entry to what the 6-bit VGA palette shows
    int posterize = 0;           // libimagequant's minimum posterization, in bits
    bool reducedDecode = false;  // let a JPEG decode at 1/2, 1/4 or 1/8 where that keeps enough
    // With sixBitPalette: quantise what the screen can show and remap against
    // the rounded palette; off, libimagequant remaps against its 8-bit palette
    // and the entries are rounded afterwards (the way before).
    bool ditherOnScreen = true;
};

// Told how far the work has got, in per cent, on the thread that does it:
// between the stages and while it decodes and quantises. Returning false
// stops the work at the next such point, with no bitmap (481).
using Progress = std::function<bool(int percent)>;

constexpr int BarFirst = 236;  // the first moving entry of the bar
constexpr int BarRows = 8;     // its height, in logo rows, at the bottom

// What kind of picture the bytes are, told by their content, among those that
// can be made ready: "bmp", "png", "jpeg", "gif", "webp", "tiff"; empty for
// anything else (text, icons, formats whose plugin is missing).
QByteArray pictureFormat(QByteArrayView bytes);
// How people name that format: "PNG", "JPEG", "WebP".
QString formatName(const QByteArray& format);

// Decodes the bytes upright, in sRGB, under the loader's allocation limit; a
// picture of more pixels than that holds is refused before it is decoded
// (481, Why::PictureTooBig). `enough` is the size below which detail no
// longer matters: a JPEG is decoded at a power-of-two reduction no smaller,
// over the part of cropAspect (width / height) about its centre when that is
// given, as Fit::Fill shows.
Result<QImage> decodePicture(const QByteArray& bytes, QSize enough = {}, double cropAspect = 0,
                             const Progress& progress = {});

// The picture scaled and placed as it will be shown: 320 x 400 (or the rows
// above the bar), 32-bit RGB, the rest in the background colour.
QImage laidOut(const QImage& picture, const MakeOptions& options);

// The whole way: a ready bitmap of 129,078 bytes, or why not (481 for what is
// no picture or cannot be decoded).
Result<QByteArray> makeReady(const QByteArray& source, const MakeOptions& options, const Progress& progress = {});

// The quantising half alone, over a laid-out picture.
Result<QByteArray> readyBitmap(const QImage& laidOut, const MakeOptions& options, const Progress& progress = {});

// A colour as the VGA palette shows it: Windows loads the top 6 bits of each
// channel.
QRgb sixBitColour(QRgb colour);

}  // namespace logo
