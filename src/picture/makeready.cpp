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

Result<QByteArray> readyBitmap(const QImage& laid, const MakeOptions& options, const Progress& progress)
{
    const int rows = pictureRows(options);
    if (laid.size() != QSize(Width, rows))
        return {{}, invalid(QStringLiteral("The picture is not laid out for the logo"))};
    const int colours = options.movingBar ? BarFirst : PaletteEntries;

    const QImage rgba = laid.convertToFormat(QImage::Format_RGBA8888);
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
    const liq_color background{uchar(qRed(options.background)), uchar(qGreen(options.background)),
                               uchar(qBlue(options.background)), 255};
    liq_image_add_fixed_color(image.get(), background);

    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw)
        return {{}, invalid(QStringLiteral("The picture could not be quantised"))};
    std::unique_ptr<liq_result, LiqAttr> result(raw);
    liq_set_dithering_level(result.get(), options.dither ? 1.0f : 0.0f);
    std::vector<uchar> pixels(size_t(Width) * Height, 0);
    if (liq_write_remapped_image(result.get(), image.get(), pixels.data(), size_t(Width) * rows) != LIQ_OK)
        return {{}, invalid(QStringLiteral("The picture could not be remapped"))};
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
    QList<QRgb> palette(PaletteEntries, qRgb(0, 0, 0));
    for (int i = 0; i < int(found->count); ++i)
        palette[i] = qRgb(found->entries[i].r, found->entries[i].g, found->entries[i].b);
    std::swap(palette[0], palette[backgroundAt]);
    palette[0] = options.background | 0xff000000u;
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
    if (options.sixBitPalette) {
        // Each entry at the nearest colour the 6-bit palette can show, where
        // Windows would simply cut the low bits off.
        for (int i = 0; i < colours; ++i) {
            const auto near6 = [](int c) {
                const int v = (c * 63 + 127) / 255;
                return (v << 2) | (v >> 4);
            };
            const QRgb c = palette[i];
            palette[i] = qRgb(near6(qRed(c)), near6(qGreen(c)), near6(qBlue(c)));
        }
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
