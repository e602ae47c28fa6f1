// Making any picture a logo Windows 95 shows: what comes out of every kind of
// source, the geometry at 4:3, the moving bar, the background and dithering.

#include <QPainter>
#include <QtEndian>
#include <QtTest>

#include "hostfiles.h"
#include "logobmp.h"
#include "picture/makeready.h"
#include "picture/picture.h"
#include "picture/readiness.h"

using logo::Fit;
using logo::MakeOptions;
Q_DECLARE_METATYPE(MakeOptions)

namespace {

QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x * y) % 256));
    return image;
}

// A header that claims width x height with almost nothing behind it.
QByteArray hugeBmp(int width, int height)
{
    QByteArray b = makeBmp({.width = 1, .height = 1, .bits = 24});
    qToLittleEndian<qint32>(width, b.data() + 18);
    qToLittleEndian<qint32>(height, b.data() + 22);
    return b;
}

QByteArray hugePng(quint32 width, quint32 height)
{
    QByteArray b = encoded(QImage(1, 1, QImage::Format_RGB32), "png");
    qToBigEndian<quint32>(width, b.data() + 16);
    qToBigEndian<quint32>(height, b.data() + 20);
    // The header chunk's CRC over its type and data, so only the size is forged.
    quint32 crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(b[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    qToBigEndian<quint32>(~crc, b.data() + 29);
    return b;
}

// A GIF of four colours, written by hand (Qt reads GIF but does not write it):
// LZW codes of 3 bits, each pixel a literal, the table cleared every two.
QByteArray gif(int w, int h)
{
    QByteArray b("GIF89a");
    b.append(char(w)).append(char(w >> 8)).append(char(h)).append(char(h >> 8));
    b.append(char(0x81)).append('\0').append('\0');  // global table of 4 entries
    for (const QRgb c : {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(40, 80, 255)})
        b.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    b.append(',').append(QByteArray(4, '\0'));
    b.append(char(w)).append(char(w >> 8)).append(char(h)).append(char(h >> 8)).append('\0');
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            codes.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    for (int i = 0; i < w * h; ++i) {
        if (i % 2 == 0)
            put(4);  // clear
        put((i % w / 5 + i / w / 5) % 4);
    }
    put(5);  // end of information
    if (count > 0)
        codes.append(char(bits & 0xff));
    b.append(char(2));  // minimum code size
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        b.append(char(block.size())).append(block);
    }
    b.append('\0').append(';');
    return b;
}

QImage decodedLogo(const QByteArray& bytes)
{
    const Result<Picture> p = PictureLoader::fromBytes(bytes);
    return p.ok() ? p.value.image : QImage();
}

// The dark shape's extent on the screen: columns count 5/3 of a row. The
// background is yellow, so that it is no part of the shape and no part of the
// white around the disc.
double shownAspect(const QImage& logo, int rows = 400)
{
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < logo.width(); ++x)
            if (qGray(logo.pixel(x, y)) < 100) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
    if (right < 0)
        return 0;
    return (right - left + 1) * (5.0 / 3.0) / (bottom - top + 1);
}

// A channel of a palette entry as the screen shows it: its top 6 bits.
double shown(int c) { return (c >> 2) * 255.0 / 63.0; }

// The mean over pixels and channels of |shown - source|, and the same of the
// signed error averaged over each run of 8 columns (what the eye sees of a
// fine pattern), for a logo made from a laid-out picture.
std::pair<double, double> shownError(const QImage& laid, const QByteArray& made)
{
    const QImage logo = decodedLogo(made);
    if (logo.isNull())
        return {1e9, 1e9};
    double sum = 0, local = 0;
    int runs = 0;
    for (int y = 0; y < laid.height(); ++y) {
        const uchar* line = logo.constScanLine(y);
        double run[3] = {0, 0, 0};
        for (int x = 0; x < laid.width(); ++x) {
            const QRgb want = laid.pixel(x, y), got = logo.color(line[x]);
            const double d[3] = {shown(qRed(got)) - qRed(want), shown(qGreen(got)) - qGreen(want),
                                 shown(qBlue(got)) - qBlue(want)};
            for (int k = 0; k < 3; ++k) {
                sum += std::abs(d[k]);
                run[k] += d[k];
            }
            if (x % 8 == 7) {
                for (double& r : run) {
                    local += std::abs(r / 8);
                    r = 0;
                }
                ++runs;
            }
        }
    }
    return {sum / (3.0 * laid.width() * laid.height()), local / (3.0 * runs)};
}

