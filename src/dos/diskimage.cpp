#include "dos/diskimage.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool looksLikeDiskImage(const QString& hostPath)
{
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    unsigned char sector[512];
    const bool image = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                       && ::pread(fd, sector, sizeof sector, 0) == ssize_t(sizeof sector)
                       && sector[510] == 0x55 && sector[511] == 0xAA;
    ::close(fd);
    return image;
}
