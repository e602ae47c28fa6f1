#include "dos/diskimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An image file opened for reading: never blocks on a FIFO, regular files only.
class ImageFile {
public:
    explicit ImageFile(const QString& path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        struct stat st;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            error_ = EINVAL;
            ::close(fd_);
            fd_ = -1;
            return;
        }
        size_ = st.st_size;
    }
    ~ImageFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool open() const { return fd_ >= 0; }
    int error() const { return error_; }
    qint64 size() const { return size_; }

    // Exactly n bytes at `at`, or false.
    bool read(qint64 at, void* into, size_t n) const
    {
        if (at < 0 || at + qint64(n) > size_)
            return false;
        return ::pread(fd_, into, n, off_t(at)) == ssize_t(n);
    }

private:
    int fd_ = -1;
    int error_ = 0;
    qint64 size_ = 0;
};

using u8 = unsigned char;

quint32 le32(const u8* p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }
quint16 le16(const u8* p) { return quint16(p[0] | p[1] << 8); }
quint32 be32(const u8* p) { return quint32(p[3]) | quint32(p[2]) << 8 | quint32(p[1]) << 16 | quint32(p[0]) << 24; }

bool powerOfTwo(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

// A FAT boot sector: a jump, then a BIOS parameter block with sane values.
bool isFatBootSector(const u8* s)
{
    if (!(s[0] == 0xEB || s[0] == 0xE9))
        return false;
    const unsigned bytesPerSector = le16(s + 11);
    return bytesPerSector >= 512 && bytesPerSector <= 4096 && powerOfTwo(bytesPerSector) && powerOfTwo(s[13])
           && le16(s + 14) >= 1 && s[16] >= 1 && s[16] <= 4 && (s[21] == 0xF0 || s[21] >= 0xF8);
}

bool isFatType(u8 type)
{
    switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
        return true;
    default:
        return false;
    }
}

// The FAT volume of raw sectors starting at `base` (a superfloppy, or an MBR
// disk's active FAT primary partition, else its first FAT one), within `limit`;
// `end` is where the volume must end at the latest.
bool findVolume(const ImageFile& f, qint64 base, qint64 limit, qint64& offset, qint64& end)
{
    end = qMin(limit, f.size());
    u8 s[512];
    if (!f.read(base, s, sizeof s))
        return false;
    if (isFatBootSector(s) && s[510] == 0x55 && s[511] == 0xAA) {
        offset = base;
        return true;
    }
    if (!(s[510] == 0x55 && s[511] == 0xAA))
        return false;
    int chosen = -1;
    for (int i = 0; i < 4; ++i) {
        const u8* e = s + 446 + 16 * i;
        if (!isFatType(e[4]) || le32(e + 8) == 0)
            continue;
        if (e[0] == 0x80) {
            chosen = i;
            break;
        }
        if (chosen < 0)
            chosen = i;
    }
    if (chosen < 0)
        return false;
    const qint64 at = base + qint64(le32(s + 446 + 16 * chosen + 8)) * 512;
    u8 boot[512];
    if (at >= limit || !f.read(at, boot, sizeof boot) || !isFatBootSector(boot))
        return false;
    offset = at;
    end = qMin(end, at + qint64(le32(s + 446 + 16 * chosen + 12)) * 512);
    return true;
}

DiskImage problem(ImageFormat format, Why why)
{
    DiskImage d;
    d.format = format;
    d.problem = why;
    return d;
}

DiskImage rawVolume(ImageFormat format, const QString& dataPath, const ImageFile& f, qint64 base, qint64 limit)
{
    DiskImage d;
    d.format = format;
    d.dataPath = dataPath;
    if (!findVolume(f, base, limit, d.offset, d.volumeLimit))
        d.problem = Why::ImageNoFat;
    return d;
}

