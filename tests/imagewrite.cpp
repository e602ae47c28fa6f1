// One write into a disk image through the image drive, for tests that watch
// or interrupt its system calls from outside:
//   imagewrite IMAGE install DOSPATH PICTURE
//   imagewrite IMAGE remove DOSPATH
// DOSPATH is below the volume's root, with backslashes ("WINDOWS\LOGOW.SYS").
// Exit 0 when done, 1 with the number and reason on standard error.

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include "dos/diskimage.h"
#include "dos/fatimage.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool install = args.size() == 4 && args[1] == QLatin1String("install");
    if (!install && !(args.size() == 3 && args[1] == QLatin1String("remove"))) {
        std::fprintf(stderr, "usage: imagewrite IMAGE install|remove DOSPATH [PICTURE]\n");
        return 2;
    }
    const DiskImage image = probeDiskImage(args[0]);
    if (!image.usable()) {
        std::fprintf(stderr, "no usable image\n");
        return 1;
    }
    FatImage fat(args[0], image);
    const QStringList names = args[2].split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    Err err;
    if (install) {
        QFile picture(args[3]);
        if (!picture.open(QIODevice::ReadOnly))
            return 1;
        err = fat.replaceFile(names, picture.readAll());
    } else {
        err = fat.remove(names);
    }
    if (err.failed())
        std::fprintf(stderr, "%d %s\n", err.number, qPrintable(err.reason));
    return err.failed() ? 1 : 0;
}
