#pragma once
// Disks that root may not write either: the tests run as root, whom the
// permission bits do not stop, so a read-only disk is made with structure (a
// read-only bind mount, an immutable file) and a block device with a loop
// device. Each says why it cannot be had, for the test's skip message.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace readonly {

inline QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// `folder` seen read-only at `view` (an empty folder) for as long as it lives.
class View {
public:
    View(const QString& folder, const QString& view)
        : at_(QFile::encodeName(view))
    {
        if (::mount(QFile::encodeName(folder).constData(), at_.constData(), nullptr, MS_BIND, nullptr) != 0) {
            why_ = u"a read-only bind mount needs root: "_qs + systemWords(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, at_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            why_ = u"the bind mount cannot be made read-only: "_qs + systemWords(errno);
    }
    ~View()
    {
        if (mounted_)
            ::umount2(at_.constData(), MNT_DETACH);
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Empty when the view is there and read-only.
    QString whyNot() const { return why_; }

private:
    QByteArray at_;
    bool mounted_ = false;
    QString why_;
};

// chattr +i on a file for as long as it lives: no one writes it, root included.
class Immutable {
public:
    explicit Immutable(const QString& file)
        : path_(QFile::encodeName(file))
    {
        if (!setFlag(true))
            why_ = u"chattr +i needs root and a file system with the flag: "_qs + systemWords(errno);
        else
            set_ = true;
    }
    ~Immutable()
    {
        if (set_)
            setFlag(false);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    QString whyNot() const { return why_; }

private:
    bool setFlag(bool on)
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        const int error = errno;
        ::close(fd);
        errno = error;
        return done;
    }

    QByteArray path_;
    bool set_ = false;
    QString why_;
};

// A loop device attached to `file` (losetup -f --show) for as long as it lives.
class Loop {
public:
    // `readOnly`: attached read-only (losetup -r), as a write-protected card is;
    // `partitions`: with a device for each partition of its table (losetup -P).
    explicit Loop(const QString& file, bool readOnly = false, bool partitions = false)
    {
        QProcess p;
        p.start(u"losetup"_qs, QStringList{u"-f"_qs, u"--show"_qs} + (readOnly ? QStringList{u"-r"_qs} : QStringList{})
                                   + (partitions ? QStringList{u"-P"_qs} : QStringList{}) + QStringList{file});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            why_ = u"losetup -f --show failed (a loop device needs root): "_qs
                   + (said.isEmpty() ? p.errorString() : said);
            return;
        }
        device_ = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    ~Loop()
    {
        if (!device_.isEmpty())
            QProcess::execute(u"losetup"_qs, {u"-d"_qs, device_});
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    QString device() const { return device_; }
    QString whyNot() const { return why_; }

private:
    QString device_;
    QString why_;
};

}  // namespace readonly
