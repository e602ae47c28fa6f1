#pragma once
// The band across the bottom of the preview that says why Windows 95 will not
// show the picture, and the words it says, in the language in force.

#include <QLabel>
#include <QHash>
#include <QImage>

#include "dos/readiness.h"

struct SharedState;

// What the band says: empty when Windows will show the picture. logoOff is
// C:\MSDOS.SYS's Logo=0, which hides every start-up logo.
QString readinessWords(const SharedState& state, const logo::Readiness& readiness, bool logoOff);

// A strip inside a picture box, over the bottom of its picture. It is no stop
// in the tab order, takes no focus and lets mouse presses through to the box.
class ReadinessBand : public QLabel {
    Q_OBJECT
public:
    explicit ReadinessBand(QWidget* pictureBox);

    // Shows the words across the bottom of the box; empty words fold the band away.
    void say(const QString& words);
    // Whether the band is there for the user to read.
    bool isShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QImage draw(const QString& words, int width, int maxHeight, qreal ratio) const;

    QImage shown_;                  // the band now, background and words
    QHash<QString, QImage> drawn_;  // by wording, at drawnWidth_ and drawnRatio_
    int drawnWidth_ = -1;
    qreal drawnRatio_ = 0;
};
