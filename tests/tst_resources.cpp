// The committed icons and pictures: their headers, a few pixels that show the
// drawing is right, and that the generator redraws them byte for byte.

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

namespace {

// Checks the committed icon, bitmap, PNG and SVG resources in three ways. The little-endian
// helpers below parse the file headers byte by byte. Qt's image readers decode the files so pixels
// at fixed spots can be sampled. The resource generator is run into a temporary folder, and each
// file it writes is compared byte for byte with the committed one. Every path goes through
// resource(), so the files are read from the source tree. Generated is the exact set of files the
// generator must write, since the last test compares sorted folder listings.
const QStringList Generated = {
    "morvanta.ico",    "picker.ico",      "about.ico",        "nobmp_en.bmp",     "nobmp_sk.bmp", "about.bmp",
    "morvanta-16.png", "morvanta-32.png", "morvanta-128.png", "morvanta-256.png", "morvanta.svg",
};

// Sixteen opaque colours in order; every 4-bit palette checked here, in bitmaps and in both images
// of each icon, must hold exactly these entries.
const QList<QRgb> Vga = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
    0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00, 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff,
};

// Zero alpha and zero colour together; comparisons with it are exact, so a see-through pixel that
// keeps any colour channel still fails.
constexpr QRgb Transparent = 0;

// MORVANTA_SOURCE_DIR is pasted into the literal by the preprocessor, so every resource path
// points into the source tree rather than the build tree.
QString resource(const QString& name) { return QStringLiteral(MORVANTA_SOURCE_DIR "/resources/") + name; }

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which the header tests reject by size and
    // the generator test sees as a mismatch.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// These read raw bytes at an offset, so callers check the array's size first; u16 widens to
// quint32 so it compares directly with unsigned literals like 1u.
quint32 u16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
qint32 i32(const QByteArray& b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }

// Bytes in one stored row, padded to a multiple of four: width 32 at 4 bits gives (128+31)/32*4 =
// 16, width 32 at 1 bit gives 4, and width 200 at 8 bits gives 200.
int rowBytes(int width, int bits) { return (width * bits + 31) / 32 * 4; }

QList<QRgb> paletteAt(const QByteArray& b, int at, int entries)
{
    QList<QRgb> palette;
    for (int i = 0; i < entries; ++i)
        palette.append(qRgb(uchar(b[at + 4 * i + 2]), uchar(b[at + 4 * i + 1]), uchar(b[at + 4 * i])));
    return palette;
}

// Every image of an icon file, in file order.
QList<QImage> iconImages(const QString& name)
{
    // The format is forced to ico rather than guessed, and each image becomes ARGB32 so pixel()
    // carries alpha and every file is compared in one layout.
    QImageReader reader(resource(name), "ico");
    QList<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        images.append(reader.read().convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

// RGB32 makes pixel() return 0xffRRGGBB whether or not the file is paletted, so exact equality
// with opaque colours works.
QImage bitmap(const QString& name) { return QImage(resource(name), "bmp").convertToFormat(QImage::Format_RGB32); }

}  // namespace

// Each slot with a _data partner runs once per row that partner adds, and QFETCH reads the row's
// columns by name.
class TestResources : public QObject {
    Q_OBJECT

private slots:
    void bitmapHeaders_data();
    void bitmapHeaders();
    void iconHeaders_data();
    void iconHeaders();
    void iconPixels_data();
    void iconPixels();
    void placeholderPixels_data();
    void placeholderPixels();
    void aboutPictureKeepsTheTextBandBlack();
    void desktopIcons();
    void generatorReproducesTheCommittedFiles();
};

void TestResources::bitmapHeaders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("english placeholder") << "nobmp_en.bmp" << 4 << 320 << 400;
    QTest::newRow("slovak placeholder") << "nobmp_sk.bmp" << 4 << 320 << 400;
    QTest::newRow("about picture") << "about.bmp" << 8 << 200 << 150;
}

