#pragma once
// The file header and the info header of a Windows bitmap, read once for the
// load check and the readiness check alike. It says what the headers hold;
// whether that makes a picture Windows or a decoder takes is each check's own.

#include <QByteArrayView>
#include <QtGlobal>

struct BmpHeader {
    enum class Status {
        Ok,
        NotBitmap,        // no "BM" up front
        Short,            // the bytes end inside the headers
        UnknownInfoSize,  // an info header of no size that is known (infoSize says which)
    };
    Status status = Status::NotBitmap;

    quint32 dataOffset = 0;  // bfOffBits: where the pixels start
    quint32 infoSize = 0;    // 12 for OS/2's core header; 40, 52, 56, 64, 108 or 124
    // The core header's sizes are unsigned 16 bits; the others' signed 32, a
    // negative height meaning rows stored top-down.
    qint64 width = 0;
    qint64 height = 0;
    int planes = 0;
    int bits = 0;
    // Fields the core header has not: 0 there.
    quint32 compression = 0;
    quint32 colorsUsed = 0;
    quint32 colorsImportant = 0;

    bool ok() const { return status == Status::Ok; }
};

// Parses the first 14 + 40 bytes of a file (more are ignored).
BmpHeader parseBmpHeader(QByteArrayView bytes);
