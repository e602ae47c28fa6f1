#pragma once
// The band across the bottom of the preview that says why Windows 95 will not
// show the picture (its words are core/readinesswords.h).

#include <QLabel>
#include <QHash>
#include <QImage>
#include <QPointer>

#include "picture/readiness.h"

class QMenu;
class QToolButton;

// A strip inside a picture box, over the bottom of its picture. It takes no
// focus and lets mouse presses through to the box, except on the button it
// may offer at its right end, which is a tab stop of its own.
class ReadinessBand : public QLabel {
    Q_OBJECT
public:
    explicit ReadinessBand(QWidget* pictureBox);

    // Shows the words across the bottom of the box; empty words fold the band
    // away. With a button text, the button stands at the band's right end: it
    // opens `menu` when one is given, else it raises buttonClicked.
    void say(const QString& words, const QString& button = {}, QMenu* menu = nullptr);
    // Across the top of the box instead, so that the bottom of the picture
    // shows; every new wording goes back to the bottom.
    void moveToTop();
    // Whether the band is there for the user to read.
    bool isShown() const;
    QToolButton* button() const { return button_; }

signals:
    void buttonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QImage draw(const QString& words, int width, int reserved, int minHeight, int maxHeight, qreal ratio) const;

    QImage shown_;                  // the band now, background and words
    QHash<QString, QImage> drawn_;  // by wording and the room the button takes, at drawnWidth_ and drawnRatio_
    int drawnWidth_ = -1;
    qreal drawnRatio_ = 0;
    bool offering_ = false;
    bool atTop_ = false;
    QToolButton* button_;  // a sibling in the box, not a child: the band lets clicks through
};
