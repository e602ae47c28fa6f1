#include "picture/picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "picture/bmpheader.h"

namespace {

// Limits for what a logo-sized picture program accepts; anything beyond them is
// a forged or broken header, refused before a decoder sees it.
constexpr qint64 kMaxSide = 32768;
constexpr qint64 kMaxIconImages = 256;

Err invalid(const QString& why) { return Err::of(errnum::InvalidPicture, why); }

qint64 rowStride(qint64 width, int bits) { return ((width * bits + 31) / 32) * 4; }

// Checks a BMP file header and its info header against the file's real size, so
// a header that promises more pixels than the file holds is refused up front.
Err checkBitmap(QByteArrayView head, qint64 fileSize)
{
    constexpr qsizetype kFileHeader = 14;
    const BmpHeader h = parseBmpHeader(head);
    if (h.status == BmpHeader::Status::UnknownInfoSize)
        return invalid(QStringLiteral("Unknown bitmap header size %1").arg(h.infoSize));
    if (!h.ok())
        return invalid(QStringLiteral("The bitmap header is cut short"));
    const int bits = h.bits;
    const quint32 compression = h.compression;
    if (h.infoSize == 12) {  // OS/2 core header
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            return invalid(QStringLiteral("Unsupported bit count %1").arg(bits));
    } else {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return invalid(QStringLiteral("Unsupported bit count %1").arg(bits));
        const bool known = compression == 0 || (compression == 1 && bits == 8) || (compression == 2 && bits == 4)
                           || (compression == 3 && (bits == 16 || bits == 32));
        if (!known)
            return invalid(QStringLiteral("Unsupported bitmap compression %1").arg(compression));
    }

    const bool topDown = h.height < 0;
    const qint64 width = h.width;
    const qint64 height = topDown ? -h.height : h.height;
    if (h.planes != 1)
        return invalid(QStringLiteral("A bitmap has one plane, this one claims %1").arg(h.planes));
    if (width > kMaxSide || height > kMaxSide)
        return Err::because(errnum::InvalidPicture, Why::PictureTooBig,
                            {QString::number(width), QString::number(height)},
                            QStringLiteral("Unreasonable bitmap size %1 x %2").arg(width).arg(height));
    if (width <= 0 || height <= 0)
        return invalid(QStringLiteral("Unreasonable bitmap size %1 x %2").arg(width).arg(height));
    if (topDown && (compression == 1 || compression == 2))
        return invalid(QStringLiteral("A compressed bitmap cannot be top-down"));
    if (bits <= 8 && h.colorsUsed > (1u << bits))
        return invalid(QStringLiteral("Too many palette colours"));

    const qint64 offBits = h.dataOffset;
    if (offBits < kFileHeader + qint64(h.infoSize) || offBits > fileSize)
        return invalid(QStringLiteral("The bitmap's pixel data is out of place"));
    if (compression == 0 || compression == 3) {
        if (offBits + rowStride(width, bits) * height > fileSize)
            return invalid(QStringLiteral("The bitmap is truncated"));
    } else if (offBits >= fileSize) {
        return invalid(QStringLiteral("The bitmap is truncated"));
    }
    return Err::ok();
}

// Checks an icon directory: every image it names must lie inside the file.
Err checkIcon(const QByteArray& head, QIODevice& file, qint64 fileSize)
{
    const qint64 count = qFromLittleEndian<quint16>(head.constData() + 4);
    if (count == 0 || count > kMaxIconImages)
        return invalid(QStringLiteral("Unreasonable icon image count %1").arg(count));
    const qint64 dirEnd = 6 + 16 * count;
    if (dirEnd > fileSize)
        return invalid(QStringLiteral("The icon directory is cut short"));
    if (!file.seek(6))
        return invalid(file.errorString());
    const QByteArray dir = file.read(dirEnd - 6);
    if (dir.size() != dirEnd - 6)
        return invalid(QStringLiteral("The icon directory is cut short"));
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype at = qsizetype(16 * i);
        const qint64 bytes = qFromLittleEndian<quint32>(dir.constData() + at + 8);
        const qint64 offset = qFromLittleEndian<quint32>(dir.constData() + at + 12);
        if (bytes < 40 || offset < dirEnd || offset + bytes > fileSize)
            return invalid(QStringLiteral("An icon image lies outside the file"));
        // Embedded bitmaps carry their own header; keep its size to what an icon can be.
        if (!file.seek(offset))
            return invalid(file.errorString());
        const QByteArray info = file.read(16);
        if (info.size() != 16)
            return invalid(QStringLiteral("An icon image is cut short"));
        if (qFromLittleEndian<quint32>(info.constData()) == 40) {
            const qint64 w = qint32(qFromLittleEndian<quint32>(info.constData() + 4));
            const qint64 h = qint32(qFromLittleEndian<quint32>(info.constData() + 8));
            if (w <= 0 || h <= 0 || w > 1024 || h > 2048)
                return invalid(QStringLiteral("Unreasonable icon size %1 x %2").arg(w).arg(h / 2));
            const int bits = qFromLittleEndian<quint16>(info.constData() + 14);
            if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return invalid(QStringLiteral("Unsupported bit count %1").arg(bits));
            // Colour rows for half the height, then a 1-bit mask as tall.
            const qint64 need = rowStride(w, bits) * (h / 2) + rowStride(w, 1) * (h / 2);
            if (40 + need > bytes)
                return invalid(QStringLiteral("An icon image is truncated"));
        }
    }
    return Err::ok();
}

}  // namespace

