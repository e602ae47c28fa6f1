#include "ui/diskfinder.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include "dos/dosfs.h"

namespace {

// The file is ~/.config/morvanta/morvanta.conf (XDG_CONFIG_HOME), whatever the
// application's name of the moment.
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("morvanta"),
                     QStringLiteral("morvanta"));
}

const QString imagesKey = QStringLiteral("drives/images");

}  // namespace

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

QStringList DiskFinder::rememberedImages() { return settings().value(imagesKey).toStringList(); }

void DiskFinder::rememberImage(const QString& path)
{
    QSettings s = settings();
    QStringList images = s.value(imagesKey).toStringList();
    if (images.contains(path))
        return;
    images.append(path);
    s.setValue(imagesKey, images);
}

void DiskFinder::forgetImage(const QString& path)
{
    QSettings s = settings();
    QStringList images = s.value(imagesKey).toStringList();
    if (images.removeAll(path) > 0)
        s.setValue(imagesKey, images);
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
    worker_ = QThread::create([this] { scan_ = scanImages(ImagePlaces::ofUser()); });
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
    state_ = State::Probing;
    QTimer::singleShot(0, this, [this] { probeNext(); });
}

void DiskFinder::probeNext()
{
    if (state_ != State::Probing)
        return;
    if (scan_.qemu.isEmpty()) {
        finish();
        return;
    }
    const QString next = scan_.qemu.takeFirst();
    if (qemuImageHoldsWindows(next))
        scan_.windows.append(next);
    QTimer::singleShot(0, this, [this] { probeNext(); });
}

void DiskFinder::finishNow()
{
    if (state_ == State::Done)
        return;
    const bool wait = state_ != State::Idle || fs_.searchesForImages();
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    if (state_ == State::Idle) {
        if (fs_.searchesForImages()) {
            scan_ = scanImages(ImagePlaces::ofUser());
            state_ = State::Probing;
        } else {
            state_ = State::Done;
        }
    }
    if (state_ == State::Scanning) {
        worker_->wait();
        delete worker_;
        worker_ = nullptr;
        state_ = State::Probing;
    }
    if (state_ == State::Probing) {
        for (const QString& path : std::as_const(scan_.qemu))
            if (qemuImageHoldsWindows(path))
                scan_.windows.append(path);
        scan_.qemu.clear();
        finish();
    }
    if (wait)
        QApplication::restoreOverrideCursor();
}

void DiskFinder::finish()
{
    state_ = State::Done;
    scan_.windows.sort();
    fs_.addFoundImages(scan_.windows);
    // The images chosen before come back while they exist; one that has gone
    // is forgotten without a word.
    for (const QString& image : rememberedImages()) {
        if (!QFileInfo(image).isFile()) {
            forgetImage(image);
            continue;
        }
        (void)fs_.addDrive(image, DosDrive::Origin::Chosen, true);
    }
    if (added_)
        added_();
}
