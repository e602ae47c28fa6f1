// How good and how fast making a picture ready is, judged by what the boot
// screen shows. Draws its own test pictures (see bench/README.md), makes each
// a logo in stretch mode with Morvanta, with ImageMagick's usual recipe and
// with pngquant, and scores each through the 6-bit VGA palette with ffmpeg's
// SSIM against the source as ImageMagick scales it to 640 x 480. Then times a
// 4000 x 3000 JPEG against decoding it whole and scaling it with Qt alone.
//
//   bench_convert [folder to keep the pictures and results in] [rounds=5]
//
// Needs ImageMagick (convert), pngquant and ffmpeg on PATH for the scores:
//   sudo apt-get install imagemagick pngquant ffmpeg

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "picture/makeready.h"
#include "picture/picture.h"
#include "timing.h"

namespace {

// ---- Pictures, drawn here so that anyone can run the same set ----

quint32 hash(int x, int y, int seed)
{
    // Mixes x, y and seed into 32 bits with multiplies that wrap around in unsigned arithmetic, so
    // the same triple always gives the same value and the drawn pictures need no stored data.
    quint32 h = quint32(x) * 374761393u + quint32(y) * 668265263u + quint32(seed) * 2246822519u;
    // The xor-shift and multiply fold the high bits down into the low ones, which matter because
    // lattice keeps only the low 16 bits.
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Scales the low 16 bits of the hash to [0, 1]: 0 gives 0.0 and 0xffff gives 1.0.
double lattice(int x, int y, int seed) { return (hash(x, y, seed) & 0xffff) / 65535.0; }

// Value noise, smoothly interpolated; fbm adds octaves of it: the texture of
// hills, foliage and clouds.
double noise(double x, double y, int seed)
{
    // Uses floor rather than int() so that a negative coordinate falls in the cell to its left: x
    // = -0.5 gives xi = -1 and fx = 0.5, where int() would give 0.
    const int xi = int(std::floor(x)), yi = int(std::floor(y));
    const double fx = x - xi, fy = y - yi;
    // Applies the smoothstep 3f² - 2f³, whose slope is zero at each cell edge, so neighbouring
    // cells join without creases; fx = 0.5 gives sx = 0.5, and fx = 0.25 gives about 0.156.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
    const double c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
    // Blends the top pair of corners by sx, then the bottom pair, then the two results by sy; at
    // fx = fy = 0 it returns exactly the corner a.
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double fbm(double x, double y, int octaves, int seed)
{
    // Each octave has half the amplitude of the one before and about twice its frequency; dividing
    // by the summed amplitudes (0.96875 for 5 octaves) keeps the result in noise's [0, 1].
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // seed + o gives every octave its own lattice, so the octaves are not copies of each other
        // at different scales.
        sum += amp * noise(x, y, seed + o);
        norm += amp;
        x *= 2.03;
        y *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

QRgb mix(QRgb a, QRgb b, double t)
{
    // The clamp lets callers pass raw expressions such as (cloud - 0.55) * 3 that run outside [0,
    // 1]; t = 0 gives a, t = 1 gives b, and int() truncates each channel.
    t = std::clamp(t, 0.0, 1.0);
    return qRgb(int(qRed(a) + (qRed(b) - qRed(a)) * t), int(qGreen(a) + (qGreen(b) - qGreen(a)) * t),
                int(qBlue(a) + (qBlue(b) - qBlue(a)) * t));
}

// A landscape photo: sky, sun, ridges of hills and a textured meadow.
QImage landscape(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double v = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w;
            // Lays down the layers in order, each later one able to override the colour: sky,
            // cloud, sun, hills, meadow. The sky is fully warm from v = 0.625 down, where v * 1.6
            // reaches 1.
            QRgb c = mix(qRgb(40, 90, 190), qRgb(250, 200, 150), v * 1.6);
            const double cloud = fbm(u * 6, v * 12, 5, 1);
            // White shows only where the noise passes 0.55 and is full from about 0.883, where
            // (cloud - 0.55) * 3 reaches 1.
            c = mix(c, qRgb(250, 250, 250), (cloud - 0.55) * 3);
            // Gives the distance from the sun's centre at (0.7w, 0.3h) in units of 5% of the
            // height. Below 1 the colour is pure sun, and from 1 to 1.2 it fades out: at 1.1 it is
            // half sun, half sky.
            const double sun = std::hypot((u - 0.7) * w, (v - 0.3) * h) / (0.05 * h);
            if (sun < 1.2)
                c = mix(qRgb(255, 245, 200), c, (sun - 1) * 5);
            // The y argument is fixed, so the ridge varies only along x and stays between 45% and
            // 57% of the height; below it the hill colour turns green over a sixth of the height.
            const double ridge = 0.45 + 0.12 * fbm(u * 4, 0.5, 6, 7);
            if (v > ridge)
                c = mix(qRgb(70, 80, 110), qRgb(40, 60, 50), (v - ridge) * 6);
            // The meadow starts between 62% and 67% of the height. Its texture has 400 cells
            // across, about 10 pixels each on the 4000-wide sample.
            const double meadow = 0.62 + 0.05 * fbm(u * 3, 2.5, 5, 9);
            if (v > meadow) {
                const double t = fbm(u * 400, v * 300, 4, 11);
                // Adding (v - meadow) pushes lower rows toward the yellower colour.
                c = mix(qRgb(60, 110, 30), qRgb(170, 160, 60), t * 1.3 - 0.2 + (v - meadow));
            }
            line[x] = c;
        }
    }
    return image;
}

// Dense leaves and flowers: detail finer than the logo's pixels, which a
// careless scaler turns into noise.
QImage foliage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The base is noise with 9-pixel cells; the 4000 discs are drawn on top of it.
            const double t = fbm(x / 9.0, y / 9.0, 4, 21);
            line[x] = mix(qRgb(10, 50, 10), qRgb(120, 200, 60), t * 1.4 - 0.2);
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> rx(0, w), ry(0, h), rr(3, 14);
    for (int i = 0; i < 4000; ++i) {
        p.setPen(Qt::NoPen);
        // Hue is 0–59 or 300–359, with saturation 160–249 and value fixed at 230. The radii from
        // rr run from 3 to 14 pixels.
        p.setBrush(QColor::fromHsv(int(rng() % 60) + 300 * int(rng() % 2), 160 + int(rng() % 90), 230));
        const double r = rr(rng);
        p.drawEllipse(QPointF(rx(rng), ry(rng)), r, r);
    }
    return image;
}

// A town at night: dark sky, stars, lit windows.
QImage night(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = mix(qRgb(5, 8, 30), qRgb(40, 30, 70), double(y) / h);
    }
    QPainter p(&image);
    std::mt19937 rng(9);
    // Stars fall in the top two thirds only and are 1 to 3 pixels square. Like the buildings
    // below, they need w of at least 12 and h of at least 2, or a modulo divides by zero.
    for (int i = 0; i < 2500; ++i) {
        const int g = 150 + int(rng() % 106);
        p.fillRect(int(rng() % w), int(rng() % (h * 2 / 3)), 1 + int(rng() % 3), 1 + int(rng() % 3), QColor(g, g, 255));
    }
    int x = 0;
    // Buildings go left to right with a 2-pixel gap until x passes w. The last one may run past
    // the right edge, where the painter clips it.
    while (x < w) {
        const int bw = w / 30 + int(rng() % (w / 12)), bh = h / 6 + int(rng() % (h / 2));
        p.fillRect(x, h - bh, bw, bh, QColor(15, 15, 20));
        // Window slots sit on an 18-pixel row and 14-pixel column grid, and about one in three is
        // lit.
        for (int wy = h - bh + 12; wy < h - 10; wy += 18)
            for (int wx = x + 6; wx < x + bw - 10; wx += 14)
                if (rng() % 3 == 0)
                    p.fillRect(wx, wy, 7, 9, QColor(255, 200 + int(rng() % 50), 90));
        x += bw + 2;
    }
    return image;
}