QImage disc(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const int r = qMin(w, h) / 4;
    painter.drawEllipse(QPoint(w / 2, h / 2), r, r);
    return image;
}

}  // namespace

class TestMakeReady : public QObject {
    Q_OBJECT
private slots:
    void sources_data();
    void sources();
    void aReadyLogoKeepsItsColours();
    void circleStaysRound_data();
    void circleStaysRound();
    void movingBar();
    void progress_data();
    void progress();
    void aNoStopsIt_data();
    void aNoStopsIt();
    void backgroundIsEntryZero();
    void paletteOnTheVgaGrid();
    void ditheringOnAndOff();
    void gradientsAsTheScreenShowsThem_data();
    void gradientsAsTheScreenShowsThem();
    void nearestShownColourUndithered();
    void paletteFitsWhatTheScreenShows();
    void flatColoursStayFlat_data();
    void flatColoursStayFlat();
    void formats();
};

void TestMakeReady::sources_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("error");  // 0 for a ready logo
    QTest::addColumn<bool>("tooBig");

    const auto bmp = [](BmpFields f) { return makeBmp(f, [](int x, int y) { return (x / 7 + y / 5) % 16; }); };
    QImage alpha(200, 150, QImage::Format_ARGB32);
    alpha.fill(Qt::transparent);
    QPainter(&alpha).fillRect(50, 40, 100, 70, QColor(200, 30, 30, 255));
    QImage grey(300, 200, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.setPixel(x, y, qRgb(x % 256, x % 256, x % 256));

    QTest::newRow("24-bit BMP, 640 x 480") << bmp({.width = 640, .height = 480, .bits = 24}) << 0 << false;
    QTest::newRow("RLE8") << bmp({.compression = 1}) << 0 << false;
    QTest::newRow("124-byte header") << bmp({.headerSize = 124}) << 0 << false;
    QTest::newRow("top-down") << bmp({.topDown = true}) << 0 << false;
    QTest::newRow("4-bit") << bmp({.bits = 4}) << 0 << false;
    QTest::newRow("PNG with alpha") << encoded(alpha, "png") << 0 << false;
    QTest::newRow("grey PNG") << encoded(grey, "png") << 0 << false;
    QTest::newRow("JPEG") << encoded(photo(800, 600), "jpg", 90) << 0 << false;
    QTest::newRow("JPEG, 4000 x 3000") << encoded(photo(4000, 3000), "jpg", 80) << 0 << false;
    QTest::newRow("GIF") << gif(40, 30) << 0 << false;
    QTest::newRow("1 x 1") << encoded(QImage(1, 1, QImage::Format_RGB32), "png") << 0 << false;
    QTest::newRow("320 x 400, ready already") << makeBmp({}) << 0 << false;
    QTest::newRow("BMP header claiming 60000 x 60000") << hugeBmp(60000, 60000) << 481 << true;
    QTest::newRow("PNG header claiming 60000 x 60000") << hugePng(60000, 60000) << 481 << true;
    QTest::newRow("cut-off PNG") << encoded(photo(100, 100), "png").left(200) << 481 << false;
    QTest::newRow("text") << QByteArray("a text file, not a picture\n") << 481 << false;
    QTest::newRow("empty") << QByteArray() << 481 << false;
}

