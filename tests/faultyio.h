#pragma once
// The host's file calls as the file services make them, with the faults real
// files cannot give a test that runs as root: one call failing with a chosen
// error, writes cut short, a write that lies, or a whole disk mounted
// read-only. It keeps a log of the calls that change or sync something, by path.

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>

#include "base/hostio.h"

class FaultyIo : public HostIo {
public:
    enum Call { Open, Write, Sync, Close, Rename, Unlink, Pwrite };

    // The n-th call (from 1) of one kind fails with `error`. A write failing
    // with 0 returns 0: it makes no progress and says nothing.
    void failAt(Call call, int nth, int error)
    {
        failing_ = call;
        failAt_ = nth;
        error_ = error;
    }
    size_t writeLimit = 0;  // most bytes one write puts; 0 for all it is given
    bool readOnly = false;  // every open for writing, rename and unlink: EROFS
    int lyingPwrite = 0;    // this pwrite (from 1) puts other bytes than it is given, and says it put them

    QStringList log;  // "fsync <path>", "rename <from> -> <to>", "unlink <path>"

    QStringList synced() const
    {
        QStringList out;
        for (const QString& line : log)
            if (line.startsWith(QLatin1String("fsync ")))
                out << line.mid(6);
        return out;
    }

    int open(const char* path, int flags, mode_t mode) override
    {
        if (readOnly && (flags & (O_WRONLY | O_RDWR | O_CREAT)))
            return refuse(EROFS);
        if (fails(Open))
            return refuse(error_);
        const int fd = HostIo::real().open(path, flags, mode);
        if (fd >= 0)
            paths_.insert(fd, QString::fromLocal8Bit(path));
        return fd;
    }

    ssize_t write(int fd, const void* bytes, size_t size) override
    {
        if (fails(Write))
            return error_ == 0 ? 0 : refuse(error_);
        if (writeLimit > 0 && size > writeLimit)
            size = writeLimit;
        return HostIo::real().write(fd, bytes, size);
    }

    int fsync(int fd) override
    {
        if (fails(Sync))
            return refuse(error_);
        log << QLatin1String("fsync ") + paths_.value(fd);
        return HostIo::real().fsync(fd);
    }

    // The descriptor is gone whatever close says, as on Linux.
    int close(int fd) override
    {
        paths_.remove(fd);
        const int rc = HostIo::real().close(fd);
        return fails(Close) ? refuse(error_) : rc;
    }

    int rename(const char* from, const char* to) override
    {
        if (readOnly)
            return refuse(EROFS);
        if (fails(Rename))
            return refuse(error_);
        log << QLatin1String("rename ") + QString::fromLocal8Bit(from) + QLatin1String(" -> ")
                   + QString::fromLocal8Bit(to);
        return HostIo::real().rename(from, to);
    }

    int unlink(const char* path) override
    {
        if (readOnly)
            return refuse(EROFS);
        if (fails(Unlink))
            return refuse(error_);
        log << QLatin1String("unlink ") + QString::fromLocal8Bit(path);
        return HostIo::real().unlink(path);
    }

    ssize_t pread(int fd, void* into, size_t size, off_t at) override
    {
        return HostIo::real().pread(fd, into, size, at);
    }

    ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) override
    {
        if (fails(Pwrite))
            return error_ == 0 ? 0 : refuse(error_);
        if (writeLimit > 0 && size > writeLimit)
            size = writeLimit;
        if (++pwrites_ == lyingPwrite && size > 0) {
            QByteArray other(static_cast<const char*>(bytes), qsizetype(size));
            other[0] = char(~other[0]);
            HostIo::real().pwrite(fd, other.constData(), size, at);
            return ssize_t(size);
        }
        return HostIo::real().pwrite(fd, bytes, size, at);
    }

    int fstat(int fd, struct stat* st) override { return HostIo::real().fstat(fd, st); }

private:
    bool fails(Call call) { return call == failing_ && ++calls_ == failAt_; }
    static int refuse(int error)
    {
        errno = error;
        return -1;
    }

    Call failing_ = Open;
    int failAt_ = 0;
    int error_ = 0;
    int calls_ = 0;
    int pwrites_ = 0;
    QHash<int, QString> paths_;
};
