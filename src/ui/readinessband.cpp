#include "ui/readinessband.h"

#include <QEvent>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QTextLayout>
#include <QtMath>

#include "widgets/twips.h"

ReadinessBand::ReadinessBand(QWidget* pictureBox)
    : QLabel(pictureBox)
    , button_(new QToolButton(pictureBox))
{
    button_->setObjectName(QStringLiteral("readinessButton"));
    button_->setFocusPolicy(Qt::StrongFocus);
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->hide();
    connect(button_, &QToolButton::clicked, this, [this] {
        if (!button_->menu())
            emit buttonClicked();
    });
    setObjectName(QStringLiteral("readinessBand"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setMargin(4);
    setFont(twips::font(QStringLiteral("Arial"), 9, true));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(255, 255, 96));
    setPalette(colours);
    // Shown with the box and folded to nothing while it has nothing to say:
    // unfolding it repaints the box once, where showing a hidden translucent
    // band made Qt paint the box twice.
    setGeometry(0, 0, 0, 0);
    pictureBox->installEventFilter(this);
}

void ReadinessBand::say(const QString& words, const QString& button, QMenu* menu)
{
    offering_ = !words.isEmpty() && !button.isEmpty();
    atTop_ = false;
    if (!offering_) {
        button_->hide();
        button_->setMenu(nullptr);
    }
    if (words.isEmpty()) {
        setGeometry(0, 0, 0, 0);
        clear();
        return;
    }
    if (!button.isEmpty()) {
        button_->setText(button);
        button_->setAccessibleName(button);
        button_->setMenu(menu);
        button_->setPopupMode(menu ? QToolButton::InstantPopup : QToolButton::DelayedPopup);
        button_->adjustSize();
    }
    setText(words);
    place();
    if (!button.isEmpty()) {
        button_->show();
        button_->raise();
    }
}

void ReadinessBand::moveToTop()
{
    atTop_ = true;
    if (isShown())
        place();
}

bool ReadinessBand::isShown() const { return isVisible() && height() > 0; }

bool ReadinessBand::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize && isShown())
        place();
    return QLabel::eventFilter(watched, event);
}

void ReadinessBand::place()
{
    const auto* box = qobject_cast<const QFrame*>(parentWidget());
    const QRect inside = box ? box->contentsRect() : parentWidget()->rect();
    const qreal ratio = devicePixelRatioF();
    if (inside.width() != drawnWidth_ || ratio != drawnRatio_) {
        drawn_.clear();
        drawnWidth_ = inside.width();
        drawnRatio_ = ratio;
    }
    const QString words = text();
    QSize buttonSize = button_->sizeHint();
    // Qt leaves the menu arrow out of a tool button's size.
    if (button_->menu())
        buttonSize.rwidth() += button_->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button_);
    const bool offering = offering_;
    const int reserved = offering ? buttonSize.width() + margin() : 0;
    const QString key = words + QLatin1Char('\n') + QString::number(reserved);
    auto found = drawn_.constFind(key);
    if (found == drawn_.cend()) {
        // A folder holds only a few kinds of fault; each wording is laid out
        // and drawn once, and a click that repeats it only shows the band.
        if (drawn_.size() >= 8)
            drawn_.clear();
        found = drawn_.insert(key, draw(words, inside.width(), reserved,
                                        offering ? buttonSize.height() + 2 * margin() : 0, inside.height(), ratio));
    }
    shown_ = *found;
    const int height = qRound(shown_.deviceIndependentSize().height());
    const int top = atTop_ ? inside.top() : inside.bottom() + 1 - height;
    setGeometry(inside.left(), top, inside.width(), height);
    if (offering)
        button_->setGeometry(inside.right() + 1 - margin() - buttonSize.width(),
                             top + (height - buttonSize.height()) / 2, buttonSize.width(), buttonSize.height());
}

QImage ReadinessBand::draw(const QString& words, int width, int reserved, int minHeight, int maxHeight,
                           qreal ratio) const
{
    const int m = margin();
    // A DOS path reads badly broken after its drive's colon.
    QString text = words;
    text.replace(u":\\"_qs, u":\u2060\\"_qs);
    QTextLayout layout(text, font());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width - 2 * m - reserved);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    const int height = qMin(maxHeight, qMax(minHeight, qCeil(y) + 2 * m));
    QImage image(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // Dark and slightly see-through, so the picture still shows at the edge of it.
    image.fill(QColor(0, 0, 0, 200));
    QPainter painter(&image);
    painter.setPen(palette().color(QPalette::WindowText));
    // Beside a button the words stand in the middle of the band's height.
    layout.draw(&painter, QPointF(m, qMax<qreal>(m, (height - y) / 2)));
    return image;
}

void ReadinessBand::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, shown_);
}
