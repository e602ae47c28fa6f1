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

    bool isEmpty() const { return kind == None; }
};

class PictureLoader {
public:
    explicit PictureLoader(const DosFileServices& fs);

    Result<Picture> load(const QString& dosPath) const;
    // The same for a host path; what load() uses after resolving.
    static Result<Picture> loadFile(const QString& hostPath);

private:
    const DosFileServices& fs_;
};
