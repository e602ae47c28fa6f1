#pragma once
// Picture loading: a Windows bitmap is kind 1, an icon kind 3; anything else is
// error 481. The reader has an allocation limit so a forged header cannot
// exhaust memory.

#include <QImage>

#include "dos/err.h"

class DosFileServices;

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
    explicit PictureLoader(const DosFileServices& fs);

    // Reads the file once, whole and without blocking, then decodes it.
    Result<Picture> load(const QString& dosPath) const;
    // The same for a host path.
    static Result<Picture> loadFile(const QString& hostPath);
    // Decodes a picture file's bytes.
    static Result<Picture> fromBytes(const QByteArray& bytes);

private:
    const DosFileServices& fs_;
};

// What the preview accepts for installing: bytes that load as a bitmap (kind 1);
// 481 otherwise.
Err requireBitmap(const QByteArray& bytes);
