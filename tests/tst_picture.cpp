// Picture loading: kind by content, and every malformed file refused as 481.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

#include "dos/dosfs.h"
#include "hostfiles.h"
#include "picture/picture.h"

namespace {

// Appends v as two little-endian bytes, low byte first: 0x1234 becomes 0x34 then 0x12; bits above
// 16 are dropped.
void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

// Appends the low 32 bits of v, least significant byte first; a negative v gives its
// two's-complement bytes.
void put32(QByteArray& b, qint64 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

// Colour of palette entry i, and of true-colour pixel (x, y).
QRgb paletteColour(int i) { return qRgb((i * 37) & 0xff, 255 - ((i * 53) & 0xff), (i * 11) & 0xff); }
QRgb trueColour(int x, int y) { return qRgb(x * 9 & 0xff, y * 13 & 0xff, 0x80); }
// Wraps the pixel's index into the palette size, so every index is valid at any depth: with 1 bit,
// (3, 1) gives 5 % 2 = 1.
int paletteIndex(int x, int y, int bits) { return (x + 2 * y) % (1 << bits); }

// Defaults describe a 5 x 3, 8-bit image with the 40-byte info header; compression is written only
// when coreHeader is false.
struct BmpShape {
    int bits = 8;
    int width = 5;
    int height = 3;
    bool coreHeader = false;  // OS/2 BITMAPCOREHEADER instead of BITMAPINFOHEADER
    int compression = 0;
};

// A bottom-up BMP written by hand, so the bit depths Qt does not write (4 bits,
// the core header) can be tested too.
QByteArray makeBmp(const BmpShape& s)
{
    const int infoSize = s.coreHeader ? 12 : 40;
    // Depths up to 8 carry a full palette of 2^bits entries; 24 bits carries none.
    const int colours = s.bits <= 8 ? 1 << s.bits : 0;
    const int entrySize = s.coreHeader ? 3 : 4;
    // Each row is padded to a multiple of 4 bytes. A 13-pixel 1-bit row needs 13 bits and takes 4
    // bytes; a 6-pixel 24-bit row needs 18 bytes and takes 20.
    const int stride = ((s.width * s.bits + 31) / 32) * 4;
    // Pixel data begins after the 14-byte file header, the info header and the palette: 14 + 40 +
    // 256 * 4 = 1078 for 8 bits.
    const int offBits = 14 + infoSize + colours * entrySize;

    QByteArray b("BM");
    // The file size field counts headers, palette and padded rows.
    put32(b, offBits + qint64(stride) * s.height);
    put32(b, 0);
    put32(b, offBits);
    put32(b, infoSize);
    if (s.coreHeader) {
        put16(b, s.width);
        put16(b, s.height);
        put16(b, 1);
        put16(b, s.bits);
    } else {
        put32(b, s.width);
        put32(b, s.height);
        put16(b, 1);
        put16(b, s.bits);
        put32(b, s.compression);
        // The image size field holds the padded pixel bytes, matching what is appended below.
        put32(b, qint64(stride) * s.height);
        // 2835 pixels per metre, for both axes.
        put32(b, 2835);
        put32(b, 2835);
        put32(b, 0);
        put32(b, 0);
    }
    for (int i = 0; i < colours; ++i) {
        const QRgb c = paletteColour(i);
        b.append(char(qBlue(c)));
        b.append(char(qGreen(c)));
        b.append(char(qRed(c)));
        if (!s.coreHeader)
            b.append('\0');
    }
    // A positive height means bottom-up rows, so the last row y = height - 1 is written first.
    for (int y = s.height - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < s.width; ++x) {
            if (s.bits == 24) {
                const QRgb c = trueColour(x, y);
                row[3 * x] = char(qBlue(c));
                row[3 * x + 1] = char(qGreen(c));
                row[3 * x + 2] = char(qRed(c));
            } else {
                const int bitPos = x * s.bits;
                // Pixels are packed from the high bits down. With 4 bits, x = 0 gets shift 4 and x
                // = 1 gets shift 0; with 8 bits the shift is always 0.
                const int shift = 8 - s.bits - bitPos % 8;
                // ORs into a zeroed row, so neighbouring pixels that share a byte keep their bits.
                row[bitPos / 8] = char(quint8(row[bitPos / 8]) | (paletteIndex(x, y, s.bits) << shift));
            }
        }
        b.append(row);
    }
    return b;
}

// Only the headers of a bitmap that claims width x height; no pixels follow.
QByteArray forgedHeader(qint64 width, qint64 height, int bits, int compression)
{
    BmpShape tiny;
    tiny.bits = bits;
    tiny.width = 1;
    tiny.height = 1;
    tiny.compression = compression;
    // Starts from a valid 1 x 1 bitmap with the info header. Only the size fields change, so the
    // file still holds just one padded row.
    QByteArray b = makeBmp(tiny);
    // Offsets 18 and 22 are the width and height fields: the 14-byte file header, then the 4-byte
    // header size.
    qToLittleEndian<qint32>(qint32(width), b.data() + 18);
    qToLittleEndian<qint32>(qint32(height), b.data() + 22);
    return b;
}

QImage sample(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, trueColour(x, y));
    return image;
}

