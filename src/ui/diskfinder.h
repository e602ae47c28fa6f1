#pragma once
// The search for Windows disks in images, done once a run without holding up
// the window: the folders are walked and the raw images looked into on a
// worker thread; the images QEMU serves are looked into on the main thread,
// one per turn of the event loop, since its daemon must be our child there.
// The images the user chose in the window come back with the images found.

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
    enum class State { Idle, Scanning, Probing, Done };
    void start();
    void scanned();
    void probeNext();
    void finish();

    DosFileServices& fs_;
    std::function<void()> added_;
    State state_ = State::Idle;
    QThread* worker_ = nullptr;
    ImageScan scan_;
};
