#pragma once
// The search for Windows disks in images, done once a run without holding up
// the window: the folders are walked and the images looked into on a worker
// thread, those QEMU serves too (each look's daemon ends with the look), so a
// daemon slow to answer holds up no window. The images the user chose in the
// window come back with the images found.

#include <QObject>
#include <QStringList>
#include <functional>

#include "dos/imagesearch.h"

class DosFileServices;
class QThread;

class DiskFinder : public QObject {
public:
    // `added` runs on the main thread after drives were added.
    DiskFinder(DosFileServices& fs, std::function<void()> added);
    ~DiskFinder() override;

    // Starts the search startDelayMs after the call (made once the main
    // window is up); nothing for a run that does not search.
    void startSoon();
    static constexpr int startDelayMs = 100;
    // Ends the search now, waiting for the worker if it runs (with a busy
    // cursor); the drives are there when it returns.
    void finishNow();
    bool finished() const { return state_ == State::Done; }

private:
    enum class State { Idle, Scanning, Done };
    void start();
    void scanned();
    void finish();

    DosFileServices& fs_;
    std::function<void()> added_;
    State state_ = State::Idle;
    QThread* worker_ = nullptr;
    ImageScan scan_;
};
