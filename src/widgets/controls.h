#pragma once
// The controls the windows are made of. Each takes its designer name as its
// objectName and its rectangle in twips, relative to its parent.

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

struct TwipsRect {
    int left, top, width, height;
};

void placeControl(QWidget* control, const char* name, TwipsRect r);

// A radio button with the old rules: buttons with the same parent form one
// group, a button that takes the focus becomes selected, and Click is raised
// whenever it becomes selected and on every click, even on a selected one.
class Frame;

class OptionButton : public QRadioButton {
    Q_OBJECT
public:
    OptionButton(QWidget* parent, const char* name, TwipsRect r, const QString& text = {});

    // The frame whose caption names this button's group for assistive
    // technology: the one given here (a frame it only lies in), else the
    // frame it belongs to.
    void setGroupFrame(Frame* frame);
    Frame* groupFrame() const;

signals:
    void Click();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void nextCheckState() override;
    // The whole rectangle takes a click, as on Windows, not only the circle
    // and the words.
    bool hitButton(const QPoint& pos) const override;

private:
    bool pressedSelected_ = false;
    QPointer<Frame> groupFrame_;
};

class CommandButton : public QPushButton {
    Q_OBJECT
public:
    CommandButton(QWidget* parent, const char* name, TwipsRect r, const QString& text = {});
};

// A group box drawn the old way: an etched rectangle with its caption set into
// the top edge. Disabled, the caption is greyed; the controls inside keep
// their own state. Assistive technology sees a grouping named by the caption.
class Frame : public QWidget {
    Q_OBJECT
public:
    Frame(QWidget* parent, const char* name, TwipsRect r, const QString& text);

    QString title() const { return title_; }
    void setTitle(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

class Label : public QLabel {
    Q_OBJECT
public:
    Label(QWidget* parent, const char* name, TwipsRect r, const QString& text = {});
};

// Holds a picture (possibly none), drawn at its own size from the top left of
// the area inside the sunken border.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    PictureBox(QWidget* parent, const char* name, TwipsRect r);

    const QImage& picture() const { return picture_; }
    int pictureKind() const { return kind_; }
    void setPicture(const QImage& image, int kind);
    void takePictureFrom(const PictureBox& other) { setPicture(other.picture_, other.kind_); }

    // New colours for an indexed picture, as a palette animation steps; only
    // `area` (in picture coordinates) is painted again.
    void setPictureColours(const QList<QRgb>& colours, const QRect& area);

    void bringToFront() { raise(); }
    void sendToBack() { lower(); }
    // True when no sibling picture box overlaps it from above.
    bool isInFront() const;

signals:
    void DblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    int kind_ = 0;
};