void TestResources::bitmapHeaders()
{
    QFETCH(QString, name);
    QFETCH(int, bits);
    QFETCH(int, width);
    QFETCH(int, height);

    const QByteArray b = contents(resource(name));
    // 54 is the 14-byte file header plus the 40-byte info header; a shorter file cannot hold the
    // fields read below.
    QVERIFY2(b.size() > 54, qPrintable(name));
    QCOMPARE(b.left(2), QByteArray("BM"));
    // Offset 2 holds the total file size, which must equal what was read.
    QCOMPARE(u32(b, 2), quint32(b.size()));
    QCOMPARE(u32(b, 14), 40u);
    QCOMPARE(i32(b, 18), width);
    QCOMPARE(i32(b, 22), height);  // positive: rows run bottom-up
    QCOMPARE(u16(b, 26), 1u);
    QCOMPARE(u16(b, 28), quint32(bits));
    QCOMPARE(u32(b, 30), 0u);  // BI_RGB
    // A zero colour count at offset 46 means the full 2^bits palette, so a 4-bit file with 0 there
    // has 16 entries.
    const int colours = u32(b, 46) ? int(u32(b, 46)) : 1 << bits;
    QVERIFY(colours <= 1 << bits);
    // Pixel data must follow the headers and a palette of four bytes per entry directly: 54 + 4 *
    // 16 = 118 for the placeholders.
    QCOMPARE(u32(b, 10), quint32(54 + 4 * colours));
    // The rest of the file is exactly the padded rows, so trailing or missing bytes fail: a
    // placeholder is 118 + 160 * 400 = 64118 bytes.
    QCOMPARE(qsizetype(u32(b, 10) + rowBytes(width, bits) * height), b.size());
    if (bits == 4)
        QCOMPARE(paletteAt(b, 54, colours), Vga);

    // The file must also decode through Qt's reader at the same size as its header says.
    const QImage image(resource(name), "bmp");
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(width, height));
}

void TestResources::iconHeaders_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("program") << "morvanta.ico";
    QTest::newRow("picker") << "picker.ico";
    QTest::newRow("about") << "about.ico";
}

void TestResources::iconHeaders()
{
    QFETCH(QString, name);
    const QByteArray b = contents(resource(name));
    // A 6-byte directory header plus two 16-byte entries must be present before any entry is read.
    QVERIFY2(b.size() > 6 + 2 * 16, qPrintable(name));
    QCOMPARE(u16(b, 0), 0u);
    QCOMPARE(u16(b, 2), 1u);  // icon, not cursor
    QCOMPARE(u16(b, 4), 2u);

    // Image data must follow the directory without gaps: the first image at 38, each next one
    // right after the previous one's length.
    quint32 expectedOffset = 6 + 2 * 16;
    // The 32-pixel image comes first, then the 16-pixel one, which is the order images[0] and
    // images[1] are checked in below.
    const int sizes[] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        const int entry = 6 + 16 * i, size = sizes[i];
        QCOMPARE(int(uchar(b[entry])), size);
        QCOMPARE(int(uchar(b[entry + 1])), size);
        // Colour count 16 at byte 2 of the entry, then one plane and 4 bits per pixel.
        QCOMPARE(int(uchar(b[entry + 2])), 16);
        QCOMPARE(u16(b, entry + 4), 1u);
        QCOMPARE(u16(b, entry + 6), 4u);
        const quint32 length = u32(b, entry + 8), offset = u32(b, entry + 12);
        QCOMPARE(offset, expectedOffset);
        // Header, a 16-entry palette, 4-bit colour rows and 1-bit mask rows: 40 + 64 + (16 + 4) *
        // 32 = 744 for 32 pixels and 40 + 64 + (8 + 4) * 16 = 296 for 16.
        QCOMPARE(length, quint32(40 + 16 * 4 + (rowBytes(size, 4) + rowBytes(size, 1)) * size));
        expectedOffset += length;

        const int at = int(offset);
        QCOMPARE(u32(b, at), 40u);
        QCOMPARE(i32(b, at + 4), size);
        QCOMPARE(i32(b, at + 8), 2 * size);  // colour image and mask together
        QCOMPARE(u16(b, at + 14), 4u);
        QCOMPARE(u32(b, at + 16), 0u);
        // The palette starts right after the 40-byte image header.
        QCOMPARE(paletteAt(b, at + 40, 16), Vga);
    }
    // The file must end right after the second image: 38 + 744 + 296 = 1078 bytes.
    QCOMPARE(qsizetype(expectedOffset), b.size());

    const QList<QImage> images = iconImages(name);
    QCOMPARE(images.size(), 2);
    QCOMPARE(images[0].size(), QSize(32, 32));
    QCOMPARE(images[1].size(), QSize(16, 16));
    for (const QImage& image : images) {
        // Transparent around the round or turned shape, so the corners show through.
        const int last = image.width() - 1;
        for (QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            QCOMPARE(image.pixel(corner), Transparent);
    }
}

