#include "base/err.h"

#include <cerrno>
#include <cstring>

namespace errnum {

ErrNum ofErrno(int error, ErrNum otherwise, Meanings meanings)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return meanings == Meanings::NoRoomAndRefusal ? DiskFull : otherwise;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return PermissionDenied;
    default:
        return otherwise;
    }
}

}  // namespace errnum

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
