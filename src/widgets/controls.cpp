#include "widgets/controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QPainter>

#include "widgets/twips.h"

namespace {

// Frames are drawn by hand, so Qt would offer them as unnamed fillers and the
// option buttons without their group.
class FrameAccessible : public QAccessibleWidget {
public:
    explicit FrameAccessible(Frame* frame)
        : QAccessibleWidget(frame, QAccessible::Grouping)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<Frame*>(widget())->title();
        return QAccessibleWidget::text(t);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto out = QAccessibleWidget::relations(match);
        if (!(match & QAccessible::Labelled))
            return out;
        QWidget* parent = widget()->parentWidget();
        const QList<OptionButton*> options = parent ? parent->findChildren<OptionButton*>() : QList<OptionButton*>();
        for (OptionButton* option : options)
            if (option->groupFrame() == widget())
                out.append({QAccessible::queryAccessibleInterface(option), QAccessible::Labelled});
        return out;
    }
};

// A radio button as Qt presents one, with its group frame as its label.
class OptionAccessible : public QAccessibleWidget {
public:
    explicit OptionAccessible(OptionButton* option)
        : QAccessibleWidget(option, QAccessible::RadioButton)
    {
    }

    OptionButton* option() const { return static_cast<OptionButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QString(option()->text()).remove(QLatin1Char('&'));
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.checkable = true;
        st.checked = option()->isChecked();
        return st;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && option()->isEnabled())
            option()->click();
        else
            QAccessibleWidget::doAction(name);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto out = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Label) && option()->groupFrame())
            out.append({QAccessible::queryAccessibleInterface(option()->groupFrame()), QAccessible::Label});
        return out;
    }
};

QAccessibleInterface* accessibleControl(const QString& className, QObject* object)
{
    if (className == QLatin1String("Frame"))
        return new FrameAccessible(static_cast<Frame*>(object));
    if (className == QLatin1String("OptionButton"))
        return new OptionAccessible(static_cast<OptionButton*>(object));
    return nullptr;
}

void installAccessibility()
{
    static const bool installed = (QAccessible::installFactory(accessibleControl), true);
    Q_UNUSED(installed);
}

}  // namespace

void placeControl(QWidget* control, const char* name, TwipsRect r)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(twips::rect(r.left, r.top, r.width, r.height));
}

OptionButton::OptionButton(QWidget* parent, const char* name, TwipsRect r, const QString& text)
    : QRadioButton(text, parent)
{
    installAccessibility();
    placeControl(this, name, r);
    setAutoExclusive(true);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on)
            emit Click();
    });
    // Every way of clicking (mouse, keyboard, click()) presses first; a mouse
    // click on the selected button does not reach nextCheckState.
    connect(this, &QAbstractButton::pressed, this, [this] { pressedSelected_ = isChecked(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A click on the selected button changes nothing but is still a Click.
        if (pressedSelected_) {
            pressedSelected_ = false;
            emit Click();
        }
    });
}

void OptionButton::setGroupFrame(Frame* frame) { groupFrame_ = frame; }

Frame* OptionButton::groupFrame() const
{
    return groupFrame_ ? groupFrame_.data() : qobject_cast<Frame*>(parentWidget());
}

void OptionButton::nextCheckState()
{
    // A click only ever selects. Qt would clear the selected button when any
    // other button below the same parent is selected, one in a frame too.
    if (!isChecked())
        setChecked(true);
}

bool OptionButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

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
    installAccessibility();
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