// A smooth sunset sky with soft clouds: banding shows at once.
QImage sky(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double v = double(y) / h;
        for (int x = 0; x < w; ++x) {
            // The gradient breaks at 60% of the height: deep blue to orange above it, orange to
            // gold below.
            QRgb c = v < 0.6 ? mix(qRgb(20, 40, 120), qRgb(230, 120, 80), v / 0.6)
                             : mix(qRgb(230, 120, 80), qRgb(255, 210, 120), (v - 0.6) / 0.4);
            // Cells are a fifth of the width wide and a ninth of the height tall, which gives
            // flattened clouds. Since fbm is at most 1, (cloud - 0.5) * 1.8 never passes 0.9, so
            // no pixel is fully pink.
            const double cloud = fbm(x / (w / 5.0), y / (h / 9.0), 5, 31);
            line[x] = mix(c, qRgb(255, 190, 200), (cloud - 0.5) * 1.8);
        }
    }
    return image;
}

// Flat-colour art: a poster of a dozen colours with smooth edges.
QImage poster(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(250, 235, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor colours[] = {QColor(220, 60, 50), QColor(30, 90, 160), QColor(250, 190, 40),
                              QColor(40, 140, 90), QColor(20, 20, 30),  QColor(240, 120, 160)};
    std::mt19937 rng(3);
    // Cycles the six colours over 40 shapes: every third one is a circle and the rest are
    // triangles. The radius runs from 20 up to h/5 + 19.
    for (int i = 0; i < 40; ++i) {
        p.setBrush(colours[i % 6]);
        const int cx = int(rng() % w), cy = int(rng() % h), r = 20 + int(rng() % (h / 5));
        if (i % 3 == 0) {
            p.drawEllipse(QPoint(cx, cy), r, r);
        } else {
            QPainterPath path;
            path.moveTo(cx, cy - r);
            path.lineTo(cx + r, cy + r);
            // i % 2 puts the third vertex at cy for even i and at cy + r for odd i, giving two
            // triangle shapes.
            path.lineTo(cx - r, cy + r * (i % 2));
            path.closeSubpath();
            p.drawPath(path);
        }
    }
    return image;
}

// A screenshot: a window with a title bar, text and buttons.
QImage screenshot(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0, 128, 128));
    QPainter p(&image);
    // The window covers 5/6 of the width and 4/5 of the height, with a navy title bar 22 pixels
    // tall inside a 3-pixel border.
    const QRect win(w / 12, h / 10, w * 5 / 6, h * 4 / 5);
    p.fillRect(win, QColor(192, 192, 192));
    p.fillRect(win.left() + 3, win.top() + 3, win.width() - 6, 22, QColor(0, 0, 128));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(win.left() + 10, win.top() + 19, QStringLiteral("Notepad - README.TXT"));
    p.fillRect(win.adjusted(8, 32, -8, -60), Qt::white);
    font.setBold(false);
    font.setFamily(QStringLiteral("Liberation Mono"));
    p.setFont(font);
    p.setPen(Qt::black);
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog. 0123456789 ");
    // Each line starts the sentence i % 9 characters later and wraps the cut part to the end, so
    // neighbouring lines differ.
    for (int i = 0, y = win.top() + 52; y < win.bottom() - 70; ++i, y += 16)
        p.drawText(win.left() + 14, y, text.mid(i % 9) + text.left(i % 9));
    for (int b = 0; b < 3; ++b) {
        // Lays out three buttons from right to left, 100 pixels apart, with labels OK, Cancel,
        // Help.
        const QRect button(win.right() - 100 - b * 100, win.bottom() - 45, 88, 30);
        p.fillRect(button, QColor(192, 192, 192));
        p.setPen(Qt::white);
        p.drawLine(button.topLeft(), button.topRight());
        p.setPen(Qt::black);
        p.drawRect(button.adjusted(0, 0, -1, -1));
        p.drawText(button, Qt::AlignCenter, QStringList{u"OK"_qs, u"Cancel"_qs, u"Help"_qs}[b]);
    }
    return image;
}