void TestMakeReady::sources()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, error);
    QFETCH(bool, tooBig);
    const QByteArray before = bytes;
    const Result<QByteArray> made = logo::makeReady(bytes, {});
    QCOMPARE(bytes, before);
    QCOMPARE(made.err.number, error);
    QCOMPARE(made.err.why == Why::PictureTooBig, tooBig);
    if (error) {
        QVERIFY(!made.err.reason.isEmpty());
        return;
    }
    QCOMPARE(made.value.size(), 129078);
    const logo::Readiness r = logo::readiness(made.value);
    QVERIFY(r.ready());
    QCOMPARE(r.firstAnimated, 0);
    const QImage logo = decodedLogo(made.value);
    QCOMPARE(logo.size(), QSize(320, 400));
    QCOMPARE(logo.format(), QImage::Format_Indexed8);
}

void TestMakeReady::aReadyLogoKeepsItsColours()
{
    // Sixteen colours come back as they were, to what the 6-bit palette shows.
    const QByteArray source = makeBmp({}, [](int x, int y) { return (x / 20 + y / 25) % 16; });
    const QImage before = decodedLogo(source);
    const QImage after = decodedLogo(logo::makeReady(source, {.fit = Fit::Stretch}).value);
    QVERIFY(!after.isNull());
    for (int y = 3; y < 400; y += 25)
        for (int x = 5; x < 320; x += 20) {
            const QRgb a = logo::sixBitColour(before.pixel(x, y));
            const QRgb b = logo::sixBitColour(after.pixel(x, y));
            QVERIFY2(qAbs(qRed(a) - qRed(b)) <= 4 && qAbs(qGreen(a) - qGreen(b)) <= 4 && qAbs(qBlue(a) - qBlue(b)) <= 4,
                     qPrintable(QStringLiteral("%1,%2: %3 vs %4").arg(x).arg(y).arg(a, 0, 16).arg(b, 0, 16)));
        }
}

void TestMakeReady::circleStaysRound_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<int>("fit");
    QTest::addColumn<double>("aspect");  // of the disc on the 4:3 screen
    QTest::addColumn<bool>("bars");      // background at the left and right edges
    for (const auto& [name, fit] : {std::pair{"fit", Fit::Fit}, {"fill", Fit::Fill}, {"stretch", Fit::Stretch}})
        QTest::addRow("4:3 photo, %s", name) << QSize(1200, 900) << int(fit) << 1.0 << false;
    QTest::addRow("square, fit") << QSize(900, 900) << int(Fit::Fit) << 1.0 << true;
    QTest::addRow("square, fill") << QSize(900, 900) << int(Fit::Fill) << 1.0 << false;
    QTest::addRow("square, stretch") << QSize(900, 900) << int(Fit::Stretch) << 4.0 / 3.0 << false;
    QTest::addRow("wide 2:1, fit") << QSize(1600, 800) << int(Fit::Fit) << 1.0 << false;
    QTest::addRow("tall 1:2, fill") << QSize(600, 1200) << int(Fit::Fill) << 1.0 << false;
}

void TestMakeReady::circleStaysRound()
{
    QFETCH(QSize, source);
    QFETCH(int, fit);
    QFETCH(double, aspect);
    QFETCH(bool, bars);
    const MakeOptions options{.fit = Fit(fit), .background = qRgb(255, 255, 0)};
    const QImage logo = decodedLogo(
        logo::makeReady(encoded(disc(source.width(), source.height()), "png"), options).value);
    QVERIFY(!logo.isNull());
    const double shown = shownAspect(logo);
    QVERIFY2(qAbs(shown / aspect - 1) <= 0.02, qPrintable(QString::number(shown)));
    // The sides are entry 0 exactly when the picture is narrower than 4:3.
    const uchar* middle = logo.constScanLine(200);
    QCOMPARE(middle[0] == 0 && middle[319] == 0, bars);
}

