/*
 * Turns QImages into palettised Windows BMP and ICO bytes, plus the colour reduction that feeds
 * them. Small little-endian writers build the 40-byte info header, the blue-green-red palette and
 * the bottom-up padded rows that both encodeBmp and encodeIco share. medianCutPalette counts
 * colours, keeps splitting the box with the largest error along its widest channel and averages
 * each box into one entry. toIndexed then maps each pixel to its nearest entry. encodeIco needs
 * pixels that exactly match vgaPalette, as snapToPalette produces, and throws otherwise.
 */
#include "encode.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <vector>

namespace resgen {
namespace {

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Rounds the row up to whole 32-bit words: width 17 at 4 bits is 68 bits, (68 + 31) / 32 = 3
// words, so 12 bytes.
int rowBytes(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// Squared RGB distance with alpha ignored; the largest value, 3 × 255², fits easily in an int.
int distance2(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// Expects a non-empty palette. Only a strictly smaller distance replaces the best, so ties keep
// the lower index, and the loop stops early on an exact match.
int nearest(QRgb c, const QList<QRgb>& palette)
{
    int best = 0;
    int bestD = distance2(c, palette[0]);
    for (int i = 1; i < palette.size() && bestD > 0; ++i) {
        const int d = distance2(c, palette[i]);
        if (d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

// Fields in BITMAPINFOHEADER order: header size, width, height, planes, bit count, compression,
// image size, two resolutions, colours used, colours important.
void putInfoHeader(QByteArray& out, int width, int height, int bits, quint32 imageSize, quint32 coloursUsed,
                   qint32 pixelsPerMetre)
{
    put32(out, 40);
    put32(out, quint32(width));
    put32(out, quint32(height));
    put16(out, 1);  // planes
    put16(out, quint16(bits));
    put32(out, 0);  // BI_RGB
    put32(out, imageSize);
    put32(out, quint32(pixelsPerMetre));
    put32(out, quint32(pixelsPerMetre));
    put32(out, coloursUsed);
    put32(out, 0);  // all colours important
}

void putPalette(QByteArray& out, const QList<QRgb>& palette, int entries)
{
    for (int i = 0; i < entries; ++i) {
        // Entries past the end of the palette are written as black, so a short table still fills
        // the requested count.
        const QRgb c = i < palette.size() ? palette[i] : 0;
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append(char(0));
    }
}

// Bottom-up rows of palette indices, each padded to a multiple of 4 bytes.
void putPixels(QByteArray& out, const QImage& indexed, int bits)
{
    const int stride = rowBytes(indexed.width(), bits);
    for (int y = indexed.height() - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        const uchar* src = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            // At 4 bits, even x fills the high nibble and odd x the low one; the row starts
            // zeroed, so OR builds the byte: indices 9 then 3 give 0x93.
            if (bits == 8)
                row[x] = char(src[x]);
            else
                row[x / 2] = char(uchar(row[x / 2]) | (x % 2 ? src[x] & 0x0f : src[x] << 4));
        }
        out.append(row);
    }
}

// One group of histogram colours with their pixel counts; measure fills error and axis.
struct Box {
    std::vector<std::pair<QRgb, int>> colours;  // colour, pixel count
    double error = 0;                           // sum of squared deviation
    int axis = 0;                               // channel of widest spread
};

int channel(QRgb c, int axis) { return axis == 0 ? qRed(c) : axis == 1 ? qGreen(c) : qBlue(c); }

// For each channel, sum2 − sum²/n is the count-weighted squared deviation from the mean. For one
// pixel at 0 and one at 255 that is 65025 − 65025/2 = 32512.5. Error is the sum over the three
// channels and axis is the channel with the largest share. A single-colour box is set to 0 so it
// is never picked for a split.
void measure(Box& box)
{
    double n = 0;
    std::array<double, 3> sum{}, sum2{};
    for (const auto& [c, count] : box.colours) {
        n += count;
        for (int a = 0; a < 3; ++a) {
            sum[a] += double(channel(c, a)) * count;
            sum2[a] += double(channel(c, a)) * channel(c, a) * count;
        }
    }
    box.error = 0;
    double widest = -1;
    for (int a = 0; a < 3; ++a) {
        const double var = sum2[a] - sum[a] * sum[a] / n;
        box.error += var;
        if (var > widest) {
            widest = var;
            box.axis = a;
        }
    }
    if (box.colours.size() < 2)
        box.error = 0;
}

// Count-weighted mean per channel, rounded to nearest by adding 0.5 before truncation.
QRgb average(const Box& box)
{
    double n = 0, r = 0, g = 0, b = 0;
    for (const auto& [c, count] : box.colours) {
        n += count;
        r += double(qRed(c)) * count;
        g += double(qGreen(c)) * count;
        b += double(qBlue(c)) * count;
    }
    return qRgb(int(r / n + 0.5), int(g / n + 0.5), int(b / n + 0.5));
}

}  // namespace

const QList<QRgb>& vgaPalette()
{
    static const QList<QRgb> palette = {
        0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
        0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff,
    };
    // Built once on the first call and handed out by reference.
    return palette;
}

QImage snapToPalette(const QImage& image, const QList<QRgb>& palette)
{
    // Converting first lets every scan line be read as QRgb whatever the input format.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Alpha under 128 becomes 0, transparent black; every other pixel takes the palette colour
        // with that colour's own alpha.
        for (int x = 0; x < out.width(); ++x)
            line[x] = qAlpha(line[x]) < 128 ? 0u : palette[nearest(line[x], palette)];
    }
    return out;
}

QList<QRgb> medianCutPalette(const QImage& image, int maxColours)
{
    // std::map keeps the order fixed, so the palette is the same on every run.
    std::map<QRgb, int> histogram;
    // Pixels are keyed with alpha forced to 0xff so equal colours share one entry; black is left
    // out because index 0 already holds it.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRgb(0, 0, 0) != (line[x] | 0xff000000))
                ++histogram[line[x] | 0xff000000];
    }

    // Black takes index 0, so at most maxColours − 1 boxes may follow.
    QList<QRgb> palette{qRgb(0, 0, 0)};
    if (histogram.empty())
        return palette;

    std::vector<Box> boxes(1);
    boxes[0].colours.assign(histogram.begin(), histogram.end());
    measure(boxes[0]);
    // With maxColours 256 this stops at 255 boxes, 256 entries in all; it stops sooner once every
    // box holds one colour and its error is 0.
    while (int(boxes.size()) < maxColours - 1) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        if (worst->error <= 0)
            break;
        Box& box = *worst;
        const int axis = box.axis;
        // stable_sort keeps the map's order among equal channel values, so the cut is the same on
        // every run.
        std::stable_sort(box.colours.begin(), box.colours.end(), [axis](const auto& a, const auto& b) {
            return channel(a.first, axis) < channel(b.first, axis);
        });
        long long total = 0;
        for (const auto& entry : box.colours)
            total += entry.second;
        // Split at the weighted median, but never leave a half empty.
        long long seen = 0;
        // A box picked here has at least two colours. cut starts at 1 and stops at size − 1, so
        // each half keeps one. Counts 1, 1, 8 (total 10) never reach half, so cut ends at 2 and
        // the lower half keeps the first two colours.
        size_t cut = 1;
        for (; cut < box.colours.size() - 1; ++cut) {
            seen += box.colours[cut - 1].second;
            if (seen * 2 >= total)
                break;
        }
        Box upper;
        upper.colours.assign(box.colours.begin() + long(cut), box.colours.end());
        box.colours.resize(cut);
        // Both halves are measured before push_back, which may reallocate boxes and leave the box
        // reference dangling.
        measure(box);
        measure(upper);
        boxes.push_back(std::move(upper));
    }
    // Entries follow black in the order the boxes were made.
    for (const Box& box : boxes)
        palette.append(average(box));
    return palette;
}

QImage toIndexed(const QImage& image, const QList<QRgb>& palette)
{
    QImage out(image.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Caches the nearest entry per distinct colour, so the palette search runs once per colour
    // rather than once per pixel.
    std::map<QRgb, int> cache;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = src[x] | 0xff000000;
            auto it = cache.find(c);
            if (it == cache.end())
                it = cache.emplace(c, nearest(c, palette)).first;
            dst[x] = uchar(it->second);
        }
    }
    return out;
}

QByteArray encodeBmp(const QImage& indexed, int bitsPerPixel)
{
    if (indexed.format() != QImage::Format_Indexed8 || (bitsPerPixel != 4 && bitsPerPixel != 8)
        || indexed.colorCount() > (1 << bitsPerPixel))
        throw std::invalid_argument("encodeBmp: needs an indexed image that fits the bit depth");

    // At 4 bits exactly 16 entries are written, padded with black; at 8 bits, exactly the table's
    // own count.
    const int entries = bitsPerPixel == 4 ? 16 : indexed.colorCount();
    const quint32 imageSize = quint32(rowBytes(indexed.width(), bitsPerPixel) * indexed.height());
    // A 14-byte file header, a 40-byte info header and 4 bytes per entry: 16 entries give 118.
    const quint32 offset = 14 + 40 + 4 * quint32(entries);

    QByteArray out;
    out.append("BM");
    put32(out, offset + imageSize);
    put32(out, 0);  // two reserved words
    put32(out, offset);
    putInfoHeader(out, indexed.width(), indexed.height(), bitsPerPixel, imageSize, quint32(entries), 2835 /* 72 dpi */);
    putPalette(out, indexed.colorTable(), entries);
    putPixels(out, indexed, bitsPerPixel);
    return out;
}

QByteArray encodeIco(const QList<QImage>& images)
{
    const QList<QRgb>& vga = vgaPalette();
    QList<QByteArray> blobs;
    for (const QImage& source : images) {
        if (source.width() > 256 || source.height() > 256)
            throw std::invalid_argument("encodeIco: image too large");
        const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
        QImage indexed(argb.size(), QImage::Format_Indexed8);
        indexed.setColorTable(vga);
        QImage mask(argb.size(), QImage::Format_Indexed8);
        mask.setColorTable({0, 1});
        for (int y = 0; y < argb.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                const bool transparent = qAlpha(src[x]) == 0;
                // Only alpha 0 goes to the mask; any other pixel must equal a VGA entry exactly,
                // alpha included, or the icon is rejected.
                const int index = transparent ? 0 : int(vga.indexOf(src[x]));
                if (index < 0)
                    throw std::invalid_argument("encodeIco: colour outside the VGA palette");
                indexed.scanLine(y)[x] = uchar(index);
                mask.scanLine(y)[x] = transparent ? 1 : 0;
            }
        }
        const int w = argb.width(), h = argb.height();
        // 4-bit colour rows plus 1-bit mask rows: 32 × 32 gives (16 + 4) × 32 = 640 bytes.
        const quint32 size = quint32((rowBytes(w, 4) + rowBytes(w, 1)) * h);
        QByteArray blob;
        // Height counts the colour image and the mask together.
        putInfoHeader(blob, w, 2 * h, 4, size, 0, 0);
        putPalette(blob, vga, 16);
        putPixels(blob, indexed, 4);
        // The 1-bit mask: set bits let the background show through.
        const int maskStride = rowBytes(w, 1);
        // Mask rows are also bottom-up and bit 7 is the leftmost pixel: x = 9 sets 0x40 in byte 1.
        for (int y = h - 1; y >= 0; --y) {
            QByteArray row(maskStride, '\0');
            for (int x = 0; x < w; ++x)
                if (mask.constScanLine(y)[x])
                    row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
            blob.append(row);
        }
        blobs.append(blob);
    }

    QByteArray out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon
    put16(out, quint16(images.size()));
    // The first image starts after the 6-byte header and 16 bytes per directory entry: two images
    // give 38.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int w = images[i].width(), h = images[i].height();
        // A byte cannot hold 256, so that size is written as 0; larger images were rejected above.
        out.append(char(w == 256 ? 0 : w));
        out.append(char(h == 256 ? 0 : h));
        out.append(char(16));  // colours
        out.append(char(0));
        put16(out, 1);  // planes
        put16(out, 4);  // bits per pixel
        put32(out, quint32(blobs[i].size()));
        put32(out, offset);
        offset += quint32(blobs[i].size());
    }
    for (const QByteArray& blob : blobs)
        out.append(blob);
    return out;
}

}  // namespace resgen
