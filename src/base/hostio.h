#pragma once
// The host calls the file services and the image writer write with. The real
// ones go straight to the system; a test puts in its own to make a full disk, a
// read-only mount, a failed sync or a short write at will, which real files
// cannot do for a process running as root, or to record a run's writes and
// replay what a crash leaves. Each call behaves as its POSIX namesake: -1 (or a
// short count) with errno set.

#include <sys/stat.h>
#include <sys/types.h>

class HostIo {
public:
    virtual ~HostIo() = default;

    virtual int open(const char* path, int flags, mode_t mode) = 0;
    virtual ssize_t write(int fd, const void* bytes, size_t size) = 0;
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;
    virtual int rename(const char* from, const char* to) = 0;
    virtual int unlink(const char* path) = 0;
    virtual ssize_t pread(int fd, void* into, size_t size, off_t at) = 0;
    virtual ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) = 0;
    virtual int fstat(int fd, struct stat* st) = 0;

    // The system's own calls; one for the whole run.
    static HostIo& real();
};
