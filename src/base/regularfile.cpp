#include "base/regularfile.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

UniqueFd openLeavingAccessTime(int folder, const char* name, int flags)
{
    int fd = ::openat(folder, name, flags | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::openat(folder, name, flags);
    return UniqueFd(fd);
}

RegularFile openRegularFile(const char* name, const FileOpening& how)
{
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (how.followLinks ? 0 : O_NOFOLLOW);
    RegularFile file;
    file.fd = how.leaveAccessTime ? openLeavingAccessTime(how.folder, name, flags)
                                  : UniqueFd(::openat(how.folder, name, flags));
    if (!file.fd) {
        file.failure = FileFailure::Open;
        file.error = errno;
        return file;
    }
    struct stat st;
    if (::fstat(file.fd.get(), &st) != 0) {
        file.failure = FileFailure::Stat;
        file.error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        file.failure = FileFailure::Folder;
        file.error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        file.failure = FileFailure::Special;
    } else {
        file.size = st.st_size;
        return file;
    }
    file.fd.reset();
    return file;
}

FileBytes readRegularFile(const char* name, qint64 maxBytes, const FileOpening& how)
{
    const RegularFile file = openRegularFile(name, how);
    if (file.failure != FileFailure::None)
        return {{}, file.failure, file.error};
    const FileBytes tooBig{{}, FileFailure::TooBig, EFBIG};
    if (file.size > maxBytes)
        return tooBig;

    QByteArray bytes;
    bytes.resize(qsizetype(file.size));
    qsizetype have = 0;
    for (;;) {
        // Room for a byte past the size fstat gave, to see a file that grows.
        if (have == bytes.size()) {
            if (bytes.size() > maxBytes)
                return tooBig;
            bytes.resize(std::min<qsizetype>(maxBytes + 1, std::max<qsizetype>(bytes.size() * 2, 4096)));
        }
        const ssize_t got = ::read(file.fd.get(), bytes.data() + have, size_t(bytes.size() - have));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {{}, FileFailure::Read, errno};
        }
        if (got == 0)
            break;
        have += got;
    }
    bytes.truncate(have);
    return {bytes, FileFailure::None, 0};
}

FileBytes readRegularRange(const char* name, qint64 offset, qint64 length)
{
    const RegularFile file = openRegularFile(name);
    if (file.failure != FileFailure::None)
        return {{}, file.failure, file.error};
    if (offset < 0 || length <= 0 || offset + length > file.size)
        return {{}, FileFailure::Short, 0};
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    const ssize_t got = ::pread(file.fd.get(), bytes.data(), size_t(length), off_t(offset));
    if (got < 0)
        return {{}, FileFailure::Read, errno};
    if (got != length)
        return {{}, FileFailure::Short, 0};
    return {bytes, FileFailure::None, 0};
}