void TestMakeReady::movingBar()
{
    const QByteArray made = logo::makeReady(encoded(photo(640, 480), "png"), {.movingBar = true}).value;
    QCOMPARE(made.size(), 129078);
    QCOMPARE(qFromLittleEndian<quint32>(made.constData() + 50), 236u);  // biClrImportant
    const logo::Readiness r = logo::readiness(made);
    QVERIFY(r.animated());
    QCOMPARE(r.firstAnimated, 236);
    const QImage logo = decodedLogo(made);
    QSet<int> barEntries;
    for (int y = 0; y < 400; ++y) {
        const uchar* line = logo.constScanLine(y);
        for (int x = 0; x < 320; ++x) {
            const bool inBar = y >= 400 - logo::BarRows;
            if (inBar != (line[x] >= 236))
                QFAIL(qPrintable(QStringLiteral("entry %1 at %2,%3").arg(line[x]).arg(x).arg(y)));
            if (inBar)
                barEntries.insert(line[x]);
        }
    }
    QCOMPARE(barEntries.size(), 20);
    // One step of the turn changes the bar's colours and nothing else.
    const QList<QRgb> turned = logo::rotated(logo.colorTable(), r.firstAnimated);
    QCOMPARE(turned.mid(0, 236), logo.colorTable().mid(0, 236));
    QVERIFY(turned.mid(236) != logo.colorTable().mid(236));
}

void TestMakeReady::progress_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("readsAsItDecodes");  // progress while it decodes, not only at the end
    QTest::newRow("PNG") << encoded(photo(1200, 900), "png") << true;
    QTest::newRow("JPEG") << encoded(photo(1200, 900), "jpg") << true;
    QTest::newRow("24-bit bitmap") << makeBmp({.width = 640, .height = 480, .bits = 24}) << false;
}

void TestMakeReady::progress()
{
    QFETCH(QByteArray, source);
    QFETCH(bool, readsAsItDecodes);
    QList<int> seen;
    const Result<QByteArray> made = logo::makeReady(source, {}, [&seen](int percent) {
        seen << percent;
        return true;
    });
    QVERIFY(made.ok());
    // Watching changes nothing in what is made.
    QCOMPARE(made.value, logo::makeReady(source, {}).value);
    QVERIFY(!seen.isEmpty());
    QVERIFY2(std::is_sorted(seen.cbegin(), seen.cend()), qPrintable(QString::number(seen.size())));
    QVERIFY(seen.first() >= 0);
    QCOMPARE(seen.last(), 100);
    QCOMPARE(seen.count(100), 1);
    const auto between = [&seen](int low, int high) {
        return std::any_of(seen.cbegin(), seen.cend(), [=](int p) { return p > low && p < high; });
    };
    QCOMPARE(between(0, 50), readsAsItDecodes);
    QVERIFY(between(55, 100));  // the quantiser's own count
}

void TestMakeReady::aNoStopsIt_data()
{
    // The hook says no at the first call at or past this per cent.
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("before");  // it has said no before this
    QTest::newRow("at once") << 0 << 1;
    QTest::newRow("while decoding") << 20 << 50;
    QTest::newRow("decoded") << 50 << 51;
    QTest::newRow("laid out") << 55 << 56;
    QTest::newRow("while quantising") << 56 << 99;
}

void TestMakeReady::aNoStopsIt()
{
    QFETCH(int, at);
    QFETCH(int, before);
    int saidNoAt = -1;
    int askedAfter = 0;
    const Result<QByteArray> made =
        logo::makeReady(encoded(photo(1200, 900), "png"), {}, [&](int percent) {
            if (saidNoAt >= 0) {
                ++askedAfter;
                return false;
            }
            if (percent < at)
                return true;
            saidNoAt = percent;
            return false;
        });
    QVERIFY(!made.ok());
    QCOMPARE(made.err.number, 481);
    QVERIFY(made.value.isEmpty());
    QVERIFY2(saidNoAt >= at && saidNoAt < before, qPrintable(QString::number(saidNoAt)));
    QCOMPARE(askedAfter, 0);
}

