// Whether anyone else has a disk image while Morvanta writes into it: the
// write lease that answers at once, the scan of open files where a lease says
// the image is open or cannot be had, and a program that opens the image in
// the middle of a write.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/state.h"
#include "images/diskimage.h"
#include "host/diskuse.h"
#include "images/fatimage.h"
#include "images/fatvolume.h"
#include "images.h"
#include "logobmp.h"
#include "program.h"
#include "readonly.h"

using namespace images;

namespace {

const QStringList Target{u"WINDOWS"_qs, u"LOGOW.SYS"_qs};

// Refuses every lease, as NFS (EINVAL) or a file this user does not own
// (EACCES) does; root may lease any file, so only a seam can show it.
class NoLeases final : public LeaseCalls {
public:
    explicit NoLeases(int error)
        : error_(error)
    {
    }
    int set(int, int) override
    {
        errno = error_;
        return -1;
    }

private:
    int error_;
};

// The system's calls, but at the chosen write or sync (counted from 0) a child
// process opens the image, and the call goes on once the kernel has told the
// lease; the child waits in its open until the lease is let go.
class OpenerIo final : public HostIo {
public:
    OpenerIo(const QString& image, int at, int flags)
        : path_(QFile::encodeName(image))
        , at_(at)
        , flags_(flags)
    {
    }
    ~OpenerIo() override { (void)opened(); }

    int calls = 0;  // writes and syncs seen

    // Whether the child opened the image; false if it never ran.
    bool opened()
    {
        if (child_ <= 0)
            return false;
        int status = 0;
        const bool done = ::waitpid(child_, &status, 0) == child_;
        child_ = -1;
        return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    int open(const char* path, int flags, mode_t mode) override { return real().open(path, flags, mode); }
    ssize_t write(int fd, const void* bytes, size_t size) override
    {
        step(fd);
        return real().write(fd, bytes, size);
    }
    int fsync(int fd) override
    {
        step(fd);
        return real().fsync(fd);
    }
    int close(int fd) override { return real().close(fd); }
    int rename(const char* from, const char* to) override { return real().rename(from, to); }
    int unlink(const char* path) override { return real().unlink(path); }
    ssize_t pread(int fd, void* into, size_t size, off_t at) override { return real().pread(fd, into, size, at); }
    ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) override
    {
        step(fd);
        return real().pwrite(fd, bytes, size, at);
    }
    int fstat(int fd, struct stat* st) override { return real().fstat(fd, st); }

private:
    void step(int fd)
    {
        if (calls++ != at_)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(fd);  // ours, and with it the lease, must end when the writer lets go
            const int opened = ::open(path_.constData(), flags_);
            ::_exit(opened >= 0 ? 0 : 1);
        }
        QElapsedTimer waited;
        waited.start();
        while (::fcntl(fd, F_GETLEASE) == F_WRLCK && waited.elapsed() < 10000)
            ::usleep(1000);
    }

    QByteArray path_;
    int at_;
    int flags_;
    pid_t child_ = -1;
};

// What FatImage's write does, with the seams open: the lock taken, the writer
// over its descriptor and host calls, the verdict from the lock.
Err writeLogo(const QString& image, const QByteArray& logo, HostIo& io, LeaseCalls& leases = LeaseCalls::real())
{
    const DiskImage disk = probeDiskImage(image);
    std::unique_ptr<DiskWriteLock> lock;
    if (Err err = DiskWriteLock::take({image}, lock, u"/sys"_qs, leases); err.failed())
        return err;
    FatVolume writer(lock->fd(), disk.offset, disk.volumeLimit, lock->io(io));
    Err err = writer.load();
    if (!err.failed())
        err = writer.replace(Target, logo);
    return lock->finish(err);
}

// A process that keeps `files` open in the way `redirect` says (bash's "<",
// "<>" or ">>") until it is killed.
struct Holder {
    QProcess process;

    bool start(const QStringList& files, const QString& redirect)
    {
        QString script;
        for (int i = 0; i < files.size(); ++i)
            script += u"exec %1%2\"$%3\"; "_qs.arg(QString::number(i + 3), redirect, QString::number(i + 1));
        process.start(u"bash"_qs, QStringList{u"-c"_qs, script + u"exec sleep 600"_qs, u"holder"_qs} + files);
        if (!process.waitForStarted())
            return false;
        // Open once sleep has taken bash's place with the files.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            if (QFile::symLinkTarget(u"/proc/%1/exe"_qs.arg(process.processId())).endsWith(u"/sleep"_qs))
                return true;
            QTest::qWait(10);
        }
        return false;
    }
    ~Holder()
    {
        process.kill();
        process.waitForFinished();
    }
};

// A python3 process holding a write lease on a file, as Samba holds one for
// an oplock, until asked whether it still has it.
struct LeaseHolder {
    QProcess process;

