// libFuzzer target: arbitrary bytes written to a file and loaded as a picture,
// and read by the logo readiness check and the MSDOS.SYS reader. Any outcome
// but a crash, a sanitizer report or a large allocation is fine, as long as
// success means a real bitmap or icon, and a bitmap the check calls ready is
// one the start-up animation can run on.

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "dos/dosfs.h"
#include "picture/picture.h"
#include "picture/readiness.h"

namespace {
QString scratch;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // tmpfs when there is one: every input is a file write.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    scratch = QStringLiteral("%1/morvanta-fuzz-picture-%2").arg(QString::fromLatin1(base)).arg(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(scratch);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const Result<Picture> r = PictureLoader(&DosFileServices::readHostFile).load(scratch);
    if (r.ok()) {
        if (r.value.kind != Picture::Bitmap && r.value.kind != Picture::Icon)
            std::abort();
        if (r.value.image.isNull())
            std::abort();
        // Whatever the check says of a bitmap the picker shows: a ready one can
        // always animate (8-bit, 320 x 400, a full palette).
        const logo::Readiness ready = logo::readiness(QByteArrayView(reinterpret_cast<const char*>(data),
                                                                     qsizetype(size)));
        if (r.value.kind == Picture::Bitmap && ready.ready()
            && (r.value.image.format() != QImage::Format_Indexed8 || r.value.image.colorCount() < 256
                || r.value.image.size() != QSize(320, 400)))
            std::abort();
    } else if (r.err.number != 481) {
        std::fprintf(stderr, "unexpected error %d: %s\n", r.err.number, qPrintable(r.err.reason));
        std::abort();
    }
    (void)logo::startupLogoOff(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
