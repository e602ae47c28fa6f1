#pragma once
// Reading host files that must be regular files, without ever blocking. Every
// open here is O_NONBLOCK, O_NOCTTY and O_CLOEXEC and is checked on the open
// descriptor, so a FIFO or a device put in a file's place can neither hang the
// program, become its terminal, nor feed it endless bytes.

#include <QByteArray>

#include <fcntl.h>

#include "base/fd.h"

// Where a name is looked up and what the open may do on the way.
struct FileOpening {
    int folder = AT_FDCWD;         // a relative name is looked up in this open folder
    bool followLinks = true;       // false: a link as the last name is refused (O_NOFOLLOW)
    bool leaveAccessTime = false;  // true: O_NOATIME where the file's owner may give it
};

enum class FileFailure {
    None,
    Open,     // error: why open failed
    Stat,     // error: why fstat failed
    Folder,   // error: EISDIR
    Special,  // a FIFO, device or socket (error: 0)
    TooBig,   // error: EFBIG
    Read,     // error: why read failed
    Short,    // the file ends before the bytes asked for (error: 0)
};

struct RegularFile {
    UniqueFd fd;  // open only when it is a regular file
    qint64 size = 0;
    FileFailure failure = FileFailure::None;
    int error = 0;
};

struct FileBytes {
    QByteArray bytes;
    FileFailure failure = FileFailure::None;
    int error = 0;

    bool ok() const { return failure == FileFailure::None; }
};

// openat with O_NOATIME, and again without it where the owner alone may give
// it (EPERM): a look that writes nothing, not even an access time on a FAT disk.
UniqueFd openLeavingAccessTime(int folder, const char* name, int flags);

// Opens `name` for reading and checks that it is a regular file.
RegularFile openRegularFile(const char* name, const FileOpening& how = {});

// The whole file; TooBig when it holds, or grows while read to, more than
// maxBytes.
FileBytes readRegularFile(const char* name, qint64 maxBytes, const FileOpening& how = {});

// Exactly `length` bytes from `offset`; Short when the file ends before them.
FileBytes readRegularRange(const char* name, qint64 offset, qint64 length);
