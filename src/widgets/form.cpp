#include "widgets/form.h"

#include <QCloseEvent>
#include <QPainter>
#include <QRadioButton>

#include "widgets/twips.h"

FormWindow::FormWindow(Form& form)
    : QWidget(nullptr)
    , form_(form)
{
}

void FormWindow::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void FormWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!picture_.isNull())
        QPainter(this).drawImage(0, 0, picture_);
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    form_.unloadFromCloseBox();
}

bool FormWindow::focusNextPrevChild(bool next) { return form_.moveFocus(next); }

Form::Form(const char* name)
    : name_(QString::fromLatin1(name))
{
}

Form::~Form() { delete window_; }

void Form::load()
{
    if (window_)
        return;
    window_ = new FormWindow(*this);
    window_->setObjectName(name_);
    window_->setAttribute(Qt::WA_QuitOnClose, true);
    tabOrder_.clear();
    lastFocus_ = nullptr;
    create(*window_);
    formLoad();
}

void Form::unload() { drop(true); }

void Form::unloadFromCloseBox()
{
    // Qt hides the window itself once the close event is accepted.
    drop(false);
}

void Form::drop(bool hide)
{
    if (!window_)
        return;
    formUnload();
    FormWindow* gone = window_;
    window_ = nullptr;
    if (hide)
        gone->hide();
    gone->deleteLater();
}

void Form::centreOnScreen()
{
    setTop((twips::screenHeight() - height()) / 2.0);
    setLeft((twips::screenWidth() - width()) / 2.0);
}

FormWindow* Form::window()
{
    load();
    return window_;
}

void Form::show()
{
    FormWindow* w = window();
    w->show();
    w->raise();
    w->activateWindow();
    if (w->focusWidget())
        return;
    // Coming back after being hidden or disabled, the control that had the
    // focus gets it again; Qt drops it when the window is disabled.
    if (lastFocus_ && lastFocus_->window() == w) {
        lastFocus_->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
    for (const QPointer<QWidget>& control : tabOrder_) {
        if (control && isTabStop(control)) {
            control->setFocus(Qt::TabFocusReason);
            // The focus event itself waits for the window to become active,
            // which some window managers delay or refuse; an option button
            // that has the focus is selected either way.
            if (auto* option = qobject_cast<QRadioButton*>(control.data()))
                option->setChecked(true);
            break;
        }
    }
}

void Form::rememberFocus()
{
    if (window_ && window_->focusWidget())
        lastFocus_ = window_->focusWidget();
}

void Form::hide()
{
    rememberFocus();
    window()->hide();
}

void Form::setEnabled(bool enabled)
{
    if (!enabled)
        rememberFocus();
    window()->setEnabled(enabled);
}

bool Form::isEnabled() { return window()->isEnabled(); }

bool Form::isVisible() { return window()->isVisible(); }

QString Form::caption() { return window()->windowTitle(); }

void Form::setCaption(const QString& text) { window()->setWindowTitle(text); }

double Form::top() { return twips::fromPixels(window()->frameGeometry().top()); }

double Form::left() { return twips::fromPixels(window()->frameGeometry().left()); }

double Form::width() { return twips::fromPixels(window()->frameGeometry().width()); }

double Form::height() { return twips::fromPixels(window()->frameGeometry().height()); }

void Form::setTop(double t)
{
    FormWindow* w = window();
    w->move(w->frameGeometry().left(), twips::toPixels(t));
}

void Form::setLeft(double t)
{
    FormWindow* w = window();
    w->move(twips::toPixels(t), w->frameGeometry().top());
}

void Form::setClientSize(int widthTwips, int heightTwips)
{
    window_->setFixedSize(twips::toPixels(widthTwips), twips::toPixels(heightTwips));
}

void Form::setButtons(Buttons buttons)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowCloseButtonHint;
    if (buttons == Buttons::MinimiseAndClose)
        flags |= Qt::WindowMinimizeButtonHint;
    window_->setWindowFlags(flags);
}

void Form::setTabOrder(std::initializer_list<QWidget*> controls)
{
    // Kept here rather than in Qt's focus chain: Tab and Backtab go through
    // moveFocus, which knows the option-group rule.
    tabOrder_.clear();
    for (QWidget* control : controls)
        tabOrder_.append(control);
}

bool Form::isTabStop(QWidget* control) const
{
    // Any control that takes the focus is a stop; styles are free to drop
    // Qt's own TabFocus bit from buttons when they polish them.
    if (!control->isEnabled() || !control->isVisibleTo(window_) || control->focusPolicy() == Qt::NoFocus)
        return false;
    auto* option = qobject_cast<QRadioButton*>(control);
    if (!option || option->isChecked())
        return true;
    // An unselected option button is a stop only when its group has no
    // selection and it comes first in the group.
    for (const QPointer<QWidget>& other : tabOrder_) {
        auto* sibling = qobject_cast<QRadioButton*>(other.data());
        if (!sibling || sibling->parentWidget() != option->parentWidget())
            continue;
        if (sibling->isChecked())
            return false;
        if (sibling == option)
            return true;
        if (sibling->isEnabled() && sibling->isVisibleTo(window_))
            return false;
    }
    return true;
}

bool Form::moveFocus(bool next)
{
    if (!window_ || tabOrder_.isEmpty())
        return false;
    const qsizetype count = tabOrder_.size();
    qsizetype at = tabOrder_.indexOf(QPointer<QWidget>(window_->focusWidget()));
    if (at < 0)
        at = next ? count - 1 : 0;
    for (qsizetype step = 1; step <= count; ++step) {
        const qsizetype i = ((at + (next ? step : -step)) % count + count) % count;
        QWidget* control = tabOrder_.at(i);
        if (control && isTabStop(control)) {
            control->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}
