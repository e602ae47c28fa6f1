#include "draw.h"

#include "encode.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cmath>
#include <functional>
#include <map>

namespace resgen {
namespace {

constexpr QRgb Black = 0xff000000;
constexpr QRgb Green = 0xff008000;
constexpr QRgb Navy = 0xff000080;
constexpr QRgb Silver = 0xffc0c0c0;
constexpr QRgb Grey = 0xff808080;
constexpr QRgb Red = 0xffff0000;
constexpr QRgb Yellow = 0xffffff00;
constexpr QRgb Blue = 0xff0000ff;
constexpr QRgb White = 0xffffffff;

// Trefoil proportions, as fractions of the disc radius.
constexpr double HubRadius = 0.15;
constexpr double BladeInner = 0.28;
constexpr double BladeOuter = 0.84;
constexpr double BladeHalfAngle = 30;  // degrees: 60° blades, 60° gaps
constexpr double BladeRounding = 0.07;
constexpr double BladeAngles[] = {90, 210, 330};

struct BladeGeometry {
    double rounding, outer, inner, outerTrim, innerTrim;  // trims in degrees
};

// The blade inset by its corner radius: filling it and stroking it with a
// round-joined pen twice that wide gives the blade with rounded corners, the
// same way in QPainter and in SVG.
BladeGeometry bladeGeometry(double r)
{
    BladeGeometry g;
    g.rounding = BladeRounding * r;
    g.outer = BladeOuter * r - g.rounding;
    g.inner = BladeInner * r + g.rounding;
    g.outerTrim = qRadiansToDegrees(std::asin(g.rounding / g.outer));
    g.innerTrim = qRadiansToDegrees(std::asin(g.rounding / g.inner));
    return g;
}

QPainterPath bladeCore(double theta, double r)
{
    const BladeGeometry g = bladeGeometry(r);
    const QRectF outerRect(-g.outer, -g.outer, 2 * g.outer, 2 * g.outer);
    const QRectF innerRect(-g.inner, -g.inner, 2 * g.inner, 2 * g.inner);
    const double h = BladeHalfAngle;
    QPainterPath path;
    path.arcMoveTo(outerRect, theta + h - g.outerTrim);
    path.arcTo(outerRect, theta + h - g.outerTrim, -2 * (h - g.outerTrim));
    path.arcTo(innerRect, theta - h + g.innerTrim, 2 * (h - g.innerTrim));
    path.closeSubpath();
    return path;
}

void drawTrefoil(QPainter& p, QPointF centre, double r, const QBrush& brush)
{
    p.save();
    p.translate(centre);
    p.setBrush(brush);
    p.setPen(QPen(brush, 2 * bladeGeometry(r).rounding, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (double theta : BladeAngles)
        p.drawPath(bladeCore(theta, r));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(0, 0), HubRadius * r, HubRadius * r);
    p.restore();
}

// Draws aliased at 8× and gives each output pixel the colour covering most of
// its 8 × 8 block: edges stay one clean colour yet follow the shape better
// than a 1× fill, which matters at 16 × 16. Ties go to the higher colour value,
// so anything opaque beats transparency.
QImage renderCrisp(int width, int height, const std::function<void(QPainter&)>& draw)
{
    constexpr int k = 8;
    QImage big(width * k, height * k, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    {
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.scale(k, k);
        draw(p);
    }
    QImage out(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::map<QRgb, int> votes;
            for (int sy = 0; sy < k; ++sy) {
                const auto* line = reinterpret_cast<const QRgb*>(big.constScanLine(y * k + sy));
                for (int sx = 0; sx < k; ++sx)
                    ++votes[line[x * k + sx]];
            }
            QRgb best = 0;
            int bestCount = 0;
            for (const auto& [colour, count] : votes)
                if (count >= bestCount) {
                    best = colour;
                    bestCount = count;
                }
            out.setPixel(x, y, best);
        }
    }
    return snapToPalette(out, vgaPalette());
}

void drawProgramIcon(QPainter& p, int s)
{
    const QPointF c(s / 2.0, s / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(Black));
    p.drawEllipse(c, s / 2.0, s / 2.0);
    drawTrefoil(p, c, s / 2.0, QColor(Yellow));
}

void drawPickerIcon(QPainter& p, int s)
{
    // Drawn upright on a unit square, then turned 45°.
    const double side = 0.67 * s;
    // A thin outline stays one pixel wide on the diagonal; at 16 px the shutter
    // window, label lines and notch would only be noise.
    const bool small = s < 24;
    const double line = (small ? 0.7 : 0.8) / side;
    p.translate(s / 2.0, s / 2.0);
    p.rotate(-45);
    p.scale(side, side);

    const QPen outline(QColor(Black), line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(outline);
    p.setBrush(QColor(Grey));
    const QPolygonF body({{-0.5, -0.5}, {0.38, -0.5}, {0.5, -0.38}, {0.5, 0.5}, {-0.5, 0.5}});
    p.drawPolygon(body);

    // Metal shutter with its window.
    p.setBrush(QColor(Silver));
    p.drawRect(QRectF(-0.24, -0.5, 0.52, 0.42));
    if (!small) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Black));
        p.drawRect(QRectF(0.06, -0.42, 0.12, 0.26));
    }

