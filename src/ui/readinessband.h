#pragma once
// The band across the bottom of the preview that says why Windows 95 will not
// show the picture, and the words it says, in the language in force.

#include <QLabel>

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

    // Shows the words across the bottom of the box; empty words hide the band.
    void say(const QString& words);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
};
