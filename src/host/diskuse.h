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
#include "base/hostio.h"

// The kernel's lease calls (fcntl F_SETLEASE and F_GETLEASE), behind a seam:
// a test refuses a lease as a file system without them (NFS), or a file this
// user does not own, would.
class LeaseCalls {
public:
    virtual ~LeaseCalls() = default;
    virtual int set(int fd, int type);
    virtual int get(int fd);

    // The system's own calls; one for the whole run.
    static LeaseCalls& real();
};

class DiskWriteLock {
public:
    // Takes QEMU-style open-file-description locks on every file of the image
    // (bytes 100 consistent read, 101 write, 201 write not shared) and a write
    // lease on each: the kernel grants one only while no other descriptor is
    // open on the file, which answers at once whether anyone has it. Then
    // checks that no one else holds the locks, that Bochs left no IMAGE.lock
    // and that no loop device is attached to a file (as listed under
    // `sysfs`). Where a lease is refused because the file is open, or cannot
    // be had at all (a file system without them, a file not ours), one scan of
    // the processes' open files, for all those files at once, names who has it.
    // A block device has no lease: it is opened exclusively, which the kernel
    // refuses while it has the disk mounted, and its whole disk is locked
    // (flock LOCK_EX), which keeps udev from probing it while it is written.
    // Error 70 with who has it, or 71 when a file cannot be opened.
    static Err take(const QStringList& hostPaths, std::unique_ptr<DiskWriteLock>& lock,
                    const QString& sysfs = QStringLiteral("/sys"), LeaseCalls& leases = LeaseCalls::real());

    // The first file's descriptor, open for reading and writing. Writes go
    // through it: a second descriptor of ours on the file would break our own
    // lease, and its open would wait for that lease to end.
    int fd() const { return fds_.empty() ? -1 : fds_.front().get(); }
    // Whether every file is held under a lease.
    bool leased() const;
    // The host calls to write with: each write and sync through `inner`, but
    // first a look at the leases. Once one is broken by a program opening the
    // file to write (a virtual machine starting), they fail; one opened only
    // to read waits in its open until the write is over, so it sees the
    // finished disk, and the write goes on while the kernel lets it.
    HostIo& io(HostIo& inner = HostIo::real());
    // The write's end, with what the writer made of it: the refusal when a
    // program opened the disk while it was being written, else `written`. The
    // locks and leases go with it, so that program is not kept waiting.
    Err finish(const Err& written);

    // Writes the files' data to the disk; the locks stay until destruction.
    Err sync();

    ~DiskWriteLock();
    DiskWriteLock(const DiskWriteLock&) = delete;
    DiskWriteLock& operator=(const DiskWriteLock&) = delete;

private:
    class Guard;
    explicit DiskWriteLock(LeaseCalls& leases);
    void release();

    std::vector<UniqueFd> fds_;  // closing a description drops its locks, then its lease
    std::vector<bool> leased_;   // per file
    // Of a partition given as the disk: its whole disk, locked against udev's
    // probing (see take), let go after the partition is closed.
    std::vector<UniqueFd> diskLocks_;
    std::unique_ptr<Guard> guard_;
};

// Whether anyone else has the file open, told by a lease taken and dropped at
// once, or by one scan of the processes where no lease can be had: for a file
// that another process of ours is about to open (QEMU's daemon), which would
// break a lease kept. Error 70 with who has it; nothing holds it afterwards.
Err checkNotInUse(const QString& hostPath, LeaseCalls& leases = LeaseCalls::real());

// A process with one of the files open: its program name and id. Another
// Morvanta writing is named as such, and so is a qemu-storage-daemon one
// started: as that Morvanta while it runs, else as Morvanta's daemon.
struct DiskHolder {
    enum class Kind { Other, Morvanta, MorvantaDaemon };
    QString program;
    qint64 pid = 0;
    Kind kind = Kind::Other;
    bool writing = false;

    // The refusal (70) that names it.
    Err refusal() const;
};
// The processes with the file open for writing.
QList<DiskHolder> writersOf(const QString& hostPath);
// The processes other than this one with any of the files open, those
// writing first: one pass over every open file in /proc. A Morvanta, or a
// daemon of one, that only reads is left out: its view only looks.
QList<DiskHolder> holdersOf(const QStringList& hostPaths);
// The processes holding a lease on the file, from /proc/locks: another
// Morvanta writing, whose lease turns away every open, or any program that
// wants to be told before the file is opened (Samba, for one).
QList<DiskHolder> leaseHoldersOf(const QString& hostPath);
// Whether another process holds a lease on the file, which any open of ours
// would break: asked before the file is opened at all. A lease is waited for
// a little (2 s), as another Morvanta's write is over within moments.
bool leasedByOthers(const QString& hostPath);

// Whether this user may write to every one of the files (an image and its
// data file, or a block device), asked before anything is tried: 70 with
// ImageFileReadOnly or DeviceReadOnly for the first that is read-only to us
// (no right, a read-only mount, an immutable file, a read-only device).
Err checkWritable(const QStringList& hostPaths);
// The same refusal for an open for writing that failed with `error`, or
// nothing when `error` says something else.
Err readOnlyRefusal(const QString& hostPath, int error);

// Bochs's refusal: while it runs, it keeps IMAGE.lock beside the image.
Err bochsLockOf(const QString& hostPath);

bool isBlockDevice(const QString& hostPath);

// Where the kernel has a block device mounted, itself or a partition of it,
// from `mountinfo` by device number (partitions as `sysfs` lists them).
QStringList mountPointsOf(const QString& device, const QString& mountinfo = QStringLiteral("/proc/self/mountinfo"),
                          const QString& sysfs = QStringLiteral("/sys"));

// A whole disk's partitions in order ("/dev/sdb1", "/dev/sdb2"), as `sysfs`
// lists them; none for a partition or a disk without any.
QStringList partitionsOf(const QString& device, const QString& sysfs = QStringLiteral("/sys"));

// What a block device given as the disk allows this user: opened to read,
// exclusively, which the kernel refuses (EBUSY) while it has the device
// mounted or in a RAID or LVM volume.
struct DeviceAccess {
    enum class Kind { Free, NoRight, Mounted, Busy, Failed } kind = Kind::Free;
    int error = 0;            // NoRight, Failed: why the open failed
    QStringList mountPoints;  // Mounted
};
DeviceAccess deviceAccess(const QString& device);

// The refusal (70) of a device opened exclusively elsewhere: DeviceMounted
// naming where, else the program that has it open, else DeviceBusy.
Err deviceInUse(const QString& device);

// The loop devices attached to the file ("/dev/loop3"), from `sysfs`'s
// block/loop*/loop/backing_file. A virtual machine, a mount or anyone may be
// using them; they bypass every lock.
QStringList loopDevicesOf(const QString& hostPath, const QString& sysfs = QStringLiteral("/sys"));
