#include "picture/makeready.h"

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <libimagequant.h>

#include "picture/picture.h"
#include "picture/readiness.h"

namespace logo {

namespace {

Err invalid(const QString& why) { return Err::of(errnum::InvalidPicture, why); }

Err tooBig(QSize size)
{
    return Err::because(
        errnum::InvalidPicture, Why::PictureTooBig, {QString::number(size.width()), QString::number(size.height())},
        QStringLiteral("The picture is too big to decode (%1 x %2)").arg(size.width()).arg(size.height()));
}

// The rows the picture itself gets: all of them, or those above the bar.
int pictureRows(const MakeOptions& options) { return options.movingBar ? Height - BarRows : Height; }

// How wide the picture area looks on the 4:3 screen, for its height: 320
// columns show as 4/3 of the screen's height, `rows` rows as rows/400 of it.
double areaAspect(int rows) { return (4.0 / 3.0) * double(Height) / double(rows); }

// The bar's 20 colours: one turn of the colour wheel, so that it has no seam
// when the palette turns.
QRgb barColour(int entry)
{
    return QColor::fromHsv((entry - BarFirst) * 360 / (PaletteEntries - BarFirst), 255, 255).rgb();
}

struct LiqAttr {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
    void operator()(liq_image* i) const { liq_image_destroy(i); }
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};

void put16(QByteArray& b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void put32(QByteArray& b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }

// The one form Windows takes: 40-byte header, 256 entries, bottom-up rows.
QByteArray writeBitmap(const QList<QRgb>& palette, const std::vector<uchar>& pixels, int firstAnimated)
{
    constexpr int kOffBits = 14 + InfoHeaderSize + PaletteEntries * 4;
    constexpr int kPixels = Width * Height;  // 320 is a multiple of 4: rows need no padding
    QByteArray b(kOffBits + kPixels, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, quint32(b.size()));
    put32(b, 10, kOffBits);
    put32(b, 14, InfoHeaderSize);
    put32(b, 18, Width);
    put32(b, 22, Height);
    put16(b, 26, 1);
    put16(b, 28, Bits);
    put32(b, 30, 0);
    put32(b, 34, kPixels);
    put32(b, 46, PaletteEntries);
    put32(b, 50, quint32(firstAnimated));
    for (int i = 0; i < PaletteEntries; ++i) {
        const QRgb c = palette.value(i, qRgb(0, 0, 0));
        const int at = 14 + InfoHeaderSize + i * 4;
        b[at] = char(qBlue(c));
        b[at + 1] = char(qGreen(c));
        b[at + 2] = char(qRed(c));
    }
    char* out = b.data() + kOffBits;
    for (int y = 0; y < Height; ++y)
        std::copy_n(pixels.data() + (Height - 1 - y) * Width, Width, out + y * Width);
    return b;
}

// One output sample's share of the input: the first input index and a
// weight for each input from there on.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Lanczos-3, for the benchmark's comparison: weights for resampling `from` samples to `to`, the kernel widened
// by the reduction so that it filters out what the output cannot hold: no
// aliasing however large the photo.
std::vector<Taps> lanczosTaps(int from, int to)
{
    const double scale = double(from) / to;
    const double widen = std::max(1.0, scale);
    const double support = 3.0 * widen;
    std::vector<Taps> taps(static_cast<size_t>(to));
    for (int o = 0; o < to; ++o) {
        const double centre = (o + 0.5) * scale - 0.5;
        const int lo = int(std::ceil(centre - support));
        const int hi = int(std::floor(centre + support));
        Taps& t = taps[size_t(o)];
        t.first = std::max(0, lo);
        const int last = std::min(from - 1, hi);
        double sum = 0;
        std::vector<double> w;
        for (int i = t.first; i <= last; ++i) {
            const double x = (i - centre) / widen;
            double k = 1;
            if (x != 0) {
                const double px = M_PI * x;
                k = std::abs(x) < 3 ? 3 * std::sin(px) * std::sin(px / 3) / (px * px) : 0;
            }
            w.push_back(k);
            sum += k;
        }
        if (w.empty()) {  // a sample beyond every input: take the nearest
            t.first = std::clamp(int(std::lround(centre)), 0, from - 1);
            w.push_back(sum = 1);
        }
        for (const double k : w)
            t.weights.push_back(float(k / sum));
    }
    return taps;
}

// Scales in two passes with Lanczos-3, on sRGB values or in linear light.
QImage lanczos(const QImage& image, QSize to, bool linearLight)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    const int w = src.width(), h = src.height();
    float toLinear[256];
    for (int i = 0; i < 256; ++i) {
        const double c = i / 255.0;
        toLinear[i] = linearLight ? float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)) : float(i);
    }
    const std::vector<Taps> across = lanczosTaps(w, to.width());
    const std::vector<Taps> down = lanczosTaps(h, to.height());
    // Across each row first: h rows of to.width() samples, three channels.
    std::vector<float> rows(size_t(h) * to.width() * 3);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        float* out = rows.data() + size_t(y) * to.width() * 3;
        for (int x = 0; x < to.width(); ++x) {
            const Taps& t = across[size_t(x)];
            float r = 0, g = 0, b = 0;
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const QRgb c = line[t.first + int(k)];
                const float wk = t.weights[k];
                r += wk * toLinear[qRed(c)];
                g += wk * toLinear[qGreen(c)];
                b += wk * toLinear[qBlue(c)];
            }
            out[x * 3] = r;
            out[x * 3 + 1] = g;
            out[x * 3 + 2] = b;
        }
    }
    const auto back = [linearLight](float v) {
        if (linearLight) {
            const double c = std::clamp(double(v), 0.0, 1.0);
            v = float(255.0 * (c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055));
        }
        return std::clamp(int(std::lround(v)), 0, 255);
    };
    QImage result(to, QImage::Format_RGB32);
    std::vector<float> sum(size_t(to.width()) * 3);
    for (int y = 0; y < to.height(); ++y) {
        const Taps& t = down[size_t(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const float* in = rows.data() + size_t(t.first + int(k)) * to.width() * 3;
            const float wk = t.weights[k];
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += wk * in[i];
        }
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < to.width(); ++x)
            line[x] = qRgb(back(sum[size_t(x) * 3]), back(sum[size_t(x) * 3 + 1]), back(sum[size_t(x) * 3 + 2]));
    }
    return result;
}

