#include "ui/diskfinder.h"

#include <QApplication>
#include <QCursor>
#include <QThread>
#include <QTimer>

#include "dos/dosfs.h"

DiskFinder::DiskFinder(DosFileServices& fs, std::function<void()> added)
    : fs_(fs)
    , added_(std::move(added))
{
}

DiskFinder::~DiskFinder()
{
    if (worker_) {
        worker_->requestInterruption();
        worker_->wait();
        delete worker_;
    }
}

void DiskFinder::startSoon()
{
    if (state_ != State::Idle || !fs_.searchesForImages())
        return;
    // A moment after the window shows, so that its first paint has the
    // processor to itself; the picker, if it opens sooner, ends the search
    // then.
    QTimer::singleShot(startDelayMs, this, [this] { start(); });
}

void DiskFinder::start()
{
    if (state_ != State::Idle)
        return;
    if (!fs_.searchesForImages()) {
        state_ = State::Done;
        return;
    }
    state_ = State::Scanning;
    // The places too are read on the worker: the command lines of QEMU are
    // one small read per process.
    worker_ = QThread::create([this, mapped = fs_.mappedImages()] {
        scan_ = scanImages(ImagePlaces::ofUser(), mapped);
        lookThroughQemu(scan_);
    });
    connect(worker_, &QThread::finished, this, [this] { scanned(); });
    worker_->start(QThread::LowPriority);
}

void DiskFinder::scanned()
{
    if (state_ != State::Scanning)
        return;
    if (worker_) {
        worker_->wait();
        worker_->deleteLater();
        worker_ = nullptr;
    }
    finish();
}

void DiskFinder::finishNow()
{
    if (state_ == State::Done)
        return;
    const bool wait = state_ != State::Idle || fs_.searchesForImages();
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    if (state_ == State::Scanning) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
        finish();
    } else if (fs_.searchesForImages()) {
        scan_ = scanImages(ImagePlaces::ofUser(), fs_.mappedImages());
        lookThroughQemu(scan_);
        finish();
    } else {
        state_ = State::Done;
    }
    if (wait)
        QApplication::restoreOverrideCursor();
}

void DiskFinder::finish()
{
    state_ = State::Done;
    scan_.windows.sort();
    fs_.addFoundImages(scan_.windows, scan_.owners);
    fs_.addChosenImages();
    if (added_)
        added_();
}