// A portrait-like photo: large soft shapes, skin and hair tones, blurred
// lights behind.
QImage portrait(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            QRgb c = mix(qRgb(60, 50, 45), qRgb(120, 100, 90), fbm(u * 3, v * 3, 3, 41));
            // Values below 1 are inside an ellipse centred at (0.5, 0.45) with radii of 0.16 of
            // the width and 0.28 of the height. The face darkens toward its rim with face².
            const double face = std::hypot((u - 0.5) / 0.16, (v - 0.45) / 0.28);
            if (face < 1)
                c = mix(qRgb(235, 190, 160), qRgb(190, 130, 105), face * face + 0.2 * fbm(u * 60, v * 60, 3, 43));
            const double hair = std::hypot((u - 0.5) / 0.2, (v - 0.3) / 0.25);
            // Hair is the upper part of a wider ellipse, cut off at a third of the height.
            if (hair < 1 && v < 0.33)
                c = mix(qRgb(70, 40, 20), qRgb(30, 15, 10), fbm(u * 200, v * 40, 3, 45));
            line[x] = c;
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    std::mt19937 rng(8);
    for (int i = 0; i < 30; ++i) {
        // Draws 30 glows in the upper half, with radius 40 to 119, each fading from alpha 120 at
        // the centre to 0 at the rim.
        QRadialGradient g(QPointF(rng() % w, rng() % (h / 2)), 40 + rng() % 80);
        g.setColorAt(0, QColor(255, 220, 150, 120));
        g.setColorAt(1, QColor(255, 220, 150, 0));
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawEllipse(g.center(), g.radius(), g.radius());
    }
    return image;
}