// A VMDK descriptor: the text file users pick. Only a monolithicFlat disk with
// one FLAT extent is plain sectors in another file.
DiskImage vmdkDescriptor(const QString& hostPath, const QByteArray& text)
{
    static const QRegularExpression createType(QStringLiteral("^\\s*createType\\s*=\\s*\"([^\"]*)\""),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression extent(
        QStringLiteral("^\\s*(RW|RDONLY|NOACCESS)\\s+(\\d+)\\s+(\\S+)\\s+\"([^\"]*)\"(?:\\s+(\\d+))?"),
        QRegularExpression::MultilineOption);
    const QString s = QString::fromUtf8(text);
    const QString type = createType.match(s).captured(1);
    QList<QRegularExpressionMatch> extents;
    for (auto it = extent.globalMatch(s); it.hasNext();)
        extents.append(it.next());
    if (type != QLatin1String("monolithicFlat") || extents.size() != 1
        || extents[0].captured(3) != QLatin1String("FLAT"))
        return problem(ImageFormat::Vmdk, Why::ImageSparseVmdk);

    const QString flat = QFileInfo(QFileInfo(hostPath).absolutePath(), extents[0].captured(4)).absoluteFilePath();
    ImageFile f(flat);
    if (!f.open()) {
        DiskImage d = problem(ImageFormat::Vmdk, Why::ImageNoFat);
        d.reason = QString::fromLocal8Bit(std::strerror(f.error()));
        return d;
    }
    const qint64 base = extents[0].captured(5).toLongLong() * 512;
    const qint64 length = extents[0].captured(2).toLongLong() * 512;
    return rawVolume(ImageFormat::Vmdk, flat, f, base, qMin(f.size(), base + length));
}

// A fixed VDI keeps its blocks in order after the header; anything else
// (a dynamic image, or blocks moved about) is not plain sectors.
DiskImage vdi(const QString& hostPath, const ImageFile& f, const u8* header)
{
    const quint32 type = le32(header + 0x4C);
    const qint64 blocksAt = le32(header + 0x154);
    const qint64 dataAt = le32(header + 0x158);
    const quint32 blockSize = le32(header + 0x178);
    const quint32 blocks = le32(header + 0x180);
    if (type != 2 || blockSize == 0)
        return problem(ImageFormat::Vdi, Why::ImageDynamicVdi);
    QByteArray map(qsizetype(blocks) * 4, Qt::Uninitialized);
    if (blocks > (1u << 24) || !f.read(blocksAt, map.data(), size_t(map.size())))
        return problem(ImageFormat::Vdi, Why::ImageDynamicVdi);
    const auto* m = reinterpret_cast<const u8*>(map.constData());
    for (quint32 i = 0; i < blocks; ++i)
        if (le32(m + 4 * i) != i)
            return problem(ImageFormat::Vdi, Why::ImageDynamicVdi);
    const quint64 diskSize = quint64(le32(header + 0x170)) | quint64(le32(header + 0x174)) << 32;
    return rawVolume(ImageFormat::Vdi, hostPath, f, dataAt, qint64(qMin<quint64>(quint64(dataAt) + diskSize, quint64(f.size()))));
}

}  // namespace

DiskImage probeDiskImage(const QString& hostPath)
{
    ImageFile f(hostPath);
    if (!f.open()) {
        DiskImage d = problem(ImageFormat::None, Why::ImageNoFat);
        d.reason = QString::fromLocal8Bit(std::strerror(f.error()));
        return d;
    }
    u8 head[512] = {};
    const bool whole = f.read(0, head, sizeof head);
    const qint64 firstRead = whole ? 512 : f.size();
    if (!whole && !f.read(0, head, size_t(firstRead)))
        return problem(ImageFormat::None, Why::ImageNoFat);

    if (firstRead >= 4 && std::memcmp(head, "QFI\xfb", 4) == 0)
        return problem(ImageFormat::Qcow2, Why::ImageQcow2);
    if (firstRead >= 4 && std::memcmp(head, "KDMV", 4) == 0)
        return problem(ImageFormat::Vmdk, Why::ImageSparseVmdk);
    if (whole && le32(head + 0x40) == 0xBEDA107F)
        return vdi(hostPath, f, head);
    if (firstRead >= 64 && std::memcmp(head, "conectix", 8) == 0)
        return problem(ImageFormat::Vhd, Why::ImageDynamicVhd);  // a dynamic VHD keeps a copy of its footer in front
    static const char descriptor[] = "# Disk DescriptorFile";
    if (firstRead >= qint64(sizeof descriptor - 1) && std::memcmp(head, descriptor, sizeof descriptor - 1) == 0
        && f.size() <= 64 * 1024) {
        QByteArray text(qsizetype(f.size()), Qt::Uninitialized);
        if (!f.read(0, text.data(), size_t(text.size())))
            return problem(ImageFormat::Vmdk, Why::ImageSparseVmdk);
        return vmdkDescriptor(hostPath, text);
    }

    u8 footer[512];
    if (f.size() >= 1024 && f.read(f.size() - 512, footer, sizeof footer) && std::memcmp(footer, "conectix", 8) == 0) {
        if (be32(footer + 60) != 2)
            return problem(ImageFormat::Vhd, Why::ImageDynamicVhd);
        return rawVolume(ImageFormat::Vhd, hostPath, f, 0, f.size() - 512);
    }
    // An HDI image (Anex86's, which 86Box takes): a header of eight 32-bit
    // fields in front of plain sectors.
    const quint32 hdiHeader = le32(head + 8), hdiData = le32(head + 12), hdiSector = le32(head + 16);
    if (whole && le32(head) == 0 && hdiHeader >= 512 && hdiHeader <= (1u << 20) && hdiHeader % 512 == 0
        && hdiSector == 512 && hdiData > 0
        && quint64(hdiData) == quint64(le32(head + 20)) * le32(head + 24) * le32(head + 28) * 512
        && f.size() >= qint64(hdiHeader) + hdiData)
        return rawVolume(ImageFormat::Raw, hostPath, f, hdiHeader, qint64(hdiHeader) + hdiData);

    DiskImage raw = rawVolume(ImageFormat::Raw, hostPath, f, 0, f.size());
    if (!raw.usable() && !(whole && head[510] == 0x55 && head[511] == 0xAA))
        raw.format = ImageFormat::None;  // not a disk at all, just a file
    return raw;
}

bool looksLikeDiskImage(const QString& hostPath)
{
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    unsigned char sector[512];
    const bool image = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                       && ::pread(fd, sector, sizeof sector, 0) == ssize_t(sizeof sector)
                       && sector[510] == 0x55 && sector[511] == 0xAA;
    ::close(fd);
    if (image)
        return true;
    // The virtual disk formats have no boot signature up front.
    return probeDiskImage(hostPath).format != ImageFormat::None;
}