void TestResources::iconPixels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("image");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QRgb>("colour");
    // Program: yellow hub and blade on a black disc.
    QTest::newRow("program 32 hub") << "morvanta.ico" << 0 << QPoint(16, 16) << QRgb(0xffffff00);
    QTest::newRow("program 32 top blade") << "morvanta.ico" << 0 << QPoint(16, 6) << QRgb(0xffffff00);
    QTest::newRow("program 32 gap below") << "morvanta.ico" << 0 << QPoint(16, 26) << QRgb(0xff000000);
    QTest::newRow("program 16 hub") << "morvanta.ico" << 1 << QPoint(8, 8) << QRgb(0xffffff00);
    QTest::newRow("program 16 gap below") << "morvanta.ico" << 1 << QPoint(8, 13) << QRgb(0xff000000);
    // Picker: grey body at the left, silver shutter at the top, white label lower right.
    QTest::newRow("picker 32 body") << "picker.ico" << 0 << QPoint(5, 16) << QRgb(0xff808080);
    QTest::newRow("picker 32 shutter") << "picker.ico" << 0 << QPoint(9, 10) << QRgb(0xffc0c0c0);
    QTest::newRow("picker 32 label") << "picker.ico" << 0 << QPoint(19, 16) << QRgb(0xffffffff);
    QTest::newRow("picker 16 body") << "picker.ico" << 1 << QPoint(2, 8) << QRgb(0xff808080);
    QTest::newRow("picker 16 shutter") << "picker.ico" << 1 << QPoint(5, 4) << QRgb(0xffc0c0c0);
    QTest::newRow("picker 16 label") << "picker.ico" << 1 << QPoint(10, 9) << QRgb(0xffffffff);
    // About: white question mark on a green disc with a black rim.
    QTest::newRow("about 32 disc") << "about.ico" << 0 << QPoint(5, 16) << QRgb(0xff008000);
    QTest::newRow("about 32 rim") << "about.ico" << 0 << QPoint(16, 0) << QRgb(0xff000000);
    QTest::newRow("about 32 stem") << "about.ico" << 0 << QPoint(15, 19) << QRgb(0xffffffff);
    QTest::newRow("about 32 dot") << "about.ico" << 0 << QPoint(16, 24) << QRgb(0xffffffff);
    QTest::newRow("about 16 disc") << "about.ico" << 1 << QPoint(3, 8) << QRgb(0xff008000);
}

void TestResources::iconPixels()
{
    QFETCH(QString, name);
    QFETCH(int, image);
    QFETCH(QPoint, at);
    QFETCH(QRgb, colour);
    const QList<QImage> images = iconImages(name);
    // Checks the index first, so a missing image fails here instead of indexing past the list.
    QVERIFY(image < images.size());
    // A QColor built from a QRgb drops alpha, so only the colour is compared here; transparency is
    // checked at the corners in iconHeaders.
    QCOMPARE(QColor(images[image].pixel(at)), QColor(colour));
}

void TestResources::placeholderPixels_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("english") << "nobmp_en.bmp";
    QTest::newRow("slovak") << "nobmp_sk.bmp";
}

void TestResources::placeholderPixels()
{
    QFETCH(QString, name);
    const QImage image = bitmap(name);
    QCOMPARE(image.size(), QSize(320, 400));

    const struct {
        QPoint at;
        QRgb colour;
    } samples[] = {
        {{0, 0}, 0xffc0c0c0},     {{319, 399}, 0xffc0c0c0},  // background
        {{100, 110}, 0xffffff00}, {{220, 290}, 0xffffff00},  // face, both sides of the bar
        {{45, 120}, 0xffff0000},                             // ring
        {{201, 150}, 0xffff0000}, {{119, 250}, 0xffff0000},  // bar, lower left to upper right
    };
    // Each failure names its coordinate, so the failing sample is easy to find.
    for (const auto& s : samples)
        QVERIFY2(image.pixel(s.at) == s.colour, qPrintable(QStringLiteral("%1,%2").arg(s.at.x()).arg(s.at.y())));

    // The text line is pure blue, across the middle and nowhere else.
    int middle = 0, elsewhere = 0, left = 320, right = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == 0xff0000ff) {
                (y > 170 && y < 230 ? middle : elsewhere)++;
                left = qMin(left, x);
                right = qMax(right, x);
            }
    // More than 800 blue pixels shows the text line is drawn, not just a stray dot.
    QVERIFY2(middle > 800, qPrintable(QString::number(middle)));
    QCOMPARE(elsewhere, 0);
    // The text keeps clear of the edges: no blue left of column 8 or right of column 311 in a
    // width of 0 to 319.
    QVERIFY(left >= 8 && right <= 311);
}

