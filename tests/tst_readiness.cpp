// Will Windows 95 show a bitmap as its logo? The check over the file's bytes,
// the palette rotation of the start-up logo, and MSDOS.SYS's Logo=0.

#include <QImage>
#include <QtTest>

#include "picture/bmpheader.h"
#include "picture/readiness.h"
#include "logobmp.h"

using logo::NotReady;
using Reasons = QList<NotReady>;
Q_DECLARE_METATYPE(BmpFields)

class TestReadiness : public QObject {
    Q_OBJECT
private slots:
    void reasons_data();
    void reasons();
    void notABitmapHasNoReasons();
    void rotationByOneStep_data();
    void rotationByOneStep();
    void oneTurnTakesAboutSevenTenths();
    void msdosSys_data();
    void msdosSys();
    void bmpHeader_data();
    void bmpHeader();
};

void TestReadiness::reasons_data()
{
    QTest::addColumn<BmpFields>("fields");
    QTest::addColumn<Reasons>("expected");
    QTest::addColumn<QList<int>>("facts");  // width, height, bits, compression, header, palette

    QTest::newRow("ready") << BmpFields{} << Reasons{} << QList<int>{320, 400, 8, 0, 40, 256};
    QTest::newRow("24-bit") << BmpFields{.bits = 24} << Reasons{NotReady::Bits} << QList<int>{320, 400, 24, 0, 40, 0};
    QTest::newRow("RLE8") << BmpFields{.compression = 1} << Reasons{NotReady::Compressed}
                          << QList<int>{320, 400, 8, 1, 40, 256};
    QTest::newRow("124-byte header") << BmpFields{.headerSize = 124} << Reasons{NotReady::HeaderSize}
                                     << QList<int>{320, 400, 8, 0, 124, 256};
    QTest::newRow("640 x 480") << BmpFields{.width = 640, .height = 480} << Reasons{NotReady::Size}
                               << QList<int>{640, 480, 8, 0, 40, 256};
    // One side right is not enough: each is checked on its own.
    QTest::newRow("320 x 200") << BmpFields{.height = 200} << Reasons{NotReady::Size}
                               << QList<int>{320, 200, 8, 0, 40, 256};
    QTest::newRow("640 x 400") << BmpFields{.width = 640} << Reasons{NotReady::Size}
                               << QList<int>{640, 400, 8, 0, 40, 256};
    QTest::newRow("top-down") << BmpFields{.topDown = true} << Reasons{NotReady::TopDown}
                              << QList<int>{320, 400, 8, 0, 40, 256};
    QTest::newRow("4-bit") << BmpFields{.bits = 4} << Reasons{NotReady::Bits} << QList<int>{320, 400, 4, 0, 40, 16};
    QTest::newRow("palette of 16") << BmpFields{.coloursUsed = 16} << Reasons{NotReady::Palette}
                                   << QList<int>{320, 400, 8, 0, 40, 16};
    QTest::newRow("everything at once, as a photo editor saves it")
        << BmpFields{.width = 640, .height = 480, .bits = 24, .headerSize = 124, .topDown = true}
        << Reasons{NotReady::Size, NotReady::Bits, NotReady::HeaderSize, NotReady::TopDown}
        << QList<int>{640, 480, 24, 0, 124, 0};
}

void TestReadiness::reasons()
{
    QFETCH(BmpFields, fields);
    QFETCH(Reasons, expected);
    QFETCH(QList<int>, facts);
    const QByteArray bytes = makeBmp(fields, [](int x, int y) { return (x + y) % 16; });
    // Each fixture is a real bitmap: the decoder the picker uses takes it.
    QVERIFY(!QImage::fromData(bytes, "BMP").isNull());

    const logo::Readiness r = logo::readiness(bytes);
    QVERIFY(r.bitmap);
    QCOMPARE(r.reasons, expected);
    QCOMPARE((QList<int>{r.width, r.height, r.bits, r.compression, r.headerSize, r.paletteEntries}), facts);
    QCOMPARE(r.ready(), expected.isEmpty());
    if (r.ready())
        QCOMPARE(bytes.size(), 129078);  // the size of every logo Windows shows
}

void TestReadiness::notABitmapHasNoReasons()
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray("BM"), QByteArray("this is no bitmap at all, only text"),
                                    makeBmp({}).left(30), QByteArray("\0\0\1\0\1\0", 6)}) {
        const logo::Readiness r = logo::readiness(bytes);
        QVERIFY(!r.bitmap);
        QVERIFY(r.reasons.isEmpty());
        QVERIFY(!r.ready());
        QVERIFY(!r.animated());
    }
}

void TestReadiness::rotationByOneStep_data()
{
    QTest::addColumn<quint32>("important");
    QTest::addColumn<int>("first");  // 0: nothing moves
    QTest::newRow("0xEC, the stock logo") << quint32(0xEC) << 0xEC;
    QTest::newRow("247, a hobbyist's boot screen") << quint32(247) << 247;
    QTest::newRow("0, as Paint writes") << quint32(0) << 0;
    QTest::newRow("256, as ImageMagick writes") << quint32(256) << 0;
}

void TestReadiness::rotationByOneStep()
{
    QFETCH(quint32, important);
    QFETCH(int, first);
    const QByteArray bytes = makeBmp({.important = important});
    const logo::Readiness r = logo::readiness(bytes);
    QCOMPARE(r.firstAnimated, first);
    QCOMPARE(r.animated(), first != 0);

    const QImage image = QImage::fromData(bytes, "BMP");
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    const QList<QRgb> before = image.colorTable();
    QCOMPARE(before.size(), 256);
    const QList<QRgb> after = logo::rotated(before, r.firstAnimated);
    for (int i = 0; i < 256; ++i) {
        QRgb expected = before[i];
        if (first && i >= first)
            expected = i == 255 ? before[first] : before[i + 1];
        QVERIFY2(after[i] == expected, qPrintable(QString::number(i)));
    }
    // A full turn brings every colour back.
    QList<QRgb> turned = before;
    for (int step = 0; step < 256 - first; ++step)
        turned = logo::rotated(turned, r.firstAnimated);
    QCOMPARE(turned, before);
}

