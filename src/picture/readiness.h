#pragma once
// Whether Windows 95 will show a bitmap as a logo, read from the file's bytes.
// Windows takes a logo only as an uncompressed, bottom-up, 320 x 400 bitmap of
// 8 bits a pixel with a 40-byte info header and 256 palette entries; anything
// else it ignores without a word and shows its own logo. The start-up logo
// moves by palette rotation: the low byte of biClrImportant names the first
// entry that rotates.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QRgb>

namespace logo {

constexpr int Width = 320;
constexpr int Height = 400;
constexpr int Bits = 8;
constexpr int InfoHeaderSize = 40;
constexpr int PaletteEntries = 256;

// One way a bitmap differs from what Windows shows.
enum class NotReady {
    Size,        // width x height is not 320 x 400
    Bits,        // not 8 bits a pixel
    Compressed,  // compression other than none (RLE and the rest)
    HeaderSize,  // info header other than 40 bytes
    TopDown,     // rows stored top-down (negative height)
    Palette,     // an 8-bit bitmap with fewer than 256 palette entries
};

struct Readiness {
    bool bitmap = false;      // the bytes start like a Windows bitmap with a known header
    QList<NotReady> reasons;  // in the order above; empty when Windows will show it

    // What the header says, for the words that name a reason.
    int width = 0;
    int height = 0;  // always positive
    int bits = 0;
    int compression = 0;
    int headerSize = 0;
    int paletteEntries = 0;
    // First palette index that rotates at start-up, 1..255; 0 when nothing moves.
    int firstAnimated = 0;

    bool ready() const { return bitmap && reasons.isEmpty(); }
    bool animated() const { return ready() && firstAnimated > 0; }
};

// The check itself: pure, over the whole file or at least its headers.
Readiness readiness(QByteArrayView bytes);

// Entries first..255 move one slot: each takes the colour of the next one up,
// and the colour of `first` moves to 255. A first of 0 (or a short table)
// leaves the colours as they are.
QList<QRgb> rotated(QList<QRgb> colours, int first);

// How long one rotation step lasts: once every (48 / entries + 1) vertical
// retraces at 70 Hz, so a full turn takes about 0.7 s.
int stepMilliseconds(int firstAnimated);

// True when MSDOS.SYS is the Windows 9x text kind and its [Options] section
// says Logo=0, so Windows shows no start-up logo at all. The binary MSDOS.SYS
// of DOS says nothing.
bool startupLogoOff(QByteArrayView msdosSys);

}  // namespace logo
