#include "widgets/controls.h"

#include <QFocusEvent>
#include <QPainter>

#include "widgets/twips.h"

void placeControl(QWidget* control, const char* name, TwipsRect r)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(twips::rect(r.left, r.top, r.width, r.height));
}

OptionButton::OptionButton(QWidget* parent, const char* name, TwipsRect r, const QString& text)
    : QRadioButton(text, parent)
{
    placeControl(this, name, r);
    setAutoExclusive(true);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on)
            emit Click();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A click on the selected button changes nothing but is still a Click.
        if (clickOnSelected_) {
            clickOnSelected_ = false;
            emit Click();
        }
    });
}

void OptionButton::nextCheckState()
{
    clickOnSelected_ = isChecked();
    QRadioButton::nextCheckState();
}

void OptionButton::focusInEvent(QFocusEvent* event)
{
    QRadioButton::focusInEvent(event);
    // Taking the focus selects. A mouse press is left to the click that
    // follows, so that it makes one Click and not two; a window that merely
    // becomes active again keeps its selection.
    if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        setChecked(true);
}

CommandButton::CommandButton(QWidget* parent, const char* name, TwipsRect r, const QString& text)
    : QPushButton(text, parent)
{
    placeControl(this, name, r);
    setAutoDefault(false);
    setDefault(false);
}

Frame::Frame(QWidget* parent, const char* name, TwipsRect r, const QString& text)
    : QWidget(parent)
    , title_(text)
{
    placeControl(this, name, r);
    setFocusPolicy(Qt::NoFocus);
}

void Frame::setTitle(const QString& text)
{
    title_ = text;
    update();
}

void Frame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int lineY = metrics.height() / 2;
    const QRect box(0, lineY, width() - 2, height() - lineY - 2);
    // Etched edge: a dark line with a light one just below and right of it.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(box.translated(1, 1));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(box);
    if (title_.isEmpty())
        return;
    const int textX = 8;
    const QRect textRect(textX, 0, metrics.horizontalAdvance(title_) + 4, metrics.height());
    painter.fillRect(textRect, palette().color(QPalette::Window));
    const QRect inner = textRect.adjusted(2, 0, -2, 0);
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, title_);
    } else {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(inner.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, title_);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, title_);
    }
}

Label::Label(QWidget* parent, const char* name, TwipsRect r, const QString& text)
    : QLabel(text, parent)
{
    placeControl(this, name, r);
    setWordWrap(false);
}

PictureBox::PictureBox(QWidget* parent, const char* name, TwipsRect r)
    : QFrame(parent)
{
    placeControl(this, name, r);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setFocusPolicy(Qt::TabFocus);
    // Opaque, so the box in front hides the ones behind it.
    setAutoFillBackground(true);
}

void PictureBox::setPicture(const QImage& image, int kind)
{
    picture_ = image;
    kind_ = image.isNull() ? 0 : kind;
    update();
}

void PictureBox::setPictureColours(const QList<QRgb>& colours, const QRect& area)
{
    if (picture_.colorCount() == 0)
        return;
    picture_.setColorTable(colours);
    update(area.translated(contentsRect().topLeft()).intersected(contentsRect()));
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QFrame::mouseDoubleClickEvent(event);
    emit DblClick();
}

bool PictureBox::isInFront() const
{
    const QWidget* parent = parentWidget();
    if (!parent)
        return true;
    const QObjectList& siblings = parent->children();  // back to front
    const qsizetype mine = siblings.indexOf(const_cast<PictureBox*>(this));
    for (qsizetype i = mine + 1; i < siblings.size(); ++i) {
        const auto* other = qobject_cast<const PictureBox*>(siblings.at(i));
        if (other && other->geometry().intersects(geometry()))
            return false;
    }
    return true;
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    painter.drawImage(contentsRect().topLeft(), picture_);
}