    // Label.
    p.setPen(outline);
    p.setBrush(QColor(White));
    p.drawRect(QRectF(-0.34, 0.04, 0.68, 0.46));
    if (!small) {
        p.setPen(QPen(QColor(Navy), line, Qt::SolidLine, Qt::FlatCap));
        for (double y : {0.2, 0.34})
            p.drawLine(QPointF(-0.24, y), QPointF(0.24, y));

        // Write-protect notch.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Black));
        p.drawRect(QRectF(-0.47, 0.32, 0.1, 0.12));
    }
}

void drawAboutIcon(QPainter& p, int s)
{
    const double r = s / 2.0;
    const double rim = s < 24 ? 1.0 : 1.5;
    p.translate(r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(Black));
    p.drawEllipse(QPointF(0, 0), r, r);
    p.setBrush(QColor(Green));
    p.drawEllipse(QPointF(0, 0), r - rim, r - rim);

    // Question mark: a hook, a short stem and a dot.
    p.scale(r, r);
    const QRectF hook(-0.3, -0.55, 0.6, 0.6);
    QPainterPath mark;
    mark.arcMoveTo(hook, 165);
    mark.arcTo(hook, 165, -235);
    mark.lineTo(0.0, 0.12);
    mark.lineTo(0.0, 0.3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(White), 0.22, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(White));
    p.drawEllipse(QPointF(0.0, 0.52), 0.13, 0.13);
}

}  // namespace

QImage iconImage(Icon icon, int size)
{
    return renderCrisp(size, size, [icon, size](QPainter& p) {
        switch (icon) {
        case Icon::Program:
            drawProgramIcon(p, size);
            break;
        case Icon::Picker:
            drawPickerIcon(p, size);
            break;
        case Icon::About:
            drawAboutIcon(p, size);
            break;
        }
    });
}

QImage largeProgramIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size / 2.0, size / 2.0);
    const double r = size * 0.47;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(Black));
    p.drawEllipse(c, r, r);
    drawTrefoil(p, c, r, QColor(Yellow));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

QByteArray programIconSvg()
{
    // Same geometry as largeProgramIcon(256), written out as one blade reused
    // twice, so the file stays short and readable.
    const double size = 256, r = size * 0.47;
    const BladeGeometry g = bladeGeometry(r);
    const double h = BladeHalfAngle;
    auto num = [](double v) { return QString::number(v, 'f', 2); };
    auto at = [&](double radius, double degrees) {
        const double a = qDegreesToRadians(degrees);
        return num(radius * std::cos(a)) + ' ' + num(-radius * std::sin(a));
    };
    const QString blade = QStringLiteral("M %1 A %2 %2 0 0 1 %3 L %4 A %5 %5 0 0 0 %6 Z")
                              .arg(at(g.outer, 90 + h - g.outerTrim), num(g.outer), at(g.outer, 90 - h + g.outerTrim),
                                   at(g.inner, 90 - h + g.innerTrim), num(g.inner), at(g.inner, 90 + h - g.innerTrim));
    const QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
                                       "     width=\"256\" height=\"256\" viewBox=\"0 0 256 256\" version=\"1.1\">\n"
                                       "  <title>Morvanta</title>\n"
                                       "  <circle cx=\"128\" cy=\"128\" r=\"%1\" fill=\"#000000\"/>\n"
                                       "  <g transform=\"translate(128 128)\" fill=\"#ffff00\" stroke=\"#ffff00\"\n"
                                       "     stroke-width=\"%2\" stroke-linejoin=\"round\">\n"
                                       "    <path id=\"blade\" d=\"%3\"/>\n"
                                       "    <use xlink:href=\"#blade\" transform=\"rotate(120)\"/>\n"
                                       "    <use xlink:href=\"#blade\" transform=\"rotate(240)\"/>\n"
                                       "    <circle r=\"%4\" stroke=\"none\"/>\n"
                                       "  </g>\n"
                                       "</svg>\n")
                            .arg(num(r), num(2 * g.rounding), blade, num(HubRadius * r));
    return svg.toUtf8();
}