// A street by day: buildings, window grids, sky.
QImage street(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, mix(qRgb(110, 160, 230), qRgb(200, 220, 245), double(y) / h));
    QPainter p(&image);
    std::mt19937 rng(2);
    int x = 0;
    while (x < w) {
        // Buildings are 40 to 129 pixels wide, with no gap between them. The road strip drawn
        // after them covers their bottom 30 rows.
        const int bw = 40 + int(rng() % 90), bh = h / 4 + int(rng() % (h / 2));
        const QColor wall = QColor::fromHsv(int(rng() % 40), 60 + int(rng() % 80), 120 + int(rng() % 120));
        p.fillRect(x, h - bh, bw, bh, wall);
        for (int wy = h - bh + 8; wy < h - 20; wy += 14)
            for (int wx = x + 5; wx < x + bw - 8; wx += 10)
                p.fillRect(wx, wy, 5, 8, wall.darker(170));
        x += bw;
    }
    p.fillRect(0, h - 30, w, 30, QColor(70, 70, 75));
    return image;
}

// Describes one test picture: its file name, its size when drawn, the format it is encoded in, and
// the function that draws it.
struct Sample {
    const char* name;
    const char* origin;
    QSize size;
    const char* format;
    std::function<QImage(int, int)> draw;
};

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Passes quality 90 to Qt's writer for the format. If the save fails, the array comes back
    // empty.
    image.save(&buffer, format, 90);
    return bytes;
}

// ---- Tools and scores ----

bool have(const char* tool) { return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(); }

QByteArray run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // Waits at most 600,000 ms. On a timeout, a crash or a nonzero exit it prints the tool's
    // stderr and returns an empty array.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(u' ')),
                     p.readAllStandardError().constData());
        return {};
    }
    // Joins stderr onto stdout because ffmpeg writes its log, SSIM summary included, to stderr.
    return p.readAllStandardOutput() + p.readAllStandardError();
}

// What the screen shows: each palette entry cut to 6 bits, the 320 x 400
// pixels widened to 640 x 480 by nearest neighbour.
bool screenView(const QString& result, const QString& out, bool sixBits)
{
    QImage image(result);
    if (image.isNull())
        return false;
    // For a paletted image only the colour table needs the 6-bit cut. Other images are cut pixel
    // by pixel.
    if (sixBits && image.colorCount() > 0) {
        QList<QRgb> table = image.colorTable();
        for (QRgb& c : table) {
            // Keeps the top 6 bits and stretches 0–63 back over 0–255: 128 through 131 all become
            // 32 and then 130, and 255 stays 255.
            const auto six = [](int v) { return int(std::lround((v >> 2) * 255.0 / 63)); };
            c = qRgb(six(qRed(c)), six(qGreen(c)), six(qBlue(c)));
        }
        image.setColorTable(table);
    } else if (sixBits) {
        image = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const auto six = [](int v) { return int(std::lround((v >> 2) * 255.0 / 63)); };
                line[x] = qRgb(six(qRed(line[x])), six(qGreen(line[x])), six(qBlue(line[x])));
            }
        }
    }
    // Nearest-neighbour widening doubles each of 320 columns and shows one row in five twice to
    // turn 400 rows into 480. It returns false if the file would not load or the PNG would not
    // save.
    return image.convertToFormat(QImage::Format_RGB32)
        .scaled(640, 480, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(out, "PNG");
}

