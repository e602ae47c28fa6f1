#include "ui/bootview.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include "picture/makeready.h"
#include "picture/readiness.h"

PaletteAnimation::PaletteAnimation(QObject* parent)
    : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PaletteAnimation::step);
}

void PaletteAnimation::start(const QImage& image, int first)
{
    stop();
    if (first <= 0 || first > 255 || image.format() != QImage::Format_Indexed8 || image.colorCount() < 256)
        return;
    image_ = image;
    colours_ = image.colorTable();
    first_ = first;
    step_ = logo::stepMilliseconds(first);
    stepsDone_ = 0;
    clock_.start();
    // A picture with many moving entries steps at up to 70 a second; painting
    // that often costs more than the eye gains, so it is painted at most 25
    // times a second and takes as many steps as are due, keeping the pace.
    timer_.start(qMax(step_, kMinPaintMs));
}

void PaletteAnimation::stop()
{
    timer_.stop();
    image_ = QImage();
    colours_.clear();
    first_ = 0;
    areaKnown_ = false;
    area_ = QRect();
}

void PaletteAnimation::watch(QWidget* window) { window->installEventFilter(this); }

bool PaletteAnimation::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        timer_.stop();
    } else if (event->type() == QEvent::Show && isSet() && !timer_.isActive()) {
        // Goes on from where it stood, not with the steps missed while hidden.
        clock_.start();
        stepsDone_ = 0;
        timer_.start();
    }
    return QObject::eventFilter(watched, event);
}

QRect PaletteAnimation::area() const
{
    // Found on the first step rather than at the click, which it would slow.
    if (!areaKnown_ && !image_.isNull()) {
        int left = image_.width(), right = -1, top = -1, bottom = -1;
        for (int y = 0; y < image_.height(); ++y) {
            const uchar* line = image_.constScanLine(y);
            int rowLeft = -1, rowRight = -1;
            for (int x = 0; x < image_.width(); ++x) {
                if (line[x] >= first_) {
                    if (rowLeft < 0)
                        rowLeft = x;
                    rowRight = x;
                }
            }
            if (rowLeft < 0)
                continue;
            left = qMin(left, rowLeft);
            right = qMax(right, rowRight);
            if (top < 0)
                top = y;
            bottom = y;
        }
        area_ = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
        areaKnown_ = true;
    }
    return area_;
}

void PaletteAnimation::step()
{
    // Rounded, so a tick that comes a little early still takes its step.
    const qint64 due = (clock_.elapsed() + step_ / 2) / step_;
    const int entries = 256 - first_;
    // Whole turns change nothing, so at most one turn's steps are taken.
    qint64 steps = qMin<qint64>(due - stepsDone_, entries);
    stepsDone_ = due;
    if (steps <= 0)
        return;
    while (steps-- > 0)
        colours_ = logo::rotated(colours_, first_);
    emit stepped(colours_);
}

namespace {

// The VGA palette holds 6 bits a channel: Windows loads each entry's top 6
// bits, and the screen shows that.
QList<QRgb> asTheScreenShows(QList<QRgb> colours)
{
    for (QRgb& c : colours)
        c = logo::sixBitColour(c);
    return colours;
}

QImage withScreenColours(QImage picture)
{
    if (picture.colorCount() > 0)
        picture.setColorTable(asTheScreenShows(picture.colorTable()));
    return picture;
}

}  // namespace

BootView::BootView(const QImage& picture, const QString& fileName, QScreen* screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , picture_(withScreenColours(picture))
    , border_(picture_.colorCount() > 0 ? QColor(picture_.color(0)) : QColor(Qt::black))
{
    setObjectName(QStringLiteral("bootView"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(fileName + QStringLiteral(" – Morvanta"));
    setCursor(Qt::BlankCursor);  // a boot screen has no pointer
    border_.setAlpha(255);
    if (screen)
        setGeometry(screen->geometry());
}

QRect BootView::pictureRect(const QSize& screen)
{
    // Full height and 4:3, unless the screen is narrower than that.
    int height = screen.height();
    int width = (height * 4 + 1) / 3;
    if (width > screen.width()) {
        width = screen.width();
        height = (width * 3 + 2) / 4;
    }
    return QRect((screen.width() - width) / 2, (screen.height() - height) / 2, width, height);
}

void BootView::setColours(const QList<QRgb>& colours, const QRect& area)
{
    if (picture_.colorCount() == 0 || area.isEmpty())
        return;
    const QList<QRgb> shown = asTheScreenShows(colours);
    picture_.setColorTable(shown);
    if (scaled_.colorCount() > 0)
        scaled_.setColorTable(shown);
    const QRect target = pictureRect(size());
    const double sx = double(target.width()) / picture_.width();
    const double sy = double(target.height()) / picture_.height();
    const QRectF moved(target.left() + area.left() * sx, target.top() + area.top() * sy, area.width() * sx,
                       area.height() * sy);
    update(moved.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void BootView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect target = pictureRect(size());
    if (scaled_.size() != target.size()) {
        // Scaled once a size; an indexed picture stays indexed, so a step only changes its colours.
        scaled_ = picture_.isNull() || target.isEmpty()
                      ? QImage()
                      : picture_.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    const QRegion border = event->region().subtracted(target);
    for (const QRect& r : border)
        painter.fillRect(r, border_);
    if (scaled_.isNull())
        return;
    // Only the parts asked for: an indexed picture is converted for drawing,
    // and converting the whole screen at every step would cost far more.
    for (const QRect& r : event->region().intersected(target)) {
        const QRect source = r.translated(-target.topLeft());
        painter.drawImage(r.topLeft(), scaled_.copy(source));
    }
}

void BootView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    close();
}

void BootView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    close();
}