// Qt's smooth scaling: an area average over each output pixel's footprint,
// so a large photo does not alias; in linear light when asked.
QImage qtSmooth(const QImage& cut, QSize to, bool linearLight)
{
    if (!linearLight)
        return cut.convertToFormat(QImage::Format_RGB32).scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage wide = cut.convertToFormat(QImage::Format_RGBX64);
    wide.setColorSpace(QColorSpace::SRgb);
    wide.convertToColorSpace(QColorSpace::SRgbLinear);
    QImage scaled = wide.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setColorSpace(QColorSpace::SRgbLinear);
    scaled.convertToColorSpace(QColorSpace::SRgb);
    return scaled.convertToFormat(QImage::Format_RGB32);
}

// The bytes handed to a decoder a piece at a time, asking before each piece
// whether to go on: a decoder reads as it decodes, so how far it has read is
// how far it has got. (Qt's JPEG reader takes a QBuffer's bytes whole.)
class PolledBytes : public QIODevice {
public:
    PolledBytes(const QByteArray& bytes, const Progress& progress)
        : bytes_(bytes)
        , progress_(progress)
    {
    }
    bool stopped() const { return stopped_; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 at = pos();
        if (stopped_ || (progress_ && !progress_(int(at * 100 / std::max<qint64>(1, bytes_.size()))))) {
            stopped_ = true;
            return -1;
        }
        const qint64 n = std::min(max, qint64(bytes_.size()) - at);
        std::copy_n(bytes_.constData() + at, std::max<qint64>(0, n), data);
        return std::max<qint64>(0, n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray bytes_;
    const Progress& progress_;
    bool stopped_ = false;
};

// Where the whole stands, in per cent, once the picture is decoded and once it
// is laid out: about what those stages take of a 12 MP photo's time.
constexpr int DecodedAt = 50;
constexpr int LaidOutAt = 55;

Err stoppedErr() { return invalid(QStringLiteral("Stopped before it was ready")); }

// The stages' own progress as one count of the whole that never goes back
// (the quantiser's own count does), asked at every step; remembers a no.
class Stages {
public:
    explicit Stages(const Progress& whole)
        : whole_(whole)
    {
    }
    // A stage that takes the whole from `from` to `to` per cent.
    Progress stage(int from, int to)
    {
        return [this, from, to](int percent) { return report(from + (to - from) * std::clamp(percent, 0, 100) / 100); };
    }
    bool report(int percent)
    {
        high_ = std::max(high_, percent);
        if (!stopped_ && whole_ && !whole_(high_))
            stopped_ = true;
        return !stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    const Progress& whole_;
    int high_ = 0;
    bool stopped_ = false;
};

QImage scaledPart(const QImage& image, const QRect& part, QSize to, const MakeOptions& options)
{
    const QImage cut = part == image.rect() ? image : image.copy(part);
    return options.lanczos ? lanczos(cut, to, options.linearLight) : qtSmooth(cut, to, options.linearLight);
}

}  // namespace

QByteArray pictureFormat(QByteArrayView bytes)
{
    QByteArray copy = bytes.toByteArray();
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    static const QList<QByteArray> known{"bmp", "png", "jpeg", "gif", "webp", "tiff"};
    return known.contains(format) ? format : QByteArray();
}

QString formatName(const QByteArray& format)
{
    if (format == "webp")
        return QStringLiteral("WebP");
    return QString::fromLatin1(format).toUpper();
}

Result<QImage> decodePicture(const QByteArray& bytes, QSize enough, double cropAspect, const Progress& progress)
{
    const QByteArray format = pictureFormat(bytes);
    if (format.isEmpty())
        return {{}, invalid(bytes.isEmpty() ? QStringLiteral("The file is empty") : QStringLiteral("Not a picture"))};
    if (format == "bmp") {
        // The loader's own checks stand in front of Qt's bitmap reader.
        const Result<Picture> picture = PictureLoader::fromBytes(bytes);
        if (!picture.ok())
            return {{}, picture.err};
        return {picture.value.image, Err::ok()};
    }

    PolledBytes buffer(bytes, progress);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QImageReader::setAllocationLimit(PictureLoader::allocationLimitMB);
    const QuietDecoding quiet;
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(PictureLoader::allocationLimitMB) << 20)
        return {{}, tooBig(size)};
    if (size.isValid() && enough.isValid() && cropAspect > 0) {
        // Only a part is shown: that part must hold enough.
        const double aspect = double(size.width()) / size.height();
        if (aspect > cropAspect)
            enough.setWidth(int(std::ceil(enough.width() * aspect / cropAspect)));
        else
            enough.setHeight(int(std::ceil(enough.height() * cropAspect / aspect)));
    }
    if (size.isValid() && enough.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // A JPEG decodes at 1/2, 1/4 or 1/8 for little more than the cost of
        // reading it, and its reduction filters without aliasing.
        int denom = 8;
        while (denom > 1 && (size.width() / denom < enough.width() || size.height() / denom < enough.height()))
            denom /= 2;
        if (denom > 1)
            reader.setScaledSize(QSize((size.width() + denom - 1) / denom, (size.height() + denom - 1) / denom));
    }
    QImage image = reader.read();
    if (buffer.stopped())
        return {{}, stoppedErr()};
    if (image.isNull()) {
        if (reader.error() == QImageReader::InvalidDataError && size.isValid()
            && qint64(size.width()) * size.height() > (qint64(PictureLoader::allocationLimitMB) << 20) / 8)
            return {{}, tooBig(size)};
        return {{}, invalid(reader.errorString())};
    }
    return {image, Err::ok()};
}

QImage laidOut(const QImage& picture, const MakeOptions& options)
{
    const int rows = pictureRows(options);
    QImage canvas(Width, rows, QImage::Format_RGB32);
    canvas.fill(options.background);
    if (picture.isNull())
        return canvas;

    // In sRGB and opaque, a see-through picture over the background colour.
    QImage source = picture;
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace(QColorSpace::SRgb))
        source.convertToColorSpace(QColorSpace::SRgb);
    if (source.hasAlphaChannel()) {
        QImage flat(source.size(), QImage::Format_RGB32);
        flat.fill(options.background);
        QPainter painter(&flat);
        painter.drawImage(0, 0, source);
        painter.end();
        source = flat;
    }