PictureLoader::PictureLoader(Reader read)
    : read_(std::move(read))
{
}

Result<Picture> PictureLoader::load(const QString& path) const
{
    Result<QByteArray> bytes = read_(path);
    if (!bytes.ok())
        return {{}, bytes.err};
    Result<Picture> picture = fromBytes(bytes.value);
    if (!picture.ok())
        picture.value.bytes = bytes.value;
    return picture;
}

Result<Picture> PictureLoader::fromBytes(const QByteArray& bytes)
{
    QBuffer file;
    file.setData(bytes);
    file.open(QIODevice::ReadOnly);
    const qint64 size = bytes.size();
    const QByteArray head = bytes.left(14 + 40);

    QByteArray format;
    int kind = Picture::None;
    Err check;
    if (head.startsWith("BM")) {
        format = "bmp";
        kind = Picture::Bitmap;
        check = checkBitmap(head, size);
    } else if (head.size() >= 6 && head.startsWith(QByteArrayView("\0\0\1\0", 4))) {
        format = "ico";
        kind = Picture::Icon;
        check = checkIcon(head, file, size);
    } else {
        return {
            {},
            invalid(size == 0 ? QStringLiteral("The file is empty") : QStringLiteral("Not a Windows bitmap or icon"))};
    }
    if (check.failed())
        return {{}, check};
    if (!file.seek(0))
        return {{}, invalid(file.errorString())};

    // A second guard behind the header checks, for what they cannot see (RLE data).
    QImageReader::setAllocationLimit(PictureLoader::allocationLimitMB);
    QImageReader reader(&file, format);
    reader.setAutoTransform(false);
    Picture picture;
    {
        const QuietDecoding quiet;
        picture.image = reader.read();
    }
    if (picture.image.isNull())
        return {{}, invalid(reader.errorString())};
    picture.kind = kind;
    picture.bytes = bytes;
    return {picture, Err::ok()};
}

namespace {

thread_local int quietDepth = 0;
QtMessageHandler passedOn = nullptr;
std::atomic<bool> quietStandardError = false;
int savedStandardError = -1;  // while a decode holds standard error off

void holdBackWhileDecoding(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (quietDepth > 0 && type != QtFatalMsg)
        return;
    if (passedOn)
        passedOn(type, context, message);
}

}  // namespace

QuietDecoding::QuietDecoding()
{
    // Put in front of whatever handler is there at the first decode (the
    // program's own, or Qt's), which gets every other message as before.
    static const bool installed = [] {
        passedOn = qInstallMessageHandler(holdBackWhileDecoding);
        return true;
    }();
    (void)installed;
    if (quietDepth++ == 0 && quietStandardError) {
        std::fflush(stderr);
        savedStandardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (savedStandardError >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
}

QuietDecoding::~QuietDecoding()
{
    if (--quietDepth == 0 && savedStandardError >= 0) {
        std::fflush(stderr);
        ::dup2(savedStandardError, STDERR_FILENO);
        ::close(savedStandardError);
        savedStandardError = -1;
    }
}

void QuietDecoding::alsoStandardError() { quietStandardError = true; }

Err requireBitmap(const QByteArray& bytes)
{
    const Result<Picture> picture = PictureLoader::fromBytes(bytes);
    if (!picture.ok())
        return picture.err;
    if (picture.value.kind != Picture::Bitmap)
        return invalid(QStringLiteral("Not a Windows bitmap"));
    return Err::ok();
}