void TestMakeReady::backgroundIsEntryZero()
{
    // A tall picture on a red background: red is entry 0 and fills the sides,
    // however much red the picture itself holds.
    QImage tall(300, 900, QImage::Format_RGB32);
    tall.fill(qRgb(40, 200, 40));
    QPainter(&tall).fillRect(0, 0, 300, 300, qRgb(255, 0, 0));
    const QImage logo = decodedLogo(
        logo::makeReady(encoded(tall, "png"), {.fit = Fit::Fit, .background = qRgb(255, 0, 0)}).value);
    QCOMPARE(logo.color(0), qRgb(255, 0, 0));
    for (int y = 0; y < 400; y += 50) {
        QCOMPARE(int(logo.constScanLine(y)[0]), 0);
        QCOMPARE(int(logo.constScanLine(y)[319]), 0);
    }
}

void TestMakeReady::paletteOnTheVgaGrid()
{
    // Sixteen colours on a dark blue background: the entries past the last
    // one the picture uses repeat entry 0, and every channel of every entry
    // is one of the 64 levels the VGA's 6-bit palette shows (the level's six
    // bits, then its top two again).
    const QByteArray source = makeBmp({}, [](int x, int y) { return (x / 20 + y / 25) % 16; });
    const QImage logo = decodedLogo(logo::makeReady(source, {.fit = Fit::Fit, .background = qRgb(0, 0, 170)}).value);
    QVERIFY(!logo.isNull());
    const QList<QRgb> palette = logo.colorTable();
    QCOMPARE(palette.size(), 256);
    int highest = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x)
            highest = qMax(highest, int(logo.constScanLine(y)[x]));
    QVERIFY2(highest < 64, qPrintable(QString::number(highest)));
    for (int i = highest + 1; i < 256; ++i)
        QVERIFY2(palette[i] == palette[0], qPrintable(QStringLiteral("entry %1: %2").arg(i).arg(palette[i], 0, 16)));
    const auto onGrid = [](int c) { return c == ((c >> 2) << 2 | (c >> 6)); };
    for (int i = 0; i < 256; ++i) {
        const QRgb c = palette[i];
        QVERIFY2(onGrid(qRed(c)) && onGrid(qGreen(c)) && onGrid(qBlue(c)),
                 qPrintable(QStringLiteral("entry %1: %2").arg(i).arg(c, 0, 16)));
    }
}

void TestMakeReady::ditheringOnAndOff()
{
    // A smooth ramp in three channels has far more colours than the palette:
    // dithered, it is speckled; undithered, it is bands of one colour.
    QImage ramp(1280, 960, QImage::Format_RGB32);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixel(x, y, qRgb(x * 255 / 1279, y * 255 / 959, (x + y) * 255 / 2238));
    const QByteArray png = encoded(ramp, "png");
    const auto speckles = [&](bool dither) {
        const QImage logo = decodedLogo(logo::makeReady(png, {.fit = Fit::Stretch, .dither = dither}).value);
        int count = 0;
        for (int y = 0; y < 400; ++y) {
            const uchar* line = logo.constScanLine(y);
            for (int x = 1; x < 319; ++x)
                count += line[x] != line[x - 1] && line[x] != line[x + 1];
        }
        return count;
    };
    const int flat = speckles(false);
    const int dithered = speckles(true);
    QVERIFY2(dithered > 1000 && dithered > 5 * flat, qPrintable(QStringLiteral("%1 vs %2").arg(dithered).arg(flat)));
}

void TestMakeReady::gradientsAsTheScreenShowsThem_data()
{
    // Smooth gradients across the logo, laid out already. What the screen
    // shows of the made logo (each entry's top 6 bits) stays near the
    // picture pixel by pixel, and over each run of 8 pixels: the sky, with
    // more colours than the palette, within 1.65 on average, which a palette
    // dithered at 8 bits and rounded afterwards misses (1.84).
    QTest::addColumn<QImage>("laid");
    QTest::addColumn<bool>("dither");
    QTest::addColumn<double>("perPixel");  // bound on the mean |shown - source|
    QTest::addColumn<double>("perRun");    // bound on the mean |error| of 8-pixel runs

    QImage grey(320, 400, QImage::Format_RGB32);
    QImage sky(320, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x) {
            const int v = x * 255 / 319;
            grey.setPixel(x, y, qRgb(v, v, v));
            sky.setPixel(x, y, qRgb(20 + x * 210 / 319, 40 + x * 80 / 319 + y / 20, 120 - x * 40 / 319 + y / 10));
        }
    QTest::newRow("grey, dithered") << grey << true << 1.1 << 0.5;
    QTest::newRow("sky, dithered") << sky << true << 1.65 << 1.1;
    QTest::newRow("sky, undithered") << sky << false << 1.65 << 1.1;
}