    const double target = areaAspect(rows);
    // A picture of exactly 320 x 400 is already drawn for the boot screen.
    const double aspect = source.size() == QSize(Width, Height) ? 4.0 / 3.0 : double(source.width()) / source.height();
    QRect part = source.rect();
    QRect place(0, 0, Width, rows);
    switch (options.fit) {
    case Fit::Stretch:
        break;
    case Fit::Fill:
        if (aspect > target) {
            const int w = qBound(1, int(std::lround(source.width() * target / aspect)), source.width());
            part = QRect((source.width() - w) / 2, 0, w, source.height());
        } else if (aspect < target) {
            const int h = qBound(1, int(std::lround(source.height() * aspect / target)), source.height());
            part = QRect(0, (source.height() - h) / 2, source.width(), h);
        }
        break;
    case Fit::Fit:
        if (aspect > target) {
            const int h = qBound(1, int(std::lround(rows * target / aspect)), rows);
            place = QRect(0, (rows - h) / 2, Width, h);
        } else if (aspect < target) {
            const int w = qBound(1, int(std::lround(Width * aspect / target)), Width);
            place = QRect((Width - w) / 2, 0, w, rows);
        }
        break;
    }
    const QImage scaled = scaledPart(source, part, place.size(), options);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(place.topLeft(), scaled);
    return canvas;
}

