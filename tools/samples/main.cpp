// morvanta-samples <folder>: writes the demo drive's sample pictures, three
// 320 x 400 Windows bitmaps (24-bit) and one file that only pretends to be one.
// The drawings are deterministic, so a rerun leaves the same bytes.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QRandomGenerator>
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
