// libFuzzer target: arbitrary bytes written to a file and loaded as a picture.
// Any outcome but a crash, a sanitizer report or a large allocation is fine, as
// long as success means a real bitmap or icon.

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "dos/picture.h"

namespace {
QString scratch;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // tmpfs when there is one: every input is a file write.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    scratch = QStringLiteral("%1/morvanta-fuzz-picture-%2").arg(QString::fromLatin1(base)).arg(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile f(scratch);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const Result<Picture> r = PictureLoader::loadFile(scratch);
    if (r.ok()) {
        if (r.value.kind != Picture::Bitmap && r.value.kind != Picture::Icon) std::abort();
        if (r.value.image.isNull()) std::abort();
    } else if (r.err.number != 481) {
        std::fprintf(stderr, "unexpected error %d: %s\n", r.err.number, qPrintable(r.err.reason));
        std::abort();
    }
    return 0;
}