void TestMakeReady::gradientsAsTheScreenShowsThem()
{
    QFETCH(QImage, laid);
    QFETCH(bool, dither);
    QFETCH(double, perPixel);
    QFETCH(double, perRun);
    const Result<QByteArray> made = logo::readyBitmap(laid, {.fit = Fit::Stretch, .dither = dither});
    QVERIFY(made.ok());
    const auto [pixel, run] = shownError(laid, made.value);
    QVERIFY2(pixel < perPixel && run < perRun, qPrintable(QStringLiteral("%1, %2").arg(pixel).arg(run)));
}

void TestMakeReady::paletteFitsWhatTheScreenShows()
{
    // A sunset with soft clouds: a colour ramp down the picture, mixed
    // towards pink by a smooth field, some thousands of grid colours for
    // 256 entries. The palette is fitted to the colours the remap sees,
    // so the root mean square of shown - source stays below 1.51 levels
    // (1.47; with the quantiser's palette only rounded to the grid, 1.55).
    QImage laid(320, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x) {
            const double v = y / 400.0;
            const double cloud = std::clamp(0.5 + 0.3 * std::sin(x / 23.0) * std::sin(y / 17.0 + x / 41.0), 0.0, 1.0);
            const auto mix = [&](double a, double b, double pink) {
                return int(std::lround((a + (b - a) * v) * (1 - cloud) + pink * cloud));
            };
            laid.setPixel(x, y, qRgb(mix(20, 255, 255), mix(40, 210, 190), mix(120, 120, 200)));
        }
    for (const bool dither : {true, false}) {
        const Result<QByteArray> made = logo::readyBitmap(laid, {.fit = Fit::Stretch, .dither = dither});
        QVERIFY(made.ok());
        const QImage logo = decodedLogo(made.value);
        QVERIFY(!logo.isNull());
        double squares = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 320; ++x) {
                const QRgb want = laid.pixel(x, y), got = logo.color(logo.constScanLine(y)[x]);
                for (const auto& [a, b] : {std::pair{shown(qRed(got)), qRed(want)}, {shown(qGreen(got)), qGreen(want)},
                                           {shown(qBlue(got)), qBlue(want)}})
                    squares += (a - b) * (a - b);
            }
        const double rms = std::sqrt(squares / (3.0 * 320 * 400));
        QVERIFY2(rms < 1.51, qPrintable(QStringLiteral("%1, dithered: %2").arg(rms).arg(dither)));
    }
}

void TestMakeReady::nearestShownColourUndithered()
{
    // Undithered, every pixel takes an entry as near as any to its colour,
    // judged by what the screen shows of the entries: the quick search
    // against a look at all 256.
    QImage laid(320, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 320; ++x)
            laid.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3 + x / 2) % 256, (x * y / 16) % 256));
    const QImage logo = decodedLogo(logo::readyBitmap(laid, {.fit = Fit::Stretch, .dither = false}).value);
    QVERIFY(!logo.isNull());
    const QList<QRgb> palette = logo.colorTable();
    const auto distance = [](QRgb entry, QRgb want) {
        const double dr = shown(qRed(entry)) - qRed(want), dg = shown(qGreen(entry)) - qGreen(want),
                     db = shown(qBlue(entry)) - qBlue(want);
        return dr * dr + dg * dg + db * db;
    };
    for (int y = 0; y < 400; y += 3)
        for (int x = 0; x < 320; ++x) {
            const QRgb want = laid.pixel(x, y);
            double best = 1e9;
            for (const QRgb entry : palette)
                best = std::min(best, distance(entry, want));
            const int taken = logo.constScanLine(y)[x];
            if (distance(palette[taken], want) > best + 1e-6)
                QFAIL(qPrintable(QStringLiteral("%1,%2 took entry %3 at %4, the nearest is at %5")
                                     .arg(x).arg(y).arg(taken).arg(distance(palette[taken], want)).arg(best)));
        }
}