QImage placeholderPicture(const QString& text)
{
    constexpr int W = 320, H = 400;
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(QColor(Silver));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);

    // A "prohibited" sign stretched to an ellipse: red ring, yellow face,
    // red bar from lower left to upper right.
    const QRectF outer(14, 22, W - 28, H - 44);
    constexpr double ring = 28;
    const QRectF face = outer.adjusted(ring, ring, -ring, -ring);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(Red));
    p.drawEllipse(outer);
    p.setBrush(QColor(Yellow));
    p.drawEllipse(face);

    QPainterPath faceClip;
    faceClip.addEllipse(face);
    p.setClipPath(faceClip);
    const QPointF c = outer.center();
    const double a = outer.width() / 2, b = outer.height() / 2, d = std::sqrt(0.5);
    p.setPen(QPen(QColor(Red), ring, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(c + QPointF(-a * d, b * d), c + QPointF(a * d, -b * d));
    p.setClipping(false);

    // Largest bold serif that fits with a margin; monochrome glyphs keep the
    // text pure blue after reduction to 16 colours.
    QFont font(QStringLiteral("Liberation Serif"));
    font.setStyleHint(QFont::Serif, QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setBold(true);
    constexpr int margin = 20;
    int pixels = 40;
    for (;; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(text) <= W - 2 * margin || pixels <= 8)
            break;
    }
    p.setFont(font);
    const QFontMetrics fm(font);
    const int x = (W - fm.horizontalAdvance(text)) / 2;
    const int baseline = H / 2 + (fm.ascent() - fm.descent()) / 2;
    p.setPen(QColor(Blue));
    p.drawText(x, baseline, text);
    p.end();
    return snapToPalette(img, vgaPalette());
}

QImage aboutPicture()
{
    constexpr int W = 200, H = 150;
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(100, 80);
    constexpr double R = 34;

    // Halo reaching exactly to row 40, where the text band above ends.
    QRadialGradient glow(c, 40);
    glow.setColorAt(0.0, QColor(130, 100, 255, 220));
    glow.setColorAt(0.78, QColor(90, 50, 220, 110));
    glow.setColorAt(1.0, QColor(40, 0, 120, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 40.0, 40.0);

    QRadialGradient disc(c, R, c + QPointF(-11, -13));
    disc.setColorAt(0.0, QColor(150, 195, 255));
    disc.setColorAt(0.45, QColor(80, 95, 235));
    disc.setColorAt(0.85, QColor(62, 22, 165));
    disc.setColorAt(1.0, QColor(35, 8, 95));
    p.setBrush(disc);
    p.drawEllipse(c, R, R);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(205, 195, 255, 170), 1.2));
    p.drawEllipse(c, R - 0.6, R - 0.6);

    // Trefoil with a soft drop shadow.
    p.setPen(Qt::NoPen);
    drawTrefoil(p, c + QPointF(1.2, 1.8), R, QColor(15, 0, 45, 150));
    QLinearGradient gold(0, -R, 0, R);  // drawTrefoil paints around the origin
    gold.setColorAt(0.0, QColor(255, 250, 150));
    gold.setColorAt(0.45, QColor(255, 225, 20));
    gold.setColorAt(1.0, QColor(235, 150, 0));
    drawTrefoil(p, c, R, gold);

    // Glassy highlight over the upper half of the disc.
    QPainterPath discClip;
    discClip.addEllipse(c, R - 1, R - 1);
    p.setClipPath(discClip);
    QLinearGradient gloss(c.x(), c.y() - R, c.x(), c.y());
    gloss.setColorAt(0.0, QColor(255, 255, 255, 90));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(QRectF(c.x() - 0.8 * R, c.y() - R + 1, 1.6 * R, 1.05 * R));
    p.setClipping(false);

    // A few four-pointed sparkles in the dark around the emblem.
    struct Sparkle {
        QPointF at;
        double size;
    };
    for (const Sparkle& s : {Sparkle{{34, 58}, 6}, Sparkle{{168, 66}, 8}, Sparkle{{154, 112}, 5}, Sparkle{{46, 106}, 4},
                             Sparkle{{140, 47}, 3}}) {
        QPainterPath star;
        const double t = s.size * 0.16;
        star.moveTo(s.at + QPointF(0, -s.size));
        star.quadTo(s.at, s.at + QPointF(s.size, 0));
        star.quadTo(s.at, s.at + QPointF(0, s.size));
        star.quadTo(s.at, s.at + QPointF(-s.size, 0));
        star.quadTo(s.at, s.at + QPointF(0, -s.size));
        QRadialGradient shine(s.at, s.size);
        shine.setColorAt(0.0, QColor(255, 255, 255));
        shine.setColorAt(1.0, QColor(170, 150, 255, 60));
        p.setBrush(shine);
        p.drawPath(star);
        p.setBrush(QColor(255, 255, 255));
        p.drawEllipse(s.at, t, t);
    }

    // The labels above sit on plain black.
    p.fillRect(0, 0, W, 40, Qt::black);
    p.end();
    return img.convertToFormat(QImage::Format_RGB32);
}

}  // namespace resgen