QRgb sixBitColour(QRgb colour)
{
    const auto six = [](int c) {
        const int v = c >> 2;
        return (v * 255 + 31) / 63;
    };
    return qRgb(six(qRed(colour)), six(qGreen(colour)), six(qBlue(colour)));
}

namespace {

// One step of the VGA's 6-bit levels, in 8-bit values.
constexpr float kStep = 255.0f / 63.0f;

// A palette byte as the screen shows it: Windows loads its top 6 bits.
float shownLevel(int c) { return float(c >> 2) * kStep; }

// The byte whose top 6 bits are the level nearest to c, its low bits the
// level's top bits again, so that 63 is stored as 255.
int nearestLevel(int c)
{
    const int v = (c * 63 + 127) / 255;
    return (v << 2) | (v >> 4);
}

QRgb onGrid(QRgb c) { return qRgb(nearestLevel(qRed(c)), nearestLevel(qGreen(c)), nearestLevel(qBlue(c))); }

// The palette as the screen shows it, with a quick way to the nearest entry:
// entries sorted by green, searched outwards from the wanted green until the
// green distance alone exceeds the best found. Exact, and a few dozen
// distances a pixel instead of 256.
class ShownPalette {
public:
    explicit ShownPalette(const QList<QRgb>& palette)
    {
        for (int i = 0; i < int(palette.size()); ++i) {
            const QRgb c = palette[i];
            entries.push_back({shownLevel(qRed(c)), shownLevel(qGreen(c)), shownLevel(qBlue(c)), i});
        }
        index();
    }

    // Colours anywhere in 0..255, not only on the grid: (r, g, b) in turn.
    explicit ShownPalette(const std::vector<float>& colours)
    {
        for (int i = 0; i < int(colours.size() / 3); ++i)
            entries.push_back({colours[size_t(i) * 3], colours[size_t(i) * 3 + 1], colours[size_t(i) * 3 + 2], i});
        index();
    }

    // The entry nearest to (r, g, b), each 0..255; `shown` gets its colour
    // and `distance` the squared distance to it.
    int nearest(const float want[3], float shown[3], float& distance) const;

private:
    void index()
    {
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.g < b.g; });
        for (int level = 0, at = 0; level < 256; ++level) {
            while (at < int(entries.size()) && entries[size_t(at)].g < float(level))
                ++at;
            from[level] = at;
        }
    }

    struct Entry {
        float r, g, b;
        int index;
    };
    std::vector<Entry> entries;
    int from[256];
};

int ShownPalette::nearest(const float want[3], float shown[3], float& distance) const
{
    const float r = want[0], g = want[1], b = want[2];
    const int n = int(entries.size());
    const int start = std::min(from[std::clamp(int(g), 0, 255)], n - 1);
    float best = 1e30f;
    int found = start;
    const auto consider = [&](int at) {
        const Entry& e = entries[size_t(at)];
        const float dr = e.r - r, dg = e.g - g, db = e.b - b;
        const float d = dr * dr + dg * dg + db * db;
        // The lower index wins a tie, so a colour twice in the palette
        // always takes the same entry.
        if (d < best || (d == best && e.index < entries[size_t(found)].index)) {
            best = d;
            found = at;
        }
    };
    for (int up = start, down = start - 1; up < n || down >= 0;) {
        const float gu = up < n ? std::abs(entries[size_t(up)].g - g) : 1e30f;
        const float gd = down >= 0 ? g - entries[size_t(down)].g : 1e30f;
        if (std::min(gu, gd) * std::min(gu, gd) > best)
            break;
        if (gu <= gd)
            consider(up++);
        else
            consider(down--);
    }
    const Entry& e = entries[size_t(found)];
    shown[0] = e.r;
    shown[1] = e.g;
    shown[2] = e.b;
    distance = best;
    return e.index;
}

