// morvanta-samples <folder>: writes the demo drive's sample pictures, three
// 320 x 400 Windows bitmaps (24-bit, which Windows 95 would not show as a
// logo), one in the very form Windows shows (8-bit, with a moving palette) and
// one file that only pretends to be a bitmap.
// The drawings are deterministic, so a rerun leaves the same bytes.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtEndian>
#include <cmath>
#include <cstdio>

namespace {

constexpr int Width = 320;
constexpr int Height = 400;

QImage canvas()
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

QImage sunrise()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 280);
    sky.setColorAt(0.0, QColor(20, 24, 80));
    sky.setColorAt(0.6, QColor(220, 90, 60));
    sky.setColorAt(1.0, QColor(255, 200, 90));
    p.fillRect(0, 0, Width, 280, sky);
    QRadialGradient sun(160, 280, 70);
    sun.setColorAt(0.0, QColor(255, 250, 200));
    sun.setColorAt(0.5, QColor(255, 210, 80));
    sun.setColorAt(1.0, QColor(255, 160, 60, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(160, 280), 70, 70);
    QLinearGradient sea(0, 280, 0, Height);
    sea.setColorAt(0.0, QColor(40, 60, 120));
    sea.setColorAt(1.0, QColor(5, 10, 40));
    p.fillRect(0, 280, Width, Height - 280, sea);
    p.setPen(QPen(QColor(255, 200, 110), 2));
    for (int y = 290, w = 60; y < Height; y += 14, w -= 4)
        p.drawLine(160 - w, y, 160 + w, y);
    return image;
}

QImage stars()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient night(0, 0, 0, Height);
    night.setColorAt(0.0, QColor(0, 0, 16));
    night.setColorAt(1.0, QColor(10, 20, 60));
    p.fillRect(image.rect(), night);
    QRandomGenerator random(1995);  // fixed seed: the same sky every time
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 400; ++i) {
        const QPointF at(random.bounded(Width), random.bounded(Height));
        const int shade = 120 + random.bounded(136);
        const double r = random.bounded(100) < 8 ? 1.6 : 0.7;
        p.setBrush(QColor(shade, shade, qMin(255, shade + 30)));
        p.drawEllipse(at, r, r);
    }
    p.setBrush(QColor(240, 240, 210));
    p.drawEllipse(QPointF(240, 90), 28, 28);
    p.setBrush(QColor(0, 0, 20));
    p.drawEllipse(QPointF(228, 82), 26, 26);
    return image;
}

QImage checker()
{
    QImage image = canvas();
    QPainter p(&image);
    constexpr int Cell = 40;
    for (int y = 0; y < Height; y += Cell)
        for (int x = 0; x < Width; x += Cell)
            p.fillRect(x, y, Cell, Cell, ((x + y) / Cell) % 2 ? QColor(0, 128, 128) : QColor(192, 192, 192));
    return image;
}

// A start-up logo as Windows 95 takes it: 8 bits a pixel, 256 colours, 40-byte
// header, bottom-up, uncompressed, 129,078 bytes. Entries 0xEC..0xFF colour a
// rainbow along the bottom; biClrImportant names 0xEC, so at start-up (and in
// the picker, with Starting chosen) the rainbow flows as the stock logo's does.
QByteArray rainbowLogo()
{
    constexpr int FirstMoving = 0xEC;
    QList<QRgb> palette(256);
    palette[0] = qRgb(0, 0, 0);      // the screen's border
    for (int i = 1; i < 200; ++i) {  // sky, dark blue at the top to pale at the horizon
        const double t = (i - 1) / 198.0;
        palette[i] = qRgb(int(10 + 150 * t), int(20 + 170 * t), int(90 + 150 * t));
    }
    for (int i = 200; i < FirstMoving; ++i) {  // the sun, white at its heart to orange
        const double t = (i - 200) / double(FirstMoving - 1 - 200);
        palette[i] = qRgb(255, int(250 - 110 * t), int(210 - 190 * t));
    }
    for (int i = FirstMoving; i < 256; ++i)  // a rainbow, one hue a step
        palette[i] = QColor::fromHsv((i - FirstMoving) * 360 / (256 - FirstMoving), 230, 255).rgb();

    const auto index = [](int x, int y) {
        if (y >= 360)
            return FirstMoving + (x / 16) % (256 - FirstMoving);
        // A stored pixel shows 5/3 as wide as tall at boot, so a sun that is
        // round on the screen is tall in the file.
        const double d = std::hypot((x - 160.0) * 5.0 / 3.0, y - 200.0);
        if (d < 90)
            return 200 + int(d * (FirstMoving - 200) / 90.0);
        return 1 + y * 198 / 359;
    };

    QByteArray bytes(14 + 40 + 256 * 4, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, bytes.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, bytes.data() + at); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 14 + 40 + 256 * 4 + Width * Height);
    put32(10, 14 + 40 + 256 * 4);
    put32(14, 40);
    put32(18, Width);
    put32(22, Height);  // positive: bottom-up
    put16(26, 1);
    put16(28, 8);
    put32(34, Width * Height);
    put32(50, FirstMoving);  // biClrImportant: the first entry that moves
    for (int i = 0; i < 256; ++i)
        put32(54 + i * 4, palette[i] & 0xffffff);
    for (int y = Height - 1; y >= 0; --y)
        for (int x = 0; x < Width; ++x)
            bytes.append(char(index(x, y)));
    return bytes;
}

bool writeBytes(const QByteArray& bytes, const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
        return true;
    std::fprintf(stderr, "morvanta-samples: cannot write %s\n", qPrintable(path));
    return false;
}

bool writeBmp(const QImage& image, const QString& path)
{
    if (image.save(path, "BMP"))
        return true;
    std::fprintf(stderr, "morvanta-samples: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    // No application object: shapes on a QImage need no screen, so this runs anywhere.
    if (argc != 2) {
        std::fputs("usage: morvanta-samples <folder>\n", stderr);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "morvanta-samples: cannot make %s\n", argv[1]);
        return 1;
    }
    bool ok = writeBmp(sunrise(), dir.filePath(QStringLiteral("sunrise.bmp")));
    ok = writeBmp(stars(), dir.filePath(QStringLiteral("stars.bmp"))) && ok;
    ok = writeBmp(checker(), dir.filePath(QStringLiteral("checker.bmp"))) && ok;
    ok = writeBytes(rainbowLogo(), dir.filePath(QStringLiteral("rainbow.bmp"))) && ok;

    // A text with a bitmap's name: the picker must refuse it.
    QFile fake(dir.filePath(QStringLiteral("notabmp.bmp")));
    if (fake.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fake.write("This is a text file, not a picture.\n");
    } else {
        std::fprintf(stderr, "morvanta-samples: cannot write %s\n", qPrintable(fake.fileName()));
        ok = false;
    }
    return ok ? 0 : 1;
}
