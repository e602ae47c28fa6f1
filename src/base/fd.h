#pragma once
// The one owner of an open file descriptor: it is closed when its owner goes,
// and it moves but is never copied, so no path of a function can leak it or
// close it twice. A descriptor opened through a HostIo is closed through it
// too, so a test's faults and its log see the close.

#include <cerrno>
#include <utility>

#include <unistd.h>

#include "base/hostio.h"

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd, HostIo* io = nullptr)
        : fd_(fd)
        , io_(io)
    {
    }
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
        , io_(other.io_)
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
            io_ = other.io_;
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // Hands the descriptor over (to fdopendir, say); this owner forgets it.
    int release() { return std::exchange(fd_, -1); }

    // Closes it now and says how that went, as close(2) does: where written
    // data is at stake a failed close is a failed write. Closing nothing is 0.
    int close()
    {
        const int fd = release();
        if (fd < 0)
            return 0;
        return io_ ? io_->close(fd) : ::close(fd);
    }

    // Closes it without a word, and leaves errno as the failure before it set it.
    void reset()
    {
        const int saved = errno;
        (void)close();
        errno = saved;
    }

private:
    int fd_ = -1;
    HostIo* io_ = nullptr;
};