// Lloyd's steps on the palette against the picture's own colours, the way
// the remap will judge them: each entry moves to the mean of the colours
// nearest to it, then back to the nearest grid point. The quantiser's
// palette is a good start but was made for its own colour space; these
// steps fit it to the sRGB distance the remap uses, which pays most on
// smooth gradients. Entry 0, the background, stays where it is.
void refine(const QImage& rgb, QRgb background, QList<QRgb>& palette)
{
    constexpr int kSteps = 25;
    const int n = int(palette.size());
    if (n < 2)
        return;
    // Each colour once with its count; background pixels stay entry 0
    // whatever the palette is, so they do not pull on it.
    std::vector<quint32> all;
    all.reserve(size_t(rgb.width()) * rgb.height());
    const QRgb flat = background & 0xffffffu;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((line[x] & 0xffffffu) != flat)
                all.push_back(line[x] & 0xffffffu);
    }
    std::sort(all.begin(), all.end());
    struct Colour {
        float c[3];
        double count;
    };
    std::vector<Colour> colours;
    for (size_t i = 0; i < all.size();) {
        size_t j = i;
        while (j < all.size() && all[j] == all[i])
            ++j;
        colours.push_back({{float(qRed(all[i])), float(qGreen(all[i])), float(qBlue(all[i]))}, double(j - i)});
        i = j;
    }

    std::vector<float> centre(size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        centre[size_t(i) * 3] = shownLevel(qRed(palette[i]));
        centre[size_t(i) * 3 + 1] = shownLevel(qGreen(palette[i]));
        centre[size_t(i) * 3 + 2] = shownLevel(qBlue(palette[i]));
    }
    std::vector<int> owner(colours.size(), -1);
    std::vector<double> sum(size_t(n) * 4);
    for (int step = 0; step < kSteps; ++step) {
        const ShownPalette search(centre);
        std::fill(sum.begin(), sum.end(), 0.0);
        bool moved = false;
        for (size_t k = 0; k < colours.size(); ++k) {
            float got[3], distance = 0;
            const int i = search.nearest(colours[k].c, got, distance);
            moved |= owner[k] != i;
            owner[k] = i;
            for (int c = 0; c < 3; ++c)
                sum[size_t(i) * 4 + c] += colours[k].c[c] * colours[k].count;
            sum[size_t(i) * 4 + 3] += colours[k].count;
        }
        if (!moved)
            break;
        for (int i = 1; i < n; ++i)
            if (const double weight = sum[size_t(i) * 4 + 3]; weight > 0)
                for (int c = 0; c < 3; ++c)
                    centre[size_t(i) * 3 + c] = float(sum[size_t(i) * 4 + c] / weight);
    }
    for (int i = 1; i < n; ++i) {
        int v[3];
        for (int c = 0; c < 3; ++c) {
            const int l = std::clamp(int(std::lround(centre[size_t(i) * 3 + c] / kStep)), 0, 63);
            v[c] = (l << 2) | (l >> 4);
        }
        palette[i] = qRgb(v[0], v[1], v[2]);
    }
}

