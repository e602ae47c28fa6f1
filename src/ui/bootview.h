#pragma once
// The start-up logo as Windows 95 shows it: its palette rotating at the boot
// pace, and the whole picture stretched to 4:3 over the screen.

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QTimer>
#include <QWidget>

class QScreen;

// Rotates an indexed picture's colours from one entry up at the boot pace,
// driven by a single timer. It pauses while the window it watches is hidden.
class PaletteAnimation : public QObject {
    Q_OBJECT
public:
    explicit PaletteAnimation(QObject* parent = nullptr);

    // Starts moving `image`'s colours from entry `first` on (1..255).
    void start(const QImage& image, int first);
    // Stops and forgets the picture.
    void stop();
    bool isRunning() const { return timer_.isActive(); }
    bool isSet() const { return first_ > 0; }

    // Pauses while `window` is hidden and goes on when it shows again.
    void watch(QWidget* window);

    const QList<QRgb>& colours() const { return colours_; }
    // The part of the picture whose pixels use a moving colour.
    QRect area() const;
    int interval() const { return timer_.interval(); }

signals:
    void stepped(const QList<QRgb>& colours);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step();

    static constexpr int kMinPaintMs = 40;

    QTimer timer_;
    QElapsedTimer clock_;  // since the start, so the steps keep the boot pace
    qint64 stepsDone_ = 0;
    int step_ = 0;  // milliseconds a step
    QImage image_;
    QList<QRgb> colours_;
    int first_ = 0;
    mutable QRect area_;
    mutable bool areaKnown_ = false;
};

// A borderless window over the whole screen with the picture stretched to 4:3
// at the screen's full height (or full width on a screen taller than 4:3),
// nearest neighbour, centred on palette entry 0's colour, in the colours the
// 6-bit VGA palette makes of an indexed picture's. A key or a click closes it.
class BootView : public QWidget {
    Q_OBJECT
public:
    BootView(const QImage& picture, const QString& fileName, QScreen* screen);

    // Where the picture goes on a screen of this size.
    static QRect pictureRect(const QSize& screen);

    // The picture's new colours; `area` is in picture coordinates.
    void setColours(const QList<QRgb>& colours, const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    QImage scaled_;  // the picture at its size on the screen, kept indexed when it is
    QColor border_;
};