void TestResources::aboutPictureKeepsTheTextBandBlack()
{
    const QImage image = bitmap("about.bmp");
    QCOMPARE(image.size(), QSize(200, 150));
    // Every pixel of the top 40 rows is checked across the full 200-pixel width, and the first one
    // that is not black is named in the message.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < image.width(); ++x)
            QVERIFY2(image.pixel(x, y) == 0xff000000, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));

    // Emblem in the visible part: a golden hub over a blue-violet disc.
    const QColor hub = image.pixel(100, 80);
    // Accepts any colour with red above 200, green above 150 and blue below 100, rather than one
    // exact value.
    QVERIFY(hub.red() > 200 && hub.green() > 150 && hub.blue() < 100);
    const QColor disc = image.pixel(100, 100);
    QVERIFY(disc.blue() > 120 && disc.blue() > disc.red() && disc.blue() > disc.green());
    // The bottom-left corner stays black.
    QCOMPARE(image.pixel(2, 148), 0xff000000u);
}

void TestResources::desktopIcons()
{
    // The small PNGs carry exactly the icon's pixels.
    const QList<QImage> icon = iconImages("morvanta.ico");
    // Exactly two images are required, so indexes 0 and 1 below exist.
    QCOMPARE(icon.size(), 2);
    // Both sides are ARGB32, so the QImage comparison comes down to size and pixels.
    QCOMPARE(QImage(resource("morvanta-32.png"), "png").convertToFormat(QImage::Format_ARGB32), icon[0]);
    QCOMPARE(QImage(resource("morvanta-16.png"), "png").convertToFormat(QImage::Format_ARGB32), icon[1]);

    for (int size : {128, 256}) {
        const QImage image(resource(QStringLiteral("morvanta-%1.png").arg(size)), "png");
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
        // Corner fully transparent, centre yellow, and seven-eighths of the way down black: at 256
        // the samples are (128,128) and (128,224), and at 128 they are (64,64) and (64,112).
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(QColor(image.pixel(size / 2, size / 2)), QColor(0xffffff00));
        QCOMPARE(QColor(image.pixel(size / 2, size * 7 / 8)), QColor(0xff000000));
    }

    QFile svg(resource("morvanta.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QLatin1String("svg"));
    // The SVG root must declare a 256-unit square viewBox.
    QCOMPARE(xml.attributes().value("viewBox"), QLatin1String("0 0 256 256"));
    // Reading to the end lets any malformed XML later in the file set the error checked below.
    while (!xml.atEnd())
        xml.readNext();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

void TestResources::generatorReproducesTheCommittedFiles()
{
#ifndef MORVANTA_RESGEN
    // Without MORVANTA_RESGEN defined at build time the test is skipped, not failed.
    QSKIP("built without the resource generator");
#else
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess generator;
    // The generator's only argument is the folder to write into.
    generator.start(QStringLiteral(MORVANTA_RESGEN), {out.path()});
    // waitForFinished returns false if the process fails to start or runs past 60 seconds, which
    // fails the test.
    QVERIFY(generator.waitForFinished(60000));
    // On a failed run, the generator's standard error becomes the message.
    QVERIFY2(generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0,
             generator.readAllStandardError().constData());

    // Only files are listed, sorted by name, to match the sorted Generated list; an extra or
    // missing file fails here, before any content is compared.
    QStringList written = QDir(out.path()).entryList(QDir::Files, QDir::Name);
    QStringList expected = Generated;
    expected.sort();
    QCOMPARE(written, expected);
    for (const QString& name : Generated)
        QVERIFY2(contents(out.filePath(name)) == contents(resource(name)),
                 qPrintable(name + " differs from the committed file; run tools/make-resources.sh"));
#endif
}

// A QCoreApplication is enough: these tests only decode and compare images.
QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