// Each pixel to a palette entry, judged by the colours the screen shows.
//
// Dithered: Floyd-Steinberg in sRGB values, serpentine, but only where the
// palette has nothing within two screen steps of the pixel's own colour.
// Closer than that, the nearest entry is what the screen shows best and the
// error is dropped: diffusing a remainder smaller than a step turns a flat
// area or a gentle gradient into noise, which the eye (and SSIM) minds more
// than the step. Pixels of exactly the background colour stay entry 0, so
// the border around a fitted picture is flat whatever the picture does.
void remap(const QImage& rgb, const QList<QRgb>& palette, QRgb background, bool dither, std::vector<uchar>& pixels)
{
    constexpr float kNear = 2 * kStep;
    const ShownPalette shown(palette);
    const int w = rgb.width(), h = rgb.height();
    // Two rows of error, one pixel of margin each side.
    std::vector<float> here(size_t(w + 2) * 3, 0.0f), next(size_t(w + 2) * 3, 0.0f);
    const QRgb flat = background | 0xff000000u;
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = pixels.data() + size_t(y) * w;
        const bool back = y % 2 == 1;
        const int step = back ? -1 : 1;
        for (int i = 0; i < w; ++i) {
            const int x = back ? w - 1 - i : i;
            const QRgb c = line[x] | 0xff000000u;
            if (c == flat) {
                out[x] = 0;
                continue;
            }
            const float own[3] = {float(qRed(c)), float(qGreen(c)), float(qBlue(c))};
            float got[3], distance = 0;
            out[x] = uchar(shown.nearest(own, got, distance));
            if (!dither || distance <= kNear * kNear)
                continue;
            const float* e = here.data() + size_t(x + 1) * 3;
            float want[3];
            for (int k = 0; k < 3; ++k)
                want[k] = std::clamp(own[k] + e[k], 0.0f, 255.0f);
            out[x] = uchar(shown.nearest(want, got, distance));
            float* ahead = here.data() + size_t(x + 1 + step) * 3;
            float* below = next.data() + size_t(x + 1) * 3;
            for (int k = 0; k < 3; ++k) {
                const float err = want[k] - got[k];
                ahead[k] += err * (7.0f / 16);
                below[k - step * 3] += err * (3.0f / 16);
                below[k] += err * (5.0f / 16);
                below[k + step * 3] += err * (1.0f / 16);
            }
        }
        std::swap(here, next);
        std::fill(next.begin(), next.end(), 0.0f);
    }
}

// Colours once each, in order (entry 0 stays first), then entry 0 again up
// to `size`: unused entries repeat the background rather than flash black at
// boot.
QList<QRgb> distinct(const QList<QRgb>& colours, int size)
{
    QList<QRgb> out;
    for (const QRgb c : colours)
        if (!out.contains(c))
            out.append(c);
    while (out.size() < size)
        out.append(out.value(0));
    return out;
}

}  // namespace