double ssim(const QString& shown, const QString& reference)
{
    const QByteArray out = run(u"ffmpeg"_qs, {u"-hide_banner"_qs, u"-nostats"_qs, u"-i"_qs, shown, u"-i"_qs, reference,
                                              u"-lavfi"_qs, u"ssim"_qs, u"-f"_qs, u"null"_qs, u"-"_qs});
    const QRegularExpressionMatch m = QRegularExpression(u"All:([0-9.]+)"_qs).match(QString::fromUtf8(out));
    // Yields -1 when ffmpeg failed or printed no "All:" figure, and that -1 is printed in the
    // table as it is.
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Keeps a platform that is already set, and otherwise draws offscreen so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts, for the screenshot
    QTemporaryDir tmp;
    // A folder given on the command line keeps the pictures and results; otherwise they go in the
    // temporary folder, which QTemporaryDir removes on exit.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    // A non-number makes atoi return 0, and max lifts it to 1, so there is always at least one
    // timed round.
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QDir().mkpath(dir);

    const Sample samples[] = {
        {"landscape", "meadow, hills, clouds and sun (value noise)", {4000, 3000}, "jpg", landscape},
        {"foliage", "leaves and 4000 flowers, detail below a logo pixel", {3000, 2250}, "jpg", foliage},
        {"portrait", "soft face-like shapes and blurred lights", {2000, 1500}, "jpg", portrait},
        {"night", "town at night: stars and lit windows", {1920, 1440}, "jpg", night},
        {"sky", "smooth sunset gradient with soft clouds", {1600, 1200}, "png", sky},
        {"poster", "flat-colour art, six colours, smooth edges", {1024, 768}, "png", poster},
        {"screenshot", "a window with text and buttons", {800, 600}, "png", screenshot},
        {"street", "buildings and window grids by day", {640, 480}, "jpg", street},
    };
    const bool tools = have("convert") && have("pngquant") && have("ffmpeg");
    if (!tools)
        std::printf("Scores need ImageMagick, pngquant and ffmpeg: sudo apt-get install imagemagick pngquant ffmpeg\n"
                    "(convert, pngquant and ffmpeg must be on PATH); only the time is measured now.\n\n");

    struct Way {
        const char* name;
        logo::MakeOptions options;
    };
    // Sets only fit; every other option keeps its default.
    const logo::MakeOptions stretch{.fit = logo::Fit::Stretch};
    // The default with one thing changed, for the variants measured beside it.
    const auto with = [&](auto change) {
        // Each call starts from a fresh copy of stretch, so one variant's change never carries
        // into the next.
        logo::MakeOptions o = stretch;
        change(o);
        return o;
    };
    // Each variant after the first differs from plain stretch in one option, except posterize 2,
    // which also turns off the 6-bit palette.
    const Way ours[] = {
        {"Morvanta", stretch},
        {"  rounded after", with([](logo::MakeOptions& o) { o.ditherOnScreen = false; })},
        {"  undithered", with([](logo::MakeOptions& o) { o.dither = false; })},
        {"  JPEG reduced", with([](logo::MakeOptions& o) { o.reducedDecode = true; })},
        {"  Lanczos-3", with([](logo::MakeOptions& o) { o.lanczos = true; })},
        {"  linear light", with([](logo::MakeOptions& o) { o.linearLight = true; })},
        {"  no 6-bit round", with([](logo::MakeOptions& o) { o.sixBitPalette = false; })},
        {"  posterize 2", with([](logo::MakeOptions& o) {
             o.sixBitPalette = false;
             o.posterize = 2;
         })},
    };

    if (tools) {
        std::printf("SSIM (All) of what the screen shows, against the source scaled to 640 x 480 by ImageMagick\n\n");
        std::printf("%-11s %-11s", "picture", "size");
        for (const Way& w : ours)
            std::printf(" %-16s", w.name);
        std::printf(" %-10s %-10s %-10s\n", "IM recipe", "pngquant", "ceiling");
    }
    QString timingSource;
    for (const Sample& s : samples) {
        const QString src = dir + u'/' + QString::fromLatin1(s.name) + u'.' + QString::fromLatin1(s.format);
        // A picture already in the folder is reused as it is and not drawn again.
        if (!QFile::exists(src)) {
            QFile f(src);
            f.open(QIODevice::WriteOnly);
            f.write(encode(s.draw(s.size.width(), s.size.height()), s.format));
        }
        // Chosen before the tools check, so the timing below still runs without ImageMagick.
        if (s.size == QSize(4000, 3000))
            timingSource = src;
        if (!tools)
            continue;
        const QString base = dir + u'/' + QString::fromLatin1(s.name);
        QFile in(src);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        // The "!" makes ImageMagick ignore the aspect ratio, so the reference is exactly 640 x 480
        // like the screen view.
        run(u"convert"_qs, {src, u"-resize"_qs, u"640x480!"_qs, base + u"-ref.png"_qs});
        std::printf("%-11s %-11s", s.name, qPrintable(u"%1x%2"_qs.arg(s.size.width()).arg(s.size.height())));
        int i = 0;
        for (const Way& w : ours) {
            const QString out = base + u"-ours"_qs + QString::number(i++) + u".bmp"_qs;
            QFile f(out);
            f.open(QIODevice::WriteOnly);
            f.write(logo::makeReady(bytes, w.options).value);
            f.close();
            // Every way overwrites the same -shown.png, so each score has to be taken before the
            // next screenView.
            screenView(out, base + u"-shown.png"_qs, true);
            std::printf(" %-16.4f", ssim(base + u"-shown.png"_qs, base + u"-ref.png"_qs));
        }
        // ImageMagick's usual recipe, and pngquant after ImageMagick's scaling.
        run(u"convert"_qs, {src, u"-resize"_qs, u"320x400!"_qs, u"-colors"_qs, u"256"_qs, u"-type"_qs, u"Palette"_qs,
                            u"BMP3:"_qs + base + u"-im.bmp"_qs});
        // ImageMagick's recipe writes a paletted BMP3, which gets the same 6-bit cut and widening
        // as Morvanta's output.
        screenView(base + u"-im.bmp"_qs, base + u"-shown.png"_qs, true);
        const double im = ssim(base + u"-shown.png"_qs, base + u"-ref.png"_qs);
        run(u"convert"_qs, {src, u"-resize"_qs, u"320x400!"_qs, base + u"-scaled.png"_qs});
        // pngquant reduces the 320 x 400 scaled PNG to 256 colours.
        run(u"pngquant"_qs, {u"--force"_qs, u"--output"_qs, base + u"-pq.png"_qs, u"256"_qs, base + u"-scaled.png"_qs});
        screenView(base + u"-pq.png"_qs, base + u"-shown.png"_qs, true);
        const double pq = ssim(base + u"-shown.png"_qs, base + u"-ref.png"_qs);
        // Scores the 320 x 400 scaling with no palette and no 6-bit cut, as the column named
        // ceiling.
        screenView(base + u"-scaled.png"_qs, base + u"-shown.png"_qs, false);
        const double ceiling = ssim(base + u"-shown.png"_qs, base + u"-ref.png"_qs);
        std::printf(" %-10.4f %-10.4f %-10.4f\n", im, pq, ceiling);
        // Flushes so each row appears as soon as its picture is done.
        std::fflush(stdout);
    }

    // Time: the whole way against decoding whole and scaling alone, taken in
    // turns so that both see the same machine.
    QFile in(timingSource);
    in.open(QIODevice::ReadOnly);
    const QByteArray jpeg = in.readAll();
    std::vector<double> made, baseline;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        // The timed run uses the default options, not the stretch options scored above.
        const Result<QByteArray> out = logo::makeReady(jpeg, {});
        // Dividing nanoseconds by 1e6 gives milliseconds.
        made.push_back(t.nsecsElapsed() / 1e6);
        if (!out.ok())
            return 1;
        t.start();
        QBuffer buffer;
        buffer.setData(jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The baseline decodes the whole JPEG and scales it smoothly to 320 x 400, with no palette
        // step.
        const QImage scaled = reader.read().scaled(320, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        baseline.push_back(t.nsecsElapsed() / 1e6);
        if (scaled.isNull())
            return 1;
    }
    // The ratio divides the two medians; it is not a median of round-by-round ratios.
    std::printf(
        "\n4000 x 3000 JPEG, median of %d: make ready %.0f ms, QImageReader::read + scaled %.0f ms, ratio %.2fx\n",
        rounds, median(made), median(baseline), median(made) / median(baseline));
    return 0;
}