void TestReadiness::oneTurnTakesAboutSevenTenths()
{
    // The pace is a property of the format, not a measured time.
    for (const int first : {0xEC, 247, 248}) {
        const int turn = (256 - first) * logo::stepMilliseconds(first);
        QVERIFY2(turn >= 700 && turn <= 900, qPrintable(QStringLiteral("%1: %2 ms").arg(first).arg(turn)));
    }
    QCOMPARE(logo::stepMilliseconds(0), 0);
}

void TestReadiness::msdosSys_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("off");
    const QByteArray paths = "[Paths]\r\nWinDir=C:\\WINDOWS\r\nWinBootDir=C:\\WINDOWS\r\nHostWinBootDrv=C\r\n\r\n";
    const QByteArray padding = ";The following lines are required for compatibility with other programs.\r\n"
                               ";Do not remove them (MSDOS.SYS needs to be >1024 bytes).\r\n"
                               ";xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxa\r\n";
    QTest::newRow("Logo=0") << paths + "[Options]\r\nBootGUI=1\r\nLogo=0\r\n" + padding << true;
    QTest::newRow("Logo=1") << paths + "[Options]\r\nBootGUI=1\r\nLogo=1\r\n" + padding << false;
    QTest::newRow("no Logo line") << paths + "[Options]\r\nBootGUI=1\r\nNetwork=1\r\n" + padding << false;
    QTest::newRow("spaced and lower case, Unix lines") << QByteArray("[options]\nbootgui=1\n logo = 0 \n") << true;
    QTest::newRow("Logo=0 outside [Options]") << QByteArray("[Paths]\r\nLogo=0\r\n[Options]\r\nBootGUI=1\r\n") << false;
    QTest::newRow("commented out") << paths + "[Options]\r\n;Logo=0\r\n" << false;
    QTest::newRow("a comment after the value") << paths + "[Options]\r\nLogo=0 ; no logo, boots faster\r\n" << true;
    static const char boot[] = "\xeb\x3c\x90MSDOS5.0\0\0\0\0[Options]\r\nLogo=0\r\n";
    const QByteArray dos = QByteArray(boot, sizeof boot - 1) + QByteArray(2000, '\0');
    QTest::newRow("binary, of DOS") << dos << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestReadiness::msdosSys()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, off);
    QCOMPARE(logo::startupLogoOff(contents), off);
}

namespace {

// The first `size` bytes of a bitmap whose info header is `infoSize` bytes,
// with fields no real picture has, so a field read from the wrong place shows.
QByteArray bmpHead(quint32 infoSize, qsizetype size)
{
    QByteArray b(54, '\0');
    const auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(10, 1078);
    put32(14, infoSize);
    if (infoSize == 12) {
        put16(18, 0xFFFF);  // unsigned in the core header
        put16(20, 400);
        put16(22, 1);
        put16(24, 8);
    } else {
        put32(18, 320);
        put32(22, quint32(-400));
        put16(26, 1);
        put16(28, 8);
        put32(30, 1);
        put32(46, 16);
        put32(50, 0x1EC);
    }
    return b.left(size);
}

}  // namespace

using Status = BmpHeader::Status;
Q_DECLARE_METATYPE(Status)

// The one reader of the headers, for the load check and the readiness check:
// how short is too short, and which field comes from where.
void TestReadiness::bmpHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Status>("status");
    // dataOffset, infoSize, width, height, planes, bits, compression, colorsUsed, colorsImportant
    QTest::addColumn<QList<qint64>>("fields");
    const QList<qint64> none;
    const QList<qint64> core{1078, 12, 65535, 400, 1, 8, 0, 0, 0};
    const auto info = [](qint64 size) { return QList<qint64>{1078, size, 320, -400, 1, 8, 1, 16, 0x1EC}; };
    QTest::newRow("no BM") << QByteArray("BA") + bmpHead(40, 54).mid(2) << Status::NotBitmap << none;
    QTest::newRow("core header, a byte short") << bmpHead(12, 25) << Status::Short << none;
    QTest::newRow("core header") << bmpHead(12, 26) << Status::Ok << core;
    QTest::newRow("40-byte header, a byte short") << bmpHead(40, 53) << Status::Short << none;
    QTest::newRow("40-byte header") << bmpHead(40, 54) << Status::Ok << info(40);
    QTest::newRow("124-byte header, its first 40 bytes") << bmpHead(124, 54) << Status::Ok << info(124);
    QTest::newRow("unknown header size") << bmpHead(41, 26) << Status::UnknownInfoSize << none;
    QTest::newRow("unknown header size, too short to say") << bmpHead(41, 25) << Status::Short << none;
}

void TestReadiness::bmpHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Status, status);
    QFETCH(QList<qint64>, fields);
    const BmpHeader h = parseBmpHeader(bytes);
    QCOMPARE(h.status, status);
    if (status == Status::UnknownInfoSize)
        QCOMPARE(h.infoSize, 41u);
    if (status == Status::Ok)
        QCOMPARE((QList<qint64>{h.dataOffset, h.infoSize, h.width, h.height, h.planes, h.bits, h.compression,
                                h.colorsUsed, h.colorsImportant}),
                 fields);
}

QTEST_GUILESS_MAIN(TestReadiness)
#include "tst_readiness.moc"