    // Empty when it holds the lease, else why not.
    QString start(const QString& file)
    {
        const QString python = QStandardPaths::findExecutable(u"python3"_qs);
        if (python.isEmpty())
            return u"python3 is not installed: no other process to hold a lease"_qs;
        process.start(python, {u"-c"_qs,
                               u"import fcntl, os, signal, sys\n"
                               "signal.signal(signal.SIGIO, signal.SIG_IGN)\n"
                               "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                               "fcntl.fcntl(fd, getattr(fcntl, 'F_SETLEASE', 1024), fcntl.F_WRLCK)\n"
                               "print('leased', flush=True)\n"
                               "sys.stdin.readline()\n"
                               "print(fcntl.fcntl(fd, getattr(fcntl, 'F_GETLEASE', 1025)), flush=True)\n"_qs,
                               file});
        if (line() != "leased")
            return u"python3 could not take a lease: "_qs + QString::fromLocal8Bit(process.readAllStandardError());
        return QString();
    }
    // Whether its write lease is still whole.
    bool stillLeased()
    {
        process.write("\n");
        return line() == QByteArray::number(F_WRLCK);
    }
    // Its next line, which may come in pieces.
    QByteArray line()
    {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(30000))
                return QByteArray();
        return process.readLine().trimmed();
    }
    ~LeaseHolder()
    {
        process.kill();
        process.waitForFinished();
    }
};

// A command run to its end; its standard error when it failed.
QString runs(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + u": "_qs
               + (p.error() == QProcess::FailedToStart ? p.errorString()
                                                       : QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return QString();
}

// A btrfs file system in a file, mounted on a loop device for as long as it lives.
class Btrfs {
public:
    Btrfs(const QString& file, const QString& at)
        : at_(at)
    {
        if (::geteuid() != 0) {
            why_ = u"a btrfs loop mount needs root"_qs;
            return;
        }
        if (QStandardPaths::findExecutable(u"mkfs.btrfs"_qs, {u"/usr/sbin"_qs, u"/sbin"_qs}).isEmpty()) {
            why_ = u"mkfs.btrfs is not installed (btrfs-progs; ./test installs it)"_qs;
            return;
        }
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(200) << 20)) {
            why_ = u"no room for a btrfs file system"_qs;
            return;
        }
        f.close();
        QDir().mkpath(at);
        why_ = runs(u"mkfs.btrfs"_qs, {u"-q"_qs, file});
        if (why_.isEmpty())
            why_ = runs(u"mount"_qs, {u"-o"_qs, u"loop"_qs, file, at});
        mounted_ = why_.isEmpty();
    }
    ~Btrfs()
    {
        if (mounted_)
            QProcess::execute(u"umount"_qs, {at_});
    }
    QString whyNot() const { return why_; }

private:
    QString at_;
    bool mounted_ = false;
    QString why_;
};

// Accounts of the test's own, removed with it.
class Accounts {
public:
    Accounts(const QString& group, const QStringList& users)
        : group_(group)
    {
        if (::geteuid() != 0) {
            why_ = u"another account needs root to make (useradd)"_qs;
            return;
        }
        why_ = runs(u"groupadd"_qs, {group});
        if (!why_.isEmpty())
            return;
        for (const QString& user : users) {
            why_ = runs(u"useradd"_qs, {u"-M"_qs, u"-N"_qs, u"-g"_qs, group, u"-s"_qs, u"/usr/sbin/nologin"_qs, user});
            if (!why_.isEmpty())
                return;
            users_.append(user);
        }
    }
    ~Accounts()
    {
        for (const QString& user : users_)
            QProcess::execute(u"userdel"_qs, {user});
        if (!group_.isEmpty())
            QProcess::execute(u"groupdel"_qs, {group_});
    }
    QString whyNot() const { return why_; }

    // `command` as `user` of the group, and no other group.
    static QStringList as(const QString& user, const QString& group, const QStringList& command)
    {
        return QStringList{u"setpriv"_qs, u"--reuid="_qs + user, u"--regid="_qs + group, u"--clear-groups"_qs}
               + command;
    }

private:
    QString group_;
    QStringList users_;
    QString why_;
};

}  // namespace

