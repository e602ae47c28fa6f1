#pragma once
// Window geometry is given in twips: 1/1440 inch, 15 twips to a pixel at 96 dpi.

#include <QFont>
#include <QRect>
#include <QString>

namespace twips {
constexpr int perPixel = 15;

constexpr int toPixels(int t) { return t / perPixel; }
inline int toPixels(double t) { return static_cast<int>(t / perPixel + (t < 0 ? -0.5 : 0.5)); }
constexpr int fromPixels(int px) { return px * perPixel; }

constexpr QRect rect(int left, int top, int width, int height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

// Screen width and height in twips (the primary screen's full size).
int screenWidth();
int screenHeight();

// A font asked for by name and point size; sized in pixels at 96 dpi so that
// text and the twips geometry stay in step on any display.
QFont font(const QString& family, double points, bool bold = false, bool italic = false);
}  // namespace twips