QImage indexed8(int w, int h)
{
    QImage image(w, h, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << paletteColour(i);
    image.setColorTable(table);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, uint(paletteIndex(x, y, 8)));
    return image;
}

}  // namespace

// Lets QFETCH and addColumn carry BmpShape as a QVariant.
Q_DECLARE_METATYPE(BmpShape)

class TestPicture : public QObject {
    Q_OBJECT

private:
    // One folder serves every row; rows that reuse a file name overwrite it.
    QTemporaryDir tmp_;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = tmp_.filePath(name);
        QFile f(path);
        // An empty path comes back on failure, and the load then fails in the test instead of
        // here.
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(bytes);
        return path;
    }

private slots:
    void bitmaps_data()
    {
        QTest::addColumn<BmpShape>("shape");
        // Widths that leave padding (13 one-bit pixels in 4 bytes) check that the loader skips
        // stride padding.
        QTest::newRow("1 bit") << BmpShape{1, 13, 4, false, 0};
        QTest::newRow("4 bits") << BmpShape{4, 7, 5, false, 0};
        QTest::newRow("8 bits") << BmpShape{8, 5, 3, false, 0};
        QTest::newRow("24 bits") << BmpShape{24, 6, 4, false, 0};
        QTest::newRow("4 bits, OS/2 core header") << BmpShape{4, 9, 2, true, 0};
        QTest::newRow("8 bits, OS/2 core header") << BmpShape{8, 3, 3, true, 0};
        QTest::newRow("24 bits, OS/2 core header") << BmpShape{24, 3, 2, true, 0};
        QTest::newRow("logo size, 8 bits") << BmpShape{8, 320, 400, false, 0};
    }

    // Hand-written bitmaps decode to the pixels written, not just to something.
    void bitmaps()
    {
        QFETCH(BmpShape, shape);
        const QString path = write(QStringLiteral("pic.sys"), makeBmp(shape));
        const Result<Picture> r = PictureLoader(&DosFileServices::readHostFile).load(path);
        QCOMPARE(r.err.number, 0);
        QCOMPARE(r.value.kind, Picture::Bitmap);
        QCOMPARE(r.value.image.size(), QSize(shape.width, shape.height));
        for (int y = 0; y < shape.height; ++y) {
            for (int x = 0; x < shape.width; ++x) {
                const QRgb want = shape.bits == 24 ? trueColour(x, y) : paletteColour(paletteIndex(x, y, shape.bits));
                // Only RGB is compared; the alpha byte of the loaded pixel is masked off.
                QCOMPARE(r.value.image.pixel(x, y) & 0xffffff, want & 0xffffff);
            }
        }
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("error");

        const QByteArray png = encoded(sample(8, 8), "png");
        const QByteArray bmp8 = makeBmp(BmpShape{8, 16, 16, false, 0});
        QByteArray wrongIconEntry = encoded(sample(16, 16), "ico");
        // Skips the 6-byte icon header plus 12 bytes into the first directory entry, its image
        // offset, and points it far past the end of the file.
        qToLittleEndian<quint32>(0x7fffffffu, wrongIconEntry.data() + 6 + 12);  // image offset

        // Kind numbers are compared with Picture::Kind values in kinds(): 1 for Bitmap, 3 for the
        // icon and 0 for None; any error expected is 481.
        QTest::newRow("24-bit bmp written by Qt") << "qt24.bmp" << encoded(sample(7, 3), "bmp") << 1 << 0;
        QTest::newRow("8-bit bmp written by Qt") << "qt8.bmp" << encoded(indexed8(9, 4), "bmp") << 1 << 0;
        QTest::newRow("bmp named .png") << "really.png" << bmp8 << 1 << 0;
        QTest::newRow("icon") << "app.ico" << encoded(sample(32, 32), "ico") << 3 << 0;
        QTest::newRow("icon named .bmp") << "icon.bmp" << encoded(sample(16, 16), "ico") << 3 << 0;
        QTest::newRow("png") << "pic.png" << png << 0 << 481;
        QTest::newRow("png named .bmp") << "pic.bmp" << png << 0 << 481;
        QTest::newRow("jpeg named .bmp") << "photo.bmp" << encoded(sample(8, 8), "jpg") << 0 << 481;
        // The length is given explicitly because the bytes contain zeros.
        QTest::newRow("gif named .bmp") << "anim.bmp" << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14) << 0
                                        << 481;
        QTest::newRow("text") << "readme.bmp" << QByteArray("BMP files are pictures.\n") << 0 << 481;
        QTest::newRow("empty file") << "empty.bmp" << QByteArray() << 0 << 481;
        QTest::newRow("just BM") << "bm.bmp" << QByteArray("BM") << 0 << 481;
        QTest::newRow("truncated bmp") << "cut.bmp" << bmp8.left(bmp8.size() - 10) << 0 << 481;
        // Keeps the file and info headers but drops the palette and pixels that the offsets still
        // point to.
        QTest::newRow("headers only") << "head.bmp" << bmp8.left(14 + 40) << 0 << 481;
        QTest::newRow("zero width") << "w0.bmp" << forgedHeader(0, 1, 8, 0) << 0 << 481;
        QTest::newRow("60000 x 60000") << "huge.bmp" << forgedHeader(60000, 60000, 24, 0) << 0 << 481;
        // A negative height marks a top-down bitmap, so its size must be checked after the sign is
        // taken off.
        QTest::newRow("60000 x 60000 top-down") << "hugetd.bmp" << forgedHeader(60000, -60000, 24, 0) << 0 << 481;
        // INT_MIN cannot be negated in 32 bits.
        QTest::newRow("most negative height") << "minh.bmp" << forgedHeader(10, INT_MIN, 24, 0) << 0 << 481;
        // Compressed data has no size to check against; the allocation limit stops it.
        QTest::newRow("RLE8 claiming 30000 x 30000") << "rle.bmp" << forgedHeader(30000, 30000, 8, 1) << 0 << 481;
        QTest::newRow("icon entry outside the file") << "bad.ico" << wrongIconEntry << 0 << 481;
        // An icon directory claiming one entry with no entry bytes after it.
        QTest::newRow("icon directory only") << "dir.ico" << QByteArray("\0\0\1\0\1\0", 6) << 0 << 481;
    }

    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QFETCH(int, error);
        const QString path = write(name, bytes);
        const Result<Picture> r = PictureLoader(&DosFileServices::readHostFile).load(path);
        QCOMPARE(r.err.number, error);
        QCOMPARE(r.value.kind, kind);
        // An image is present exactly when a kind was recognised.
        QCOMPARE(r.value.image.isNull(), kind == Picture::None);
        if (error)
            QVERIFY(!r.err.reason.isEmpty());
    }

    void throughDosPaths_data()
    {
        QTest::addColumn<QString>("dosPath");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("kind");
        // The file is created below as lowercase logow.sys, so the upper-case path must still find
        // it.
        QTest::newRow("bitmap, any case") << "c:\\WINDOWS\\LOGOW.SYS" << 0 << 1;
        // Only logow.sys exists in the folder, so logos.sys is missing.
        QTest::newRow("missing file") << "c:\\Windows\\logos.sys" << 53 << 0;
        QTest::newRow("missing folder") << "c:\\NoDir\\logo.sys" << 76 << 0;
        QTest::newRow("a folder") << "c:\\Windows" << 75 << 0;
        // d: links to a target that is never created.
        QTest::newRow("not-ready drive") << "d:\\logo.sys" << 71 << 0;
        // No dosdevices link exists for q:.
        QTest::newRow("unknown drive") << "q:\\logo.sys" << 68 << 0;
        // Swapped in after the listing: neither may hang the preview.
        QTest::newRow("a pipe") << "c:\\Windows\\pipe.bmp" << 75 << 0;
        QTest::newRow("a link to a device") << "c:\\Windows\\zero.bmp" << 75 << 0;
    }

    void throughDosPaths()
    {
        QFETCH(QString, dosPath);
        QFETCH(int, error);
        QFETCH(int, kind);
        QTemporaryDir prefix;
        const QString driveC = prefix.filePath(QStringLiteral("drive_c"));
        QVERIFY(QDir().mkpath(driveC + QStringLiteral("/Windows")));
        QVERIFY(QDir().mkpath(prefix.filePath(QStringLiteral("dosdevices"))));
        // The prefix maps drive letters through dosdevices links: c: to drive_c.
        QVERIFY(QFile::link(driveC, prefix.filePath(QStringLiteral("dosdevices/c:"))));
        QVERIFY(QFile::link(prefix.filePath(QStringLiteral("gone")), prefix.filePath(QStringLiteral("dosdevices/d:"))));
        QFile f(driveC + QStringLiteral("/Windows/logow.sys"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(makeBmp(BmpShape{8, 320, 400, false, 0}));
        f.close();
        // A FIFO with no writer; a plain open of it for reading would block.
        QCOMPARE(::mkfifo(QFile::encodeName(driveC + QStringLiteral("/Windows/pipe.bmp")).constData(), 0600), 0);
        // Reading /dev/zero never reaches an end.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), driveC + QStringLiteral("/Windows/zero.bmp")));

        const DosFileServices fs(prefix.path());
        // The lambda holds fs by reference, so fs must outlive the loader; both are locals here.
        const PictureLoader loader([&fs](const QString& path) { return fs.readFile(path); });
        const Result<Picture> r = loader.load(dosPath);
        QCOMPARE(r.err.number, error);
        QCOMPARE(r.value.kind, kind);
    }
};

// Runs without a GUI application; decoding QImage needs no display.
QTEST_GUILESS_MAIN(TestPicture)
#include "tst_picture.moc"
