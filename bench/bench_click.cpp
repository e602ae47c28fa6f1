// A click on a file in the picker with the readiness check, the band and the
// start-up animation set up, against the click as it was before them (load the
// file, preview it), on the same files, alternating round by round. Three
// kinds of click: a ready start-up logo that animates (129,078 bytes, 8-bit);
// a 24-bit 320 x 400 picture that gets the band (384,054 bytes), the band
// saying the same as at the click before; 24-bit pictures of 320 x 400 and
// 640 x 480 in turn, so the band's words change at every click; and 8-bit
// pictures a pixel wider at every click, so the band never says the same twice.
//   bench_click [rounds]

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "picture/readiness.h"
#include "ui/bootpreview.h"
#include "ui/context.h"
#include "core/dialogs.h"
#include "timing.h"

namespace {

double usSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A ready start-up logo with the stock logo's 20 moving entries along the bottom.
QByteArray readyLogo()
{
    QByteArray b(14 + 40 + 1024, '\0');
    auto put = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xff);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, 129078);
    put(10, 1078);
    put(14, 40);
    put(18, 320);
    put(22, 400);
    put(26, 1 | (8 << 16));
    put(34, 128000);
    put(50, 0xEC);
    for (int i = 0; i < 256; ++i)
        put(54 + 4 * i, quint32(i * 0x010101));
    for (int y = 399; y >= 0; --y)
        for (int x = 0; x < 320; ++x)
            b.append(char(y >= 360 ? 0xEC + (x / 16) % 20 : (x + y) % 0xEC));
    return b;
}

// An 8-bit bitmap, ready but for its width.
QByteArray eightBit(int width)
{
    QImage image(width, 400, QImage::Format_Indexed8);
    image.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        image.setColor(i, qRgb(i, 255 - i, i / 2));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QByteArray photo(int width = 320, int height = 400)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The click before the check: source, placeholder to the back, load, preview.
void clickAsBefore(Context& ctx, const QString& name)
{
    PickerForm& p = ctx.form3();
    SharedState& state = ctx.state();
    state.source = p.Dir1->path() + QLatin1Char('\\') + name;
    PictureBox* placeholder = englishInForce(state) ? p.Picture2.data() : p.Picture1.data();
    placeholder->sendToBack();
    const Result<Picture> loaded = ctx.pictures().load(state.source);
    if (loaded.ok())
        p.PictureS->setPicture(loaded.value.image, loaded.value.kind);
    if (loaded.ok() && p.PictureS->pictureKind() == Picture::Bitmap) {
        state.valid = true;
        return;
    }
    placeholder->bringToFront();
    p.PictureS->takePictureFrom(*placeholder);
    state.valid = false;
}

void select(PickerForm& p, const QString& name)
{
    const QAbstractItemModel* model = p.File1->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == name)
            p.File1->setCurrentIndex(model->index(row, 0));
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 301;

    QTemporaryDir tmp;
    const QString pics = tmp.filePath(QStringLiteral("drive_c/pics"));
    QDir().mkpath(pics);
    QDir().mkpath(tmp.filePath(QStringLiteral("dosdevices")));
    QFile::link(tmp.filePath(QStringLiteral("drive_c")), tmp.filePath(QStringLiteral("dosdevices/c:")));
    const QByteArray logo = readyLogo(), deep = photo();
    if (!logo::readiness(logo).animated() || logo::readiness(deep).ready()) {
        std::fputs("the bench's files are not what they should be\n", stderr);
        return 1;
    }
    // Four copies of each, so that every click moves the list's selection.
    for (int i = 1; i <= 4; ++i) {
        write(pics + QStringLiteral("/logo%1.bmp").arg(i), logo);
        write(pics + QStringLiteral("/photo%1.bmp").arg(i), deep);
        // 320 x 400 and 640 x 480 in turn: the band's words change at every click.
        write(pics + QStringLiteral("/mixed%1.bmp").arg(i), i % 2 ? deep : photo(640, 480));
    }
    // 8-bit pictures one pixel wider at every round: words the band has never said.
    const int freshRounds = qMin(rounds, 101);
    for (int r = 0; r < freshRounds; ++r)
        for (int side = 0; side < 2; ++side)
            write(pics + QStringLiteral("/fresh%1.bmp").arg(2 * r + side), eightBit(321 + r));
    // A Windows 9x MSDOS.SYS, read once an opening on the first click.
    write(tmp.filePath(QStringLiteral("drive_c/MSDOS.SYS")),
          "[Paths]\r\nWinDir=C:\\WINDOWS\r\n[Options]\r\nBootGUI=1\r\n");
    QDir::setCurrent(pics);

    Context ctx(std::make_unique<ScriptedDialogs>(), tmp.path());
    ctx.form1().load();
    ctx.form1().Option1->setChecked(true);  // Starting: the check, the band and the animation all run
    ctx.form1().Command3->click();
    PickerForm& p = ctx.form3();
    QCoreApplication::processEvents();

    std::printf("rounds: %d (median of each)\n", rounds);
    for (const QString& kind :
         {QStringLiteral("logo"), QStringLiteral("photo"), QStringLiteral("mixed"), QStringLiteral("fresh")}) {
        std::vector<double> now, before;
        bool animated = false, band = false;
        const bool fresh = kind == QStringLiteral("fresh");
        for (int r = 0; r < (fresh ? freshRounds : rounds); ++r) {
            const QString a = kind + QString::number(fresh ? 2 * r : 1 + r % 2) + QStringLiteral(".bmp");
            const QString b = kind + QString::number(fresh ? 2 * r + 1 : 3 + r % 2) + QStringLiteral(".bmp");

            auto t = Clock::now();
            select(p, a);  // the real handler: load, check, band, animation
            QCoreApplication::processEvents();
            now.push_back(usSince(t));
            animated = p.bootPreview->animation()->isRunning();
            band = p.bootPreview->band()->isShown();

            p.bootPreview->clear();  // so the old click starts from the same screen
            QCoreApplication::processEvents();
            t = Clock::now();
            // The list moves its selection as for any click; the handler is the old one.
            p.File1->blockSignals(true);
            select(p, b);
            p.File1->blockSignals(false);
            clickAsBefore(ctx, b);
            QCoreApplication::processEvents();
            before.push_back(usSince(t));
        }
        // Each round clicks files of the same size on both sides, so the ratio
        // is taken round by round and its median reported.
        std::vector<double> ratios;
        for (size_t i = 0; i < now.size(); ++i)
            ratios.push_back(now[i] / before[i]);
        std::printf("%-6s now %7.0f us, before %7.0f us (medians), ratio %.3fx (aim: at most 1.1x)  "
                    "[animated: %s, band: %s]\n",
                    qPrintable(kind), median(now), median(before), median(ratios), animated ? "yes" : "no",
                    band ? "yes" : "no");
    }
    return 0;
}
