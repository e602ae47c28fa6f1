#include "base/hostio.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

class SystemIo final : public HostIo {
public:
    int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
    ssize_t write(int fd, const void* bytes, size_t size) override { return ::write(fd, bytes, size); }
    int fsync(int fd) override { return ::fsync(fd); }
    int close(int fd) override { return ::close(fd); }
    int rename(const char* from, const char* to) override { return ::rename(from, to); }
    int unlink(const char* path) override { return ::unlink(path); }
    ssize_t pread(int fd, void* into, size_t size, off_t at) override { return ::pread(fd, into, size, at); }
    ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) override { return ::pwrite(fd, bytes, size, at); }
    int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
};

}  // namespace

HostIo& HostIo::real()
{
    static SystemIo io;
    return io;
}