class TestDiskUse : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString raw_;  // MBR disk, FAT16 partition at 1 MiB, with WINDOWS\LOGOW.SYS and a sample
    qint64 at_ = 0;
    const QByteArray oldLogo_ = makeBmp({}, [](int x, int y) { return (x + y) % 7; });
    const QByteArray newLogo_ = makeBmp({}, [](int x, int y) { return (x * 3 + y) % 251; });

    QString path(const QString& name) const { return tmp_.filePath(name); }
    QString copyOfRaw(const QString& name) const
    {
        QFile::remove(path(name));
        QFile::copy(raw_, path(name));
        return path(name);
    }
    QByteArray logoIn(const QString& image) const { return fileIn(image, at_, u"::/WINDOWS/LOGOW.SYS"_qs); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        raw_ = path(u"base.img"_qs);
        at_ = makeDisk(raw_);
        QVERIFY(at_ > 0);
        QVERIFY(put(raw_, at_, u"::/SAMPLE.BMP"_qs, "BM sample"));
        QVERIFY(put(raw_, at_, u"::/WINDOWS/LOGOW.SYS"_qs, oldLogo_));
    }

    // Nobody else has the image: every file of it leased, the write done,
    // and the lease gone with the lock, so the next open does not wait.
    void leasedWhenAlone()
    {
        const QString img = copyOfRaw(u"alone.img"_qs);
        const QString other = path(u"alone.vmdk"_qs);
        QFile(other).open(QIODevice::WriteOnly);
        {
            std::unique_ptr<DiskWriteLock> lock;
            QVERIFY(!DiskWriteLock::take({img, other}, lock).failed());
            QVERIFY(lock->leased());
            QCOMPARE(::fcntl(lock->fd(), F_GETLEASE), F_WRLCK);
            // A broken lease is told with SIGIO, which must not end the program.
            struct sigaction now {};
            QVERIFY(::sigaction(SIGIO, nullptr, &now) == 0);
            QVERIFY(now.sa_handler != SIG_DFL);
        }
        const int fd = ::open(QFile::encodeName(img).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY2(fd >= 0, "the lease outlived its lock");
        ::close(fd);

        FatImage fat(img, probeDiskImage(img));
        QVERIFY(!fat.replaceFile(Target, newLogo_).failed());
        QCOMPARE(logoIn(img), newLogo_);
        QVERIFY(fsckClean(img, at_));
    }

    // Another process with the image open, for reading too, is named and the
    // image left as it was; a holder of the second file of two is found as
    // well. Once it is gone the write goes through.
    void heldOpen_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<bool>("secondFile");
        QTest::newRow("read-only") << u"<"_qs << false;
        QTest::newRow("read-write") << u"<>"_qs << false;
        QTest::newRow("append only") << u">>"_qs << false;
        QTest::newRow("read-only, the second file") << u"<"_qs << true;
    }

    void heldOpen()
    {
        QFETCH(QString, redirect);
        QFETCH(bool, secondFile);
        const QString img = copyOfRaw(u"held.img"_qs);
        const QString other = path(u"held.vmdk"_qs);
        QFile(other).open(QIODevice::WriteOnly);
        const QByteArray before = bytesOf(img);
        Err err;
        {
            Holder holder;
            QVERIFY(holder.start({secondFile ? other : img}, redirect));
            if (secondFile) {
                std::unique_ptr<DiskWriteLock> lock;
                err = DiskWriteLock::take({img, other}, lock);
            } else {
                FatImage fat(img, probeDiskImage(img));
                err = fat.replaceFile(Target, newLogo_);
            }
            QCOMPARE(err.number, errnum::PermissionDenied);
            QCOMPARE(int(err.why), int(Why::DiskInUseBy));
            QCOMPARE(err.details, (QStringList{u"sleep"_qs, QString::number(holder.process.processId())}));
            QVERIFY(bytesOf(img) == before);
        }
        FatImage fat(img, probeDiskImage(img));
        QVERIFY(!fat.replaceFile(Target, newLogo_).failed());
        QCOMPARE(logoIn(img), newLogo_);
    }

    // A block device has no lease to give: the scan of open files and the
    // exclusive open answer instead. A holder through another node of the
    // same device is named; one holding it exclusively, as the kernel holds
    // a mounted disk, keeps the write off; with both gone it goes through.
    void blockDevice()
    {
        const QString img = copyOfRaw(u"device.img"_qs);
        const readonly::Loop loop(img);
        if (loop.device().isEmpty())
            QSKIP(qPrintable(loop.whyNot()));
        const QString device = loop.device();
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(device).constData(), &st) == 0);
        const QString node = path(u"another-node"_qs);
        QFile::remove(node);
        if (::mknod(QFile::encodeName(node).constData(), S_IFBLK | 0600, st.st_rdev) != 0)
            QSKIP(qPrintable(u"a second node for the device needs root: "_qs + readonly::systemWords(errno)));
        const QByteArray before = bytesOf(img);
        FatImage fat(device, probeDiskImage(device));
        QCOMPARE(fat.list({u"WINDOWS"_qs}).value.files, QStringList{u"LOGOW.SYS"_qs});
        {
            Holder holder;
            QVERIFY(holder.start({node}, u"<"_qs));
            const Err err = fat.replaceFile(Target, newLogo_);
            QCOMPARE(int(err.why), int(Why::DiskInUseBy));
            QCOMPARE(err.details, (QStringList{u"sleep"_qs, QString::number(holder.process.processId())}));
        }
        {
            const UniqueFd exclusive(::open(QFile::encodeName(device).constData(), O_RDONLY | O_EXCL | O_CLOEXEC));
            QVERIFY(exclusive);
            const Err err = fat.replaceFile(Target, newLogo_);
            QCOMPARE(err.number, errnum::PermissionDenied);
            QCOMPARE(int(err.why), int(Why::DeviceBusy));
            QCOMPARE(err.details, QStringList{device});
        }
        QVERIFY(bytesOf(img) == before);
        QVERIFY(!fat.replaceFile(Target, newLogo_).failed());
        QCOMPARE(fat.readFile(Target).value, newLogo_);
        QCOMPARE(logoIn(img), newLogo_);
        QVERIFY(fsckClean(img, at_));
    }

    // Another program holding a device exclusively (a partition editor) is
    // named, not taken for the kernel's own use of it.
    void exclusiveHolderNamed()
    {
        const QString python = QStandardPaths::findExecutable(u"python3"_qs);
        if (python.isEmpty())
            QSKIP("python3 is not installed: no other process to hold a device exclusively");
        const QString img = copyOfRaw(u"claimed.img"_qs);
        const readonly::Loop loop(img);
        if (loop.device().isEmpty())
            QSKIP(qPrintable(loop.whyNot()));
        FatImage fat(loop.device(), probeDiskImage(loop.device()));
        QProcess holder;
        holder.start(python, {u"-c"_qs,
                              u"import os, sys, time\n"
                              "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL)\n"
                              "print('held', flush=True)\n"
                              "time.sleep(600)\n"_qs,
                              loop.device()});
        QVERIFY(holder.waitForReadyRead(30000));
        const Err err = fat.replaceFile(Target, newLogo_);
        QCOMPARE(err.number, errnum::PermissionDenied);
        QCOMPARE(int(err.why), int(Why::DiskInUseBy));
        QCOMPARE(err.details.value(1), QString::number(holder.processId()));
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(logoIn(img), oldLogo_);
    }

    // udev probes a disk under a shared BSD lock and leaves alone one locked
    // exclusively: while a write holds the device, such a probe is turned
    // away; once it is over, it goes on. One who keeps the device locked
    // for longer than a probe takes (a partition editor) is named.
    void deviceLockedAgainstProbing()
    {
        const QString python = QStandardPaths::findExecutable(u"python3"_qs);
        const QString img = copyOfRaw(u"probed.img"_qs);
        const readonly::Loop loop(img);
        if (loop.device().isEmpty())
            QSKIP(qPrintable(loop.whyNot()));
        const QByteArray device = QFile::encodeName(loop.device());
        const UniqueFd probe(::open(device.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        QVERIFY(probe);
        {
            std::unique_ptr<DiskWriteLock> lock;
            QVERIFY(!DiskWriteLock::take({loop.device()}, lock).failed());
            QCOMPARE(::flock(probe.get(), LOCK_SH | LOCK_NB), -1);
            QCOMPARE(errno, EWOULDBLOCK);
        }
        QCOMPARE(::flock(probe.get(), LOCK_SH | LOCK_NB), 0);
        QCOMPARE(::flock(probe.get(), LOCK_UN), 0);

        if (python.isEmpty())
            QSKIP("python3 is not installed: no other process to keep the device locked");
        QProcess holder;
        holder.start(python, {u"-c"_qs,
                              u"import fcntl, os, sys, time\n"
                              "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                              "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                              "print('locked', flush=True)\n"
                              "time.sleep(600)\n"_qs,
                              loop.device()});
        QVERIFY(holder.waitForReadyRead(30000));
        std::unique_ptr<DiskWriteLock> lock;
        const Err err = DiskWriteLock::take({loop.device()}, lock);
        QCOMPARE(int(err.why), int(Why::DiskInUseBy));
        QCOMPARE(err.details.value(1), QString::number(holder.processId()));
        holder.kill();
        holder.waitForFinished();
    }

    // A device attached read-only is browsed and read as any disk, and a
    // write is refused as read-only before anything is tried.
    void readOnlyDevice()
    {
        const QString img = copyOfRaw(u"protected.img"_qs);
        const readonly::Loop loop(img, true);
        if (loop.device().isEmpty())
            QSKIP(qPrintable(loop.whyNot()));
        const QByteArray before = bytesOf(img);
        FatImage fat(loop.device(), probeDiskImage(loop.device()));
        QCOMPARE(fat.readFile(Target).value, oldLogo_);
        for (const Err& err : {fat.replaceFile(Target, newLogo_), fat.remove(Target)}) {
            QCOMPARE(err.number, errnum::PermissionDenied);
            QCOMPARE(int(err.why), int(Why::DeviceReadOnly));
            QCOMPARE(err.details, QStringList{loop.device()});
        }
        QVERIFY(bytesOf(img) == before);
    }

    // A whole disk's partitions in order, and where a device is mounted,
    // itself or a partition of it, by its numbers in mountinfo; a mount point
    // with a space comes escaped there.
    void mountPointsOfADevice()
    {
        const QString node = path(u"disk-node"_qs);
        QFile::remove(node);
        if (::mknod(QFile::encodeName(node).constData(), S_IFBLK | 0600, makedev(7, 200)) != 0)
            QSKIP(qPrintable(u"a device node needs root: "_qs + readonly::systemWords(errno)));
        const QString sysfs = path(u"sysfs"_qs);
        QVERIFY(QDir().mkpath(sysfs + u"/dev/block/7:200/holders"_qs));  // no partition
        // Two partitions, whose names sort the other way round than their order.
        for (const auto& [name, index, number] : {std::tuple{"disk-nodep10", "10", "259:9"},
                                                  std::tuple{"disk-nodep9", "9", "259:3"}}) {
            const QString partition = sysfs + u"/dev/block/7:200/"_qs + QLatin1String(name);
            QVERIFY(QDir().mkpath(partition));
            for (const auto& [file, text] : {std::pair{"/partition", index}, std::pair{"/dev", number}}) {
                QFile f(partition + QLatin1String(file));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(text) + '\n');
            }
        }
        QCOMPARE(partitionsOf(node, sysfs), (QStringList{u"/dev/disk-nodep9"_qs, u"/dev/disk-nodep10"_qs}));
        const QString mountinfo = path(u"mountinfo"_qs);
        {
            QFile f(mountinfo);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                    "36 22 7:200 / /media/me/WIN\\04095 rw,nosuid shared:9 - ext2 /dev/loop200 rw\n"
                    "37 22 7:20 / /media/other rw - ext2 /dev/loop20 rw\n"
                    "38 22 259:3 / /media/part rw - vfat /dev/loop200p1 rw\n"
                    "39 22 7:200 / /media/me/WIN\\04095 rw - ext2 /dev/loop200 rw\n");
        }
        QCOMPARE(mountPointsOf(node, mountinfo, sysfs), (QStringList{u"/media/me/WIN 95"_qs, u"/media/part"_qs}));
        QCOMPARE(mountPointsOf(path(u"base.img"_qs), mountinfo, sysfs), QStringList{});
    }

    // The words of a refused device, in both languages.
    void deviceWords_data()
    {
        QTest::addColumn<int>("why");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("slovak");
        QTest::newRow("mounted") << int(Why::DeviceMounted) << QStringList{u"/dev/sdb1"_qs, u"/media/me/WIN95"_qs}
                                 << u"/dev/sdb1 is mounted at \"/media/me/WIN95\": give that folder as the disk instead"_qs
                                 << u"/dev/sdb1 je pripojený v „/media/me/WIN95“: ako disk zadaj radšej tento priečinok"_qs;
        QTest::newRow("held by the system") << int(Why::DeviceBusy) << QStringList{u"/dev/sdb"_qs}
                                            << u"the system is using /dev/sdb (mounted, or part of a RAID or LVM volume)"_qs
                                            << u"/dev/sdb používa systém (je pripojený alebo je súčasťou zväzku RAID či LVM)"_qs;
        QTest::newRow("read-only") << int(Why::DeviceReadOnly) << QStringList{u"/dev/sdb"_qs}
                                   << u"the disk \"/dev/sdb\" is read-only"_qs << u"disk „/dev/sdb“ je len na čítanie"_qs;
    }
    void deviceWords()
    {
        QFETCH(int, why);
        QFETCH(QStringList, details);
        QFETCH(QString, english);
        QFETCH(QString, slovak);
        SharedState eng;
        eng.lang = u"eng"_qs;
        SharedState slov;
        slov.lang = u"slov"_qs;
        const Err err = Err::because(errnum::PermissionDenied, Why(why), details);
        QCOMPARE(reasonText(eng, err), english);
        QCOMPARE(reasonText(slov, err), slovak);
    }

    // Where no lease can be had, the scan of open files answers instead: a
    // holder is named, and with none the write goes through unleased.
    void noLease_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("a file not ours") << EACCES;
        QTest::newRow("a file system without leases") << EINVAL;
        QTest::newRow("no lease to spare") << ENOLCK;
    }

    void noLease()
    {
        QFETCH(int, error);
        NoLeases refusing(error);
        const QString img = copyOfRaw(u"nolease.img"_qs);
        {
            Holder holder;
            QVERIFY(holder.start({img}, u"<"_qs));
            std::unique_ptr<DiskWriteLock> lock;
            const Err err = DiskWriteLock::take({img}, lock, u"/sys"_qs, refusing);
            QCOMPARE(int(err.why), int(Why::DiskInUseBy));
            QCOMPARE(err.details, (QStringList{u"sleep"_qs, QString::number(holder.process.processId())}));
        }
        std::unique_ptr<DiskWriteLock> lock;
        QVERIFY(!DiskWriteLock::take({img}, lock, u"/sys"_qs, refusing).failed());
        QVERIFY(!lock->leased());
        lock.reset();
        QVERIFY(!writeLogo(img, newLogo_, HostIo::real(), refusing).failed());
        QCOMPARE(logoIn(img), newLogo_);
    }

    // A program opening the image to write at each write or sync of the
    // writer in turn (as a virtual machine starting would): seen before the
    // next one, the write refused with the old logo whole, or, once the
    // switch has been written, the new one. The program waits in its open
    // until the write has given the image up. One that opens it only to read
    // waits the same way, and the write goes on to the end.
    void openedMidWrite()
    {
        OpenerIo counting(path(u"unused"_qs), -1, O_RDONLY);
        const QString dry = copyOfRaw(u"dry.img"_qs);
        QVERIFY(!writeLogo(dry, newLogo_, counting).failed());
        const int calls = counting.calls;
        QVERIFY(calls >= 4);

        bool switched = false;
        for (int at = 0; at < calls; ++at) {
            const QString img = copyOfRaw(u"mid.img"_qs);
            OpenerIo opener(img, at, O_RDWR | O_CLOEXEC);
            const Err err = writeLogo(img, newLogo_, opener);
            QVERIFY2(opener.opened(), "the program never got the image");
            const QByteArray logo = logoIn(img);
            QVERIFY2(logo == oldLogo_ || logo == newLogo_, qPrintable(u"opened at call %1"_qs.arg(at)));
            if (at + 1 < calls) {
                QCOMPARE(err.number, errnum::PermissionDenied);
                QCOMPARE(int(err.why), int(Why::DiskOpenedWhileWriting));
            }
            // Once the switch has landed, every later opening finds the new logo.
            QVERIFY(!switched || logo == newLogo_);
            switched = logo == newLogo_;
            if (at == 0)
                QCOMPARE(logo, oldLogo_);
            QCOMPARE(fileIn(img, at_, u"::/SAMPLE.BMP"_qs), QByteArray("BM sample"));
        }
        QVERIFY(switched);

        const QString img = copyOfRaw(u"reader.img"_qs);
        OpenerIo reader(img, 0, O_RDONLY | O_CLOEXEC);
        QVERIFY(!writeLogo(img, newLogo_, reader).failed());
        QVERIFY(reader.opened());
        QCOMPARE(logoIn(img), newLogo_);
        QVERIFY(fsckClean(img, at_));

        Err err = Err::because(errnum::PermissionDenied, Why::DiskOpenedWhileWriting);
        SharedState eng;
        eng.lang = u"eng"_qs;
        QCOMPARE(reasonText(eng, err), u"a virtual machine or another program opened the disk while Morvanta was "
                                       "writing to it, so the write was stopped: shut it down and try again"_qs);
        QCOMPARE(reasonText(SharedState{}, err),
                 u"virtuálny počítač alebo iný program otvoril disk počas zápisu, preto sa zápis zastavil: "
                 "vypni ho a skús to znova"_qs);
    }

    // Another program's lease (another Morvanta writing) is found in the
    // kernel's list of locks before any open that would break it: the check
    // names that program, and its lease still holds.
    void anotherLease()
    {
        const QString img = copyOfRaw(u"leased.img"_qs);
        const QByteArray name = QFile::encodeName(img);
        int ready[2], go[2];
        QVERIFY(::pipe(ready) == 0 && ::pipe(go) == 0);
        const pid_t other = ::fork();
        if (other == 0) {
            ::signal(SIGIO, SIG_IGN);
            const int fd = ::open(name.constData(), O_RDWR);
            const char leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
            char c = 0;
            if (::write(ready[1], &leased, 1) != 1 || ::read(go[0], &c, 1) != 1)
                ::_exit(2);
            ::_exit(::fcntl(fd, F_GETLEASE) == F_WRLCK ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char leased = 0;
        QVERIFY(::read(ready[0], &leased, 1) == 1);
        ::close(ready[0]);
        QCOMPARE(leased, 'y');

        const QList<DiskHolder> holders = leaseHoldersOf(img);
        std::unique_ptr<DiskWriteLock> lock;
        const Err err = DiskWriteLock::take({img}, lock);
        const Err look = checkNotInUse(img);
        QVERIFY(::write(go[1], "g", 1) == 1);
        ::close(go[1]);
        int status = -1;
        QVERIFY(::waitpid(other, &status, 0) == other);
        QCOMPARE(holders.size(), 1);
        QCOMPARE(holders.first().pid, qint64(other));
        QCOMPARE(err.number, errnum::PermissionDenied);
        QCOMPARE(err.details.value(1), QString::number(other));
        QCOMPARE(look.details, err.details);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the check broke the other program's lease");
    }

    // A program holding a write lease on the image (Samba, for one) is asked
    // about in /proc/locks before the image is opened at all: the command
    // line says the image is in use (status 1) and the lease stays whole.
    void leaseHolderKeepsItsLease()
    {
        const QString img = copyOfRaw(u"oplock.img"_qs);
        const QByteArray before = bytesOf(img);
        LeaseHolder holder;
        if (const QString why = holder.start(img); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray pid = QByteArray::number(holder.process.processId());
        for (const auto& [lang, words] :
             {std::pair{"C", "Error 70: Permission denied (in use by python3"},
              std::pair{"sk_SK.UTF-8", "Chyba 70: Prístup zamietnutý (používa ho python3"}}) {
            const ProgramRun run = runClean({QStringLiteral(MORVANTA_BIN), u"--remove"_qs, u"starting"_qs, img},
                                            {u"WINEPREFIX="_qs + path(u"noprefix"_qs),
                                             u"LANG="_qs + QLatin1String(lang)});
            QVERIFY2(run.status == 1, run.err.constData());
            QVERIFY2(run.err.contains(words) && run.err.contains(", PID " + pid), run.err.constData());
        }
        QVERIFY2(holder.stillLeased(), "Morvanta broke the holder's lease");
        QVERIFY(bytesOf(img) == before);
    }

    // On btrfs /proc/locks names the file system's device, not the
    // subvolume's that stat() gives, and two subvolumes number their files
    // alike: the holder of one image's lease is found, its lease left alone,
    // and the same-numbered image of another subvolume is free.
    void leaseOnBtrfs()
    {
        const Btrfs fs(path(u"btrfs.fs"_qs), path(u"btrfs"_qs));
        if (!fs.whyNot().isEmpty())
            QSKIP(qPrintable(fs.whyNot()));
        QStringList images;
        for (const QString& sub : {u"one"_qs, u"two"_qs}) {
            QVERIFY2(runs(u"btrfs"_qs, {u"-q"_qs, u"subvolume"_qs, u"create"_qs, path(u"btrfs/"_qs + sub)}).isEmpty(),
                     "btrfs subvolume create failed");
            images.append(path(u"btrfs/%1/disk.img"_qs.arg(sub)));
            QVERIFY(QFile::copy(raw_, images.last()));
        }
        struct stat one, two;
        QVERIFY(::stat(QFile::encodeName(images[0]).constData(), &one) == 0);
        QVERIFY(::stat(QFile::encodeName(images[1]).constData(), &two) == 0);
        const QByteArray before = bytesOf(images[0]);
        LeaseHolder holder;
        if (const QString why = holder.start(images[0]); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QList<DiskHolder> holders = leaseHoldersOf(images[0]);
        QCOMPARE(holders.size(), 1);
        QCOMPARE(holders.first().pid, holder.process.processId());
        if (one.st_ino == two.st_ino)
            QVERIFY(leaseHoldersOf(images[1]).isEmpty());
        std::unique_ptr<DiskWriteLock> lock;
        const Err err = DiskWriteLock::take({images[0]}, lock);
        QCOMPARE(int(err.why), int(Why::DiskInUseBy));
        QCOMPARE(err.details.value(1), QString::number(holder.process.processId()));
        QCOMPARE(int(checkNotInUse(images[0]).why), int(Why::DiskInUseBy));
        QVERIFY2(holder.stillLeased(), "the check broke the holder's lease");
        QVERIFY(bytesOf(images[0]) == before);
        QVERIFY(!DiskWriteLock::take({images[1]}, lock).failed());
    }

    // A whole disk held by another program keeps a write off its
    // partitions, and a held partition keeps it off the whole disk.
    void wholeDiskAndPartitions_data()
    {
        QTest::addColumn<bool>("holdWhole");  // else the partition is held
        QTest::newRow("the whole disk held, the partition written") << true;
        QTest::newRow("the partition held, the whole disk written") << false;
    }

    void wholeDiskAndPartitions()
    {
        QFETCH(bool, holdWhole);
        const QString img = copyOfRaw(u"partitioned.img"_qs);
        const readonly::Loop loop(img, false, true);
        if (loop.device().isEmpty())
            QSKIP(qPrintable(loop.whyNot()));
        const QString partition = loop.device() + u"p1"_qs;
        // A kernel without the MBR's partition support is told them by partx.
        if (!QTest::qWaitFor([&] { return isBlockDevice(partition); }, 2000))
            QVERIFY2(runs(u"partx"_qs, {u"-a"_qs, loop.device()}).isEmpty(), "partx -a failed");
        QTRY_VERIFY_WITH_TIMEOUT(isBlockDevice(partition), 10000);
        QCOMPARE(partitionsOf(loop.device()), QStringList{partition});
        const QByteArray before = bytesOf(img);
        Holder holder;
        QVERIFY(holder.start({holdWhole ? loop.device() : partition}, u"<>"_qs));
        std::unique_ptr<DiskWriteLock> lock;
        const Err err = DiskWriteLock::take({holdWhole ? partition : loop.device()}, lock);
        QCOMPARE(int(err.why), int(Why::DiskInUseBy));
        QCOMPARE(err.details, (QStringList{u"sleep"_qs, QString::number(holder.process.processId())}));
        QVERIFY(bytesOf(img) == before);
    }

    // An image of another account's, which this one may write through their
    // group, held open by that account's emulator that takes no lock: no
    // lease can be had (the file is not ours) and that account's processes
    // cannot be looked into, so the write is refused as such; the same where
    // an access list, not the group, lets that account in. An image of its
    // own that a program of root's holds is refused too: the lease says it
    // is open. With no one left that could have the image, it goes through.
    void anotherAccountsEmulator()
    {
        const QString group = u"mvtshare"_qs, owner = u"mvtowner"_qs, other = u"mvtother"_qs;
        const Accounts accounts(group, {owner, other});
        if (!accounts.whyNot().isEmpty())
            QSKIP(qPrintable(accounts.whyNot()));
        QTemporaryDir shared(u"/tmp/morvanta-shared-XXXXXX"_qs);
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0755) == 0);
        const QString img = shared.filePath(u"win95.img"_qs);
        QVERIFY(QFile::copy(raw_, img));
        QVERIFY2(runs(u"chown"_qs, {owner + u":"_qs + group, img}).isEmpty(), "chown failed");
        QVERIFY(::chmod(QFile::encodeName(img).constData(), 0660) == 0);
        const QStringList remove = Accounts::as(other, group,
                                                {QStringLiteral(MORVANTA_BIN), u"--remove"_qs, u"waiting"_qs,
                                                 u"--windir"_qs, u"C:\\WINDOWS"_qs, img});
        const QStringList env{u"WINEPREFIX="_qs + shared.filePath(u"noprefix"_qs), u"HOME="_qs + shared.path()};
        // That account's emulator holding the image is seen as a possible
        // holder by the image's permissions: its group, or an access list.
        const auto emulatorRefused = [&] {
            QProcess emulator;
            emulator.start(u"setpriv"_qs,
                           Accounts::as(owner, group,
                                        {u"sh"_qs, u"-c"_qs, u"exec sleep 600 <>\"$1\""_qs, u"emulator"_qs, img})
                               .mid(1));
            QVERIFY(emulator.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(
                QFile::symLinkTarget(u"/proc/%1/exe"_qs.arg(emulator.processId())).endsWith(u"/sleep"_qs), 30000);
            for (const auto& [lang, words] :
                 {std::pair{"C", "Morvanta cannot see which files the programs of the account mvtowner have open"},
                  std::pair{"sk_SK.UTF-8", "Morvanta nevidí, ktoré súbory majú otvorené programy účtu mvtowner"}}) {
                const ProgramRun run = runClean(remove, env + QStringList{u"LANG="_qs + QLatin1String(lang)});
                QVERIFY2(run.status == 1, run.err.constData());
                QVERIFY2(run.err.contains(words), run.err.constData());
            }
            QCOMPARE(logoIn(img), oldLogo_);
            emulator.kill();
            emulator.waitForFinished();
        };
        emulatorRefused();
        if (QTest::currentTestFailed())
            return;
        {
            // Root's file, which an access list lets both accounts write
            // (their group and the others may not).
            QVERIFY2(runs(u"chown"_qs, {u"root:root"_qs, img}).isEmpty(), "chown failed");
            QVERIFY(::chmod(QFile::encodeName(img).constData(), 0600) == 0);
            QByteArray acl;
            const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
                for (const quint32 v : {quint32(tag) | quint32(perm) << 16, id})
                    acl.append(reinterpret_cast<const char*>(&v), 4);
            };
            const quint32 version = 2, none = 0xFFFFFFFF;
            acl.append(reinterpret_cast<const char*>(&version), 4);
            entry(0x01, 6, none);  // the owner
            const auto uidOf = [](const char* name) {
                const struct passwd* pw = ::getpwnam(name);
                return pw ? quint32(pw->pw_uid) : quint32(0);
            };
            const quint32 ownerId = uidOf("mvtowner"), otherId = uidOf("mvtother");
            QVERIFY(ownerId > 0 && otherId > 0);
            entry(0x02, 6, std::min(ownerId, otherId));
            entry(0x02, 6, std::max(ownerId, otherId));
            entry(0x04, 0, none);  // the group
            entry(0x10, 6, none);  // the mask
            entry(0x20, 0, none);  // the others
            if (::setxattr(QFile::encodeName(img).constData(), "system.posix_acl_access", acl.constData(),
                           size_t(acl.size()), 0)
                != 0)
                QSKIP(qPrintable(u"no access lists on this file system: "_qs + readonly::systemWords(errno)));
            emulatorRefused();
            if (QTest::currentTestFailed())
                return;
        }
        {
            // The image its own, held by a program of root's: the lease says
            // someone has it open, though no one in sight does.
            QVERIFY2(runs(u"chown"_qs, {other, img}).isEmpty(), "chown failed");
            Holder root;
            QVERIFY(root.start({img}, u"<"_qs));
            const ProgramRun run = runClean(remove, env);
            QVERIFY2(run.status == 1, run.err.constData());
            QVERIFY2(run.err.contains("a virtual machine or another program has the disk open"), run.err.constData());
            QCOMPARE(logoIn(img), oldLogo_);
        }
        const ProgramRun run = runClean(remove, env);
        QVERIFY2(run.status == 0, run.err.constData());
        QVERIFY(logoIn(img).isEmpty());
    }

    // The command line's install runs the scan of open files only where a
    // lease could not answer, and then once for all the files of the image.
    void scansOnce_data()
    {
        QTest::addColumn<QString>("kind");  // raw or vmdk (a flat extent and its descriptor)
        QTest::addColumn<int>("held");      // files the holder keeps open: none, the data, or both
        QTest::addColumn<int>("scans");
        QTest::newRow("raw, nobody else") << u"raw"_qs << 0 << 0;
        QTest::newRow("raw, a reader") << u"raw"_qs << 1 << 1;
        QTest::newRow("flat VMDK, nobody else") << u"vmdk"_qs << 0 << 0;
        QTest::newRow("flat VMDK, a reader of both files") << u"vmdk"_qs << 2 << 1;
    }

    void scansOnce()
    {
        QFETCH(QString, kind);
        QFETCH(int, held);
        QFETCH(int, scans);
        if (QStandardPaths::findExecutable(u"strace"_qs).isEmpty())
            QSKIP("needs strace (./test installs it)");
        QDir(path(kind)).removeRecursively();
        QVERIFY(QDir().mkpath(path(kind)));
        QString image = path(kind + u"/disk.img"_qs);
        QStringList files{image};
        QVERIFY(QFile::copy(raw_, image));
        if (kind == u"vmdk"_qs) {
            const QString vmdk = path(kind + u"/disk.vmdk"_qs);
            QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"vmdk"_qs, u"-o"_qs,
                                        u"subformat=monolithicFlat"_qs, vmdk, u"32M"_qs}));
            const QString flat = path(kind + u"/disk-flat.vmdk"_qs);
            QVERIFY(QFile::remove(flat) && QFile::rename(image, flat));
            image = vmdk;
            files = {flat, vmdk};
        }
        const QString picture = path(kind + u"/logo.bmp"_qs);
        QFile pic(picture);
        QVERIFY(pic.open(QIODevice::WriteOnly) && pic.write(newLogo_) == newLogo_.size());
        pic.close();

        Holder holder;
        if (held > 0)
            QVERIFY(holder.start(files.mid(0, held), u"<"_qs));
        const QString trace = path(kind + u"/trace"_qs);
        const ProgramRun run = runClean({u"strace"_qs, u"-f"_qs, u"-qq"_qs, u"-o"_qs, trace, u"-e"_qs,
                                         u"trace=openat"_qs, QStringLiteral(MORVANTA_BIN), u"--install"_qs,
                                         u"waiting"_qs, picture, u"--windir"_qs, u"C:\\WINDOWS"_qs, image},
                                        {u"WINEPREFIX="_qs + path(u"noprefix"_qs)});
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray calls = f.readAll();
        QCOMPARE(int(calls.count("openat(AT_FDCWD, \"/proc\", ")), scans);
        if (held > 0) {
            QVERIFY(run.status != 0);
            QVERIFY2(run.err.contains("in use by sleep, PID " + QByteArray::number(holder.process.processId())),
                     run.err.constData());
        } else {
            QVERIFY2(run.status == 0, run.err.constData());
            QCOMPARE(fileIn(files.first(), at_, u"::/WINDOWS/LOGOW.SYS"_qs), newLogo_);
        }
    }
};

QTEST_GUILESS_MAIN(TestDiskUse)
#include "tst_diskuse.moc"
