#include "picture/readiness.h"

#include <QtGlobal>

#include "base/msdossys.h"
#include "picture/bmpheader.h"

namespace logo {

Readiness readiness(QByteArrayView bytes)
{
    Readiness r;
    const BmpHeader h = parseBmpHeader(bytes);
    if (!h.ok())
        return r;
    // The core header of OS/2 has no compression, no palette count (so a full
    // palette) and no first animated entry, all 0 in h; its rows are always
    // bottom-up.
    const bool topDown = h.height < 0;
    r.bits = h.bits;
    r.compression = int(qMin<quint32>(h.compression, 0x7fffffff));
    if (r.bits <= 8) {
        const quint32 full = 1u << r.bits;
        r.paletteEntries = int(h.colorsUsed == 0 || h.colorsUsed > full ? full : h.colorsUsed);
    } else {
        r.paletteEntries = int(qMin<quint32>(h.colorsUsed, 0x7fffffff));
    }
    // Only the low byte counts: ImageMagick's 256 means no animation, as Paint's 0 does.
    r.firstAnimated = int(h.colorsImportant & 0xff);
    r.bitmap = true;
    r.headerSize = int(h.infoSize);
    r.width = int(qMin<qint64>(h.width, 0x7fffffff));
    r.height = int(qMin<qint64>(topDown ? -h.height : h.height, 0x7fffffff));

    if (r.width != Width || r.height != Height)
        r.reasons << NotReady::Size;
    if (r.bits != Bits)
        r.reasons << NotReady::Bits;
    if (r.compression != 0)
        r.reasons << NotReady::Compressed;
    if (r.headerSize != InfoHeaderSize)
        r.reasons << NotReady::HeaderSize;
    if (topDown)
        r.reasons << NotReady::TopDown;
    // A short palette only matters once the bit count is right; for other
    // depths the bit count already says it.
    if (r.bits == Bits && r.paletteEntries < PaletteEntries)
        r.reasons << NotReady::Palette;
    return r;
}

QList<QRgb> rotated(QList<QRgb> colours, int first)
{
    if (first <= 0 || first > 255 || colours.size() < PaletteEntries)
        return colours;
    const QRgb lowest = colours[first];
    for (int i = first; i < 255; ++i)
        colours[i] = colours[i + 1];
    colours[255] = lowest;
    return colours;
}

int stepMilliseconds(int firstAnimated)
{
    if (firstAnimated <= 0 || firstAnimated > 255)
        return 0;
    const int entries = PaletteEntries - firstAnimated;
    const int retraces = 48 / entries + 1;
    return (retraces * 1000 + 35) / 70;
}

bool startupLogoOff(QByteArrayView msdosSys)
{
    // The DOS kind is a binary kernel file; the Windows 9x kind is plain text.
    if (msdosSys.contains('\0'))
        return false;
    // The first Logo= of the section is the one Windows reads.
    return msdosSysValue(msdosSys, "Options", "Logo", MsdosSysReading::Lenient) == "0";
}

}  // namespace logo
