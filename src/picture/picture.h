#pragma once
// Picture loading: a Windows bitmap is kind 1, an icon kind 3; anything else is
// error 481. The reader has an allocation limit so a forged header cannot
// exhaust memory. Where the bytes come from (a DOS drive, a host file) is the
// caller's: this room knows pictures, not drives.

#include <QImage>
#include <functional>

#include "base/err.h"

struct Picture {
    static constexpr int None = 0;
    static constexpr int Bitmap = 1;
    static constexpr int Icon = 3;

    QImage image;
    int kind = None;
    QByteArray bytes;  // the file as read, for what looks deeper than the pixels

    bool isEmpty() const { return kind == None; }
};

class PictureLoader {
public:
    // Reads a file whole: a DOS drive's readFile, or DosFileServices::readHostFile.
    using Reader = std::function<Result<QByteArray>(const QString& path)>;
    explicit PictureLoader(Reader read);

    // Reads the file once, then decodes it. When the bytes were read but do not
    // decode, value.bytes still holds them, for what else they may be.
    Result<Picture> load(const QString& path) const;
    // Decodes a picture file's bytes.
    static Result<Picture> fromBytes(const QByteArray& bytes);

    // The allocation limit every decoder here runs under, in megabytes.
    static constexpr int allocationLimitMB = 256;

private:
    Reader read_;
};

// What the preview accepts for installing: bytes that load as a bitmap (kind 1);
// 481 otherwise.
Err requireBitmap(const QByteArray& bytes);

// Holds back what the image libraries say while a picture is decoded on this
// thread (libjpeg's "Corrupt JPEG data" through Qt): a picture they cannot
// read is told in the program's own words, in the user's language.
class QuietDecoding {
public:
    QuietDecoding();
    ~QuietDecoding();
    // libpng writes its "libpng error: …" to standard error itself. A mode
    // that decodes on one thread only (the command line's) turns standard
    // error off around each decode too; the windows leave it alone, since
    // other threads may be writing there.
    static void alsoStandardError();
    QuietDecoding(const QuietDecoding&) = delete;
    QuietDecoding& operator=(const QuietDecoding&) = delete;
};
