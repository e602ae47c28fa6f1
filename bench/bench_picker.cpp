// Opens the picker on a folder of 50,000 files and, in the same run, lists that
// folder through the DOS file services alone; reports both and the ratio.
//   bench_picker [count] [rounds]

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/dialogs.h"
#include "ui/context.h"
#include "timing.h"

namespace {

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("drive_c/Pictures"));
    QDir().mkpath(folder);
    QDir().mkpath(tmp.filePath(QStringLiteral("dosdevices")));
    QFile::link(tmp.filePath(QStringLiteral("drive_c")), tmp.filePath(QStringLiteral("dosdevices/c:")));
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(folder) + "/Picture_" + QByteArray::number(i) + ".bmp";
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) {
            std::perror(path.constData());
            return 1;
        }
        ::close(fd);
    }
    QDir::setCurrent(folder);

    Context ctx(std::make_unique<ScriptedDialogs>(), tmp.path());
    ctx.form1().load();
    std::vector<double> picker, listing;
    qsizetype shown = 0;
    for (int r = 0; r < rounds; ++r) {  // interleaved so both see the same cache state
        auto t = Clock::now();
        ctx.form1().Command3->click();
        QCoreApplication::processEvents();
        picker.push_back(msSince(t));
        shown = ctx.form3().File1->count();
        ctx.form3().Command3->click();  // Cancel
        QCoreApplication::processEvents();

        t = Clock::now();
        const Result<DosListing> list = ctx.fs().list(QStringLiteral("c:\\pictures"));
        listing.push_back(msSince(t));
        if (list.value.files.size() != shown) {
            std::fprintf(stderr, "picker showed %lld files, the listing has %lld\n", (long long)shown,
                         (long long)list.value.files.size());
            return 1;
        }
    }
    const double p = median(picker), l = median(listing);
    std::printf("files: %lld, rounds: %d\n", (long long)shown, rounds);
    std::printf("open picker:   %8.1f ms (median)\n", p);
    std::printf("list (fs):     %8.1f ms (median)\n", l);
    std::printf("ratio:         %8.2fx (aim: at most 2x)\n", p / l);
    return 0;
}
