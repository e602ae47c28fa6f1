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

bool meansReadOnly(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace errnum

// The C library's own English words, whatever the locale: the program tells
// them in the user's language itself (core/foreignwords.h).
QString systemReason(int error)
{
    const char* text = strerrordesc_np(error);
    return text ? QString::fromUtf8(text) : QString::fromLocal8Bit(std::strerror(error));
}