void TestMakeReady::flatColoursStayFlat_data()
{
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("colour");  // of a block, off the 6-bit grid
    QTest::newRow("teal on black") << qRgb(0, 0, 0) << qRgb(0, 128, 128);
    QTest::newRow("grey on an off-grid blue") << qRgb(10, 30, 170) << qRgb(130, 130, 130);
    QTest::newRow("brown on an off-grid grey") << qRgb(100, 101, 102) << qRgb(150, 75, 1);
}

void TestMakeReady::flatColoursStayFlat()
{
    // A fitted picture of flat blocks, one of a colour the screen cannot show
    // exactly, beside a gradient that needs dithering: each block is one
    // entry throughout, and the background around it is entry 0 everywhere,
    // whatever error the dithering carries into them.
    QFETCH(QRgb, background);
    QFETCH(QRgb, colour);
    QImage tall(300, 900, QImage::Format_RGB32);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 300; ++x)
            tall.setPixel(x, y, y < 450 ? colour : qRgb(x * 255 / 299, (y - 450) * 255 / 449, 90));
    const MakeOptions options{.fit = Fit::Fit, .background = background};
    const QImage laid = logo::laidOut(tall, options);
    const QImage logo = decodedLogo(logo::readyBitmap(laid, options).value);
    QVERIFY(!logo.isNull());
    // Entry 0 is the background at the nearest colour the screen shows.
    const QRgb zero = logo.color(0);
    for (const auto& [got, want] : {std::pair{qRed(zero), qRed(background)}, {qGreen(zero), qGreen(background)},
                                    {qBlue(zero), qBlue(background)}})
        QVERIFY2(std::abs(shown(got) - want) <= 255.0 / 63 / 2, qPrintable(QString::number(zero, 16)));
    QSet<int> block, border;
    for (int y = 0; y < 400; ++y) {
        const uchar* line = logo.constScanLine(y);
        for (int x = 0; x < 320; ++x) {
            if (laid.pixel(x, y) == (background | 0xff000000u))
                border.insert(line[x]);
            else if (y > 8 && y < 190 && laid.pixel(x, y) == (colour | 0xff000000u))
                block.insert(line[x]);
        }
    }
    QCOMPARE(border, QSet<int>{0});
    QCOMPARE(block.size(), 1);
}

void TestMakeReady::formats()
{
    QCOMPARE(logo::pictureFormat(encoded(photo(8, 8), "png")), QByteArray("png"));
    QCOMPARE(logo::pictureFormat(encoded(photo(8, 8), "jpg")), QByteArray("jpeg"));
    QCOMPARE(logo::pictureFormat(makeBmp({})), QByteArray("bmp"));
    QCOMPARE(logo::pictureFormat(gif(4, 4)), QByteArray("gif"));
    QCOMPARE(QImage::fromData(gif(10, 10)).pixel(9, 9), qRgb(0, 160, 0));  // (9 / 5 + 9 / 5) % 4 = 2
    // An icon loads as a picture but is no logo to make.
    QCOMPARE(logo::pictureFormat(encoded(photo(16, 16), "ico")), QByteArray());
    QCOMPARE(logo::pictureFormat("plain text"), QByteArray());
    QCOMPARE(logo::formatName("png"), u"PNG"_qs);
    QCOMPARE(logo::formatName("webp"), u"WebP"_qs);
    QCOMPARE(logo::sixBitColour(qRgb(255, 130, 3)), qRgb(255, 130, 0));
}

QTEST_GUILESS_MAIN(TestMakeReady)
#include "tst_makeready.moc"
