#include "picture/readiness.h"

#include <QtEndian>
#include <QtGlobal>

namespace logo {

Readiness readiness(QByteArrayView bytes)
{
    Readiness r;
    constexpr qsizetype kFileHeader = 14;
    if (bytes.size() < kFileHeader + 4 || bytes[0] != 'B' || bytes[1] != 'M')
        return r;
    const quint32 infoSize = qFromLittleEndian<quint32>(bytes.data() + 14);
    qint64 width = 0;
    qint64 height = 0;
    bool topDown = false;
    if (infoSize == 12) {  // OS/2 core header: unsigned sizes, always bottom-up, no compression
        if (bytes.size() < kFileHeader + 12)
            return r;
        width = qFromLittleEndian<quint16>(bytes.data() + 18);
        height = qFromLittleEndian<quint16>(bytes.data() + 20);
        r.bits = int(qFromLittleEndian<quint16>(bytes.data() + 24));
        r.paletteEntries = r.bits <= 8 ? 1 << r.bits : 0;
    } else if (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 ||
               infoSize == 124) {
        if (bytes.size() < kFileHeader + 40)
            return r;
        width = qint32(qFromLittleEndian<quint32>(bytes.data() + 18));
        height = qint32(qFromLittleEndian<quint32>(bytes.data() + 22));
        topDown = height < 0;
        if (topDown)
            height = -height;
        r.bits = int(qFromLittleEndian<quint16>(bytes.data() + 28));
        r.compression = int(qMin<quint32>(qFromLittleEndian<quint32>(bytes.data() + 30), 0x7fffffff));
        const quint32 used = qFromLittleEndian<quint32>(bytes.data() + 46);
        if (r.bits <= 8) {
            const quint32 full = 1u << r.bits;
            r.paletteEntries = int(used == 0 || used > full ? full : used);
        } else {
            r.paletteEntries = int(qMin<quint32>(used, 0x7fffffff));
        }
        // Only the low byte counts: ImageMagick's 256 means no animation, as Paint's 0 does.
        r.firstAnimated = int(qFromLittleEndian<quint32>(bytes.data() + 50) & 0xff);
    } else {
        return r;
    }
    r.bitmap = true;
    r.headerSize = int(infoSize);
    r.width = int(qMin<qint64>(width, 0x7fffffff));
    r.height = int(qMin<qint64>(height, 0x7fffffff));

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
    bool inOptions = false;
    qsizetype start = 0;
    while (start < msdosSys.size()) {
        qsizetype end = msdosSys.indexOf('\n', start);
        if (end < 0)
            end = msdosSys.size();
        const QByteArray line = msdosSys.sliced(start, end - start).toByteArray().trimmed();
        start = end + 1;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            inOptions = close > 0 && line.mid(1, close - 1).trimmed().toLower() == "options";
            continue;
        }
        if (!inOptions)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.left(eq).trimmed().toLower() != "logo")
            continue;
        QByteArray value = line.mid(eq + 1);
        const qsizetype comment = value.indexOf(';');
        if (comment >= 0)
            value.truncate(comment);
        // The first Logo= of the section is the one Windows reads.
        return value.trimmed() == "0";
    }
    return false;
}

}  // namespace logo
