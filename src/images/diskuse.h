#pragma once
// Whether a virtual machine (or any other program) has a disk image, and the
// locks that keep one from starting on it while Morvanta writes. mtools takes
// no lock of its own, nor do 86Box and PCem, so this is checked before every
// write.

#include <QStringList>
#include <memory>
#include <vector>

#include "base/err.h"
#include "base/fd.h"

class DiskWriteLock {
public:
    // Takes QEMU-style open-file-description locks on every file of the image
    // (bytes 100 consistent read, 101 write, 201 write not shared), then checks
    // that no one else holds them, that Bochs left no IMAGE.lock, that no loop
    // device is attached to a file (as listed under `sysfs`), and that no
    // other process has a file open for writing. Error 70 with who has it, or
    // 71 when a file cannot be opened.
    static Err take(const QStringList& hostPaths, std::unique_ptr<DiskWriteLock>& lock,
                    const QString& sysfs = QStringLiteral("/sys"));

    // Writes the files' data to the disk; the locks stay until destruction.
    Err sync();

    ~DiskWriteLock();
    DiskWriteLock(const DiskWriteLock&) = delete;
    DiskWriteLock& operator=(const DiskWriteLock&) = delete;

private:
    DiskWriteLock() = default;
    std::vector<UniqueFd> fds_;  // closing a description drops its locks
};

// A process with one of the files open for writing: its program name and id.
// Another Morvanta writing is named as such, and so is a qemu-storage-daemon
// one started: as that Morvanta while it runs, else as Morvanta's daemon.
struct DiskHolder {
    enum class Kind { Other, Morvanta, MorvantaDaemon };
    QString program;
    qint64 pid = 0;
    Kind kind = Kind::Other;

    // The refusal (70) that names it.
    Err refusal() const;
};
QList<DiskHolder> writersOf(const QString& hostPath);

// The loop devices attached to the file ("/dev/loop3"), from `sysfs`'s
// block/loop*/loop/backing_file. A virtual machine, a mount or anyone may be
// using them; they bypass every lock.
QStringList loopDevicesOf(const QString& hostPath, const QString& sysfs = QStringLiteral("/sys"));