Result<QByteArray> readyBitmap(const QImage& laid, const MakeOptions& options, const Progress& progress)
{
    const int rows = pictureRows(options);
    if (laid.size() != QSize(Width, rows))
        return {{}, invalid(QStringLiteral("The picture is not laid out for the logo"))};
    const int colours = options.movingBar ? BarFirst : PaletteEntries;
    const bool onScreen = options.ditherOnScreen && options.sixBitPalette;

    // The quantiser sees only colours the screen can show, so that its
    // palette lands on the grid and rounding merges or moves few entries.
    uchar level[256];
    for (int c = 0; c < 256; ++c)
        level[c] = onScreen ? uchar(std::lround(((c * 63 + 127) / 255) * kStep)) : uchar(c);
    QImage rgba = laid.convertToFormat(QImage::Format_RGBA8888);
    if (onScreen) {
        for (int y = 0; y < rows; ++y) {
            uchar* line = rgba.scanLine(y);
            for (int x = 0; x < Width * 4; x += 4)
                for (int k = 0; k < 3; ++k)
                    line[x + k] = level[line[x + k]];
        }
    }
    std::unique_ptr<liq_attr, LiqAttr> attr(liq_attr_create());
    if (!attr)
        return {{}, invalid(QStringLiteral("The quantiser could not start"))};
    liq_set_max_colors(attr.get(), colours);
    if (progress)
        liq_attr_set_progress_callback(
            attr.get(), [](float percent, void* hook) { return int((*static_cast<const Progress*>(hook))(int(percent))); },
            const_cast<Progress*>(&progress));
    if (options.posterize > 0)
        liq_set_min_posterization(attr.get(), options.posterize);
    std::vector<const uchar*> lines(rows);
    for (int y = 0; y < rows; ++y)
        lines[y] = rgba.constScanLine(y);
    std::unique_ptr<liq_image, LiqAttr> image(liq_image_create_rgba_rows(
        attr.get(), reinterpret_cast<void* const*>(const_cast<uchar**>(lines.data())), Width, rows, 0));
    if (!image)
        return {{}, invalid(QStringLiteral("The quantiser refused the picture"))};
    // The background is entry 0 whatever the picture holds: it is the border
    // of the screen too.
    const liq_color background{level[qRed(options.background)], level[qGreen(options.background)],
                               level[qBlue(options.background)], 255};
    liq_image_add_fixed_color(image.get(), background);

    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw)
        return {{}, invalid(QStringLiteral("The picture could not be quantised"))};
    std::unique_ptr<liq_result, LiqAttr> result(raw);
    std::vector<uchar> pixels(size_t(Width) * Height, 0);
    QList<QRgb> palette(PaletteEntries, qRgb(0, 0, 0));
    if (!onScreen) {
        // libimagequant remaps against its own 8-bit palette.
        liq_set_dithering_level(result.get(), options.dither ? 1.0f : 0.0f);
        if (liq_write_remapped_image(result.get(), image.get(), pixels.data(), size_t(Width) * rows) != LIQ_OK)
            return {{}, invalid(QStringLiteral("The picture could not be remapped"))};
    }
    const liq_palette* found = liq_get_palette(result.get());

    // The fixed colour comes back wherever the quantiser put it: swap it to 0.
    int backgroundAt = 0;
    int best = INT_MAX;
    for (int i = 0; i < int(found->count); ++i) {
        const liq_color& c = found->entries[i];
        const int d = std::abs(c.r - background.r) + std::abs(c.g - background.g) + std::abs(c.b - background.b);
        if (d < best) {
            best = d;
            backgroundAt = i;
        }
    }
    for (int i = 0; i < int(found->count); ++i)
        palette[i] = qRgb(found->entries[i].r, found->entries[i].g, found->entries[i].b);
    std::swap(palette[0], palette[backgroundAt]);
    palette[0] = options.background | 0xff000000u;
    if (onScreen) {
        // Each entry at the nearest colour the 6-bit palette can show (where
        // Windows would simply cut the low bits off), entries that became
        // the same merged, then every pixel remapped against what the screen
        // will show.
        QList<QRgb> grid;
        for (int i = 0; i < int(found->count); ++i)
            grid.append(onGrid(palette[i]));
        grid = distinct(grid, 0);
        const QImage rgb = laid.convertToFormat(QImage::Format_RGB32);
        refine(rgb, options.background, grid);
        grid = distinct(grid, 0);
        remap(rgb, grid, options.background, options.dither, pixels);
        const QList<QRgb> full = distinct(grid, colours);
        std::copy(full.begin(), full.end(), palette.begin());
    } else {
        if (backgroundAt != 0) {
            uchar swapped[256];
            for (int i = 0; i < 256; ++i)
                swapped[i] = uchar(i);
            swapped[0] = uchar(backgroundAt);
            swapped[backgroundAt] = 0;
            for (size_t i = 0; i < size_t(Width) * rows; ++i)
                pixels[i] = swapped[pixels[i]];
        }
        // Unused entries repeat the background rather than flash black at boot.
        for (int i = int(found->count); i < colours; ++i)
            palette[i] = palette[0];
        if (options.sixBitPalette)
            for (int i = 0; i < colours; ++i)
                palette[i] = onGrid(palette[i]);
    }

    if (options.movingBar) {
        for (int i = BarFirst; i < PaletteEntries; ++i)
            palette[i] = barColour(i);
        // Two turns of the wheel across the screen; one step moves it 8 pixels.
        for (int y = rows; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                pixels[size_t(y) * Width + x] = uchar(BarFirst + (x / 8) % (PaletteEntries - BarFirst));
    }
    return {writeBitmap(palette, pixels, options.movingBar ? BarFirst : 0), Err::ok()};
}

Result<QByteArray> makeReady(const QByteArray& source, const MakeOptions& options, const Progress& progress)
{
    // Twice the logo's pixels in each direction over the part that is shown
    // keeps all the detail the scaler can use.
    const double crop = options.fit == Fit::Fill ? areaAspect(pictureRows(options)) : 0;
    Stages stages(progress);
    const Result<QImage> picture = decodePicture(source, options.reducedDecode ? QSize(2 * Width, 2 * Height) : QSize(),
                                                 crop, stages.stage(0, DecodedAt));
    if (stages.stopped() || !stages.report(DecodedAt))
        return {{}, stoppedErr()};
    if (!picture.ok())
        return {{}, picture.err};
    const QImage laid = laidOut(picture.value, options);
    if (!stages.report(LaidOutAt))
        return {{}, stoppedErr()};
    Result<QByteArray> ready = readyBitmap(laid, options, stages.stage(LaidOutAt, 99));
    if (stages.stopped())
        return {{}, stoppedErr()};
    if (ready.ok())
        stages.report(100);
    return ready;
}

}  // namespace logo
