#pragma once
// Writes small Windows bitmaps byte by byte, with exactly the header fields a
// test asks for: what a paint program, ImageMagick or a logo editor would save.

#include <QByteArray>
#include <QRgb>
#include <QtEndian>
#include <functional>

struct BmpFields {
    int width = 320;
    int height = 400;
    int bits = 8;         // 1, 4, 8 or 24
    int compression = 0;  // 0, or 1 (RLE8, 8 bits only)
    int headerSize = 40;  // 40, 108 or 124
    bool topDown = false;
    int coloursUsed = 0;    // biClrUsed; 0 means all 2^bits
    quint32 important = 0;  // biClrImportant: the low byte is the first animated entry
};

// pixel(x, y) is a palette index (for 24 bits, the index into colour()).
inline QByteArray makeBmp(const BmpFields& s, const std::function<int(int, int)>& pixel = {},
                          const std::function<QRgb(int)>& colour = {})
{
    const auto index = [&](int x, int y) { return pixel ? pixel(x, y) : (x / 16 + y / 16) % 256; };
    const auto rgb = [&](int i) { return colour ? colour(i) : qRgb(i, 255 - i, (i * 7) % 256); };
    const int entries = s.bits <= 8 ? (s.coloursUsed ? s.coloursUsed : 1 << s.bits) : 0;

    QByteArray pixels;
    const int stride = ((s.width * s.bits + 31) / 32) * 4;
    for (int row = 0; row < s.height; ++row) {
        const int y = s.topDown ? row : s.height - 1 - row;
        if (s.compression == 1) {  // RLE8: one run per pixel, then end of line
            for (int x = 0; x < s.width; ++x)
                pixels.append(char(1)).append(char(index(x, y)));
            pixels.append(char(0)).append(char(0));
            continue;
        }
        QByteArray line(stride, '\0');
        for (int x = 0; x < s.width; ++x) {
            const int i = index(x, y);
            if (s.bits == 24) {
                const QRgb c = rgb(i);
                line[x * 3] = char(qBlue(c));
                line[x * 3 + 1] = char(qGreen(c));
                line[x * 3 + 2] = char(qRed(c));
            } else {
                const int perByte = 8 / s.bits;
                const int shift = (perByte - 1 - x % perByte) * s.bits;
                line[x / perByte] = char(quint8(line[x / perByte]) | ((i & ((1 << s.bits) - 1)) << shift));
            }
        }
        pixels += line;
    }
    if (s.compression == 1)
        pixels.append(char(0)).append(char(1));

    const int offBits = 14 + s.headerSize + entries * 4;
    QByteArray b(offBits, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, quint32(offBits + pixels.size()));
    put32(10, quint32(offBits));
    put32(14, quint32(s.headerSize));
    put32(18, quint32(s.width));
    put32(22, quint32(s.topDown ? -s.height : s.height));
    put16(26, 1);
    put16(28, quint16(s.bits));
    put32(30, quint32(s.compression));
    put32(34, quint32(pixels.size()));
    put32(38, 2835);
    put32(42, 2835);
    put32(46, quint32(s.coloursUsed));
    put32(50, s.important);
    if (s.headerSize >= 108)
        put32(54, 0x73524742);  // 'sRGB'
    for (int i = 0; i < entries; ++i)
        put32(14 + s.headerSize + i * 4, rgb(i) & 0xffffff);
    return b + pixels;
}
