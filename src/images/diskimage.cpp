#include "images/diskimage.h"

#include "host/diskuse.h"
#include "images/qemuformats.h"
#include "base/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An image file opened for reading: never blocks on a FIFO, regular files only.
class ImageFile {
public:
    explicit ImageFile(const QString& path)
    {
        // A block device (a card, a partition, a loop device) is a raw disk.
        // It is known by its node before it is opened: opening other device
        // nodes can do things (a tape rewinds).
        const QByteArray name = QFile::encodeName(path);
        struct stat st;
        if (::stat(name.constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
            openDevice(name);
            return;
        }
        // Any open breaks another's lease (another Morvanta writing a logo
        // into the image, Samba's): while one is held the file is left alone.
        if (leasedByOthers(path)) {
            error_ = EWOULDBLOCK;
            return;
        }
        RegularFile file = openRegularFile(name.constData());
        // A lease taken since turns a non-blocking open away until the write
        // ends, within milliseconds.
        for (int tries = 0; file.failure == FileFailure::Open && file.error == EWOULDBLOCK && tries < 100; ++tries) {
            ::usleep(20000);
            file = openRegularFile(QFile::encodeName(path).constData());
        }
        if (file.failure != FileFailure::None) {
            error_ = file.failure == FileFailure::Open ? file.error : EINVAL;
            return;
        }
        fd_ = std::move(file.fd);
        size_ = file.size;
    }

    bool open() const { return fd_.valid(); }
    int error() const { return error_; }
    qint64 size() const { return size_; }

    // Exactly n bytes at `at`, or false.
    bool read(qint64 at, void* into, size_t n) const
    {
        if (at < 0 || at + qint64(n) > size_)
            return false;
        return ::pread(fd_.get(), into, n, off_t(at)) == ssize_t(n);
    }

private:
    void openDevice(const QByteArray& name)
    {
        UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        quint64 bytes = 0;
        if (!fd || ::fstat(fd.get(), &st) != 0) {
            error_ = errno;
        } else if (!S_ISBLK(st.st_mode) || ::ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
            error_ = S_ISBLK(st.st_mode) ? errno : EINVAL;
        } else {
            fd_ = std::move(fd);
            size_ = qint64(qMin<quint64>(bytes, quint64(std::numeric_limits<qint64>::max())));
        }
    }

    UniqueFd fd_;
    int error_ = 0;
    qint64 size_ = 0;
};

using u8 = unsigned char;

bool powerOfTwo(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

// A FAT boot sector: a jump, then a BIOS parameter block with sane values.
bool isFatBootSector(const u8* s)
{
    if (!(s[0] == 0xEB || s[0] == 0xE9))
        return false;
    const unsigned bytesPerSector = qFromLittleEndian<quint16>(s + 11);
    return bytesPerSector >= 512 && bytesPerSector <= 4096 && powerOfTwo(bytesPerSector) && powerOfTwo(s[13])
           && qFromLittleEndian<quint16>(s + 14) >= 1 && s[16] >= 1 && s[16] <= 4 && (s[21] == 0xF0 || s[21] >= 0xF8);
}

bool isFatType(u8 type)
{
    switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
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
    if (!(s[510] == 0x55 && s[511] == 0xAA))
        return false;
    int chosen = -1;
    for (int i = 0; i < 4; ++i) {
        const u8* e = s + 446 + 16 * i;
        if (!isFatType(e[4]) || qFromLittleEndian<quint32>(e + 8) == 0)
            continue;
        if (e[0] == 0x80) {
            chosen = i;
            break;
        }
        if (chosen < 0)
            chosen = i;
    }
    const u8* entry = chosen < 0 ? nullptr : s + 446 + 16 * chosen;
    const qint64 at = entry ? base + qint64(qFromLittleEndian<quint32>(entry + 8)) * 512 : -1;
    u8 boot[512];
    const bool partition = entry && at < limit && f.read(at, boot, sizeof boot) && isFatBootSector(boot);
    if (isFatBootSector(s)) {
        // GRUB's installer keeps an old BPB in front of its code, so an MBR can
        // look like a boot sector; a sound entry that leads to a FAT boot
        // sector tells it apart from a superfloppy.
        offset = partition && (entry[0] == 0x00 || entry[0] == 0x80) ? at : base;
        if (offset == at)
            end = qMin(end, at + qint64(qFromLittleEndian<quint32>(entry + 12)) * 512);
        return true;
    }
    if (!partition)
        return false;
    offset = at;
    end = qMin(end, at + qint64(qFromLittleEndian<quint32>(entry + 12)) * 512);
    return true;
}

// Whether a boot sector's numbers hold together well enough to read through:
// its FATs inside `limit`, and no more clusters than its FAT has entries for.
// The FAT engine holds a FAT sized by the cluster count, so a boot sector
// claiming 0xFFFFFFFF sectors must not get that far.
bool fatGeometryHolds(const u8* b, qint64 at, qint64 limit)
{
    const quint64 bytesPerSector = qFromLittleEndian<quint16>(b + 11);
    const quint64 sectorsPerCluster = b[13];
    const quint64 reserved = qFromLittleEndian<quint16>(b + 14);
    const quint64 fats = b[16];
    const quint64 rootEntries = qFromLittleEndian<quint16>(b + 17);
    const quint64 rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
    const quint16 smallTotal = qFromLittleEndian<quint16>(b + 19);
    const quint64 total = smallTotal != 0 ? smallTotal : qFromLittleEndian<quint32>(b + 32);
    const bool fat32 = qFromLittleEndian<quint16>(b + 22) == 0;
    const quint64 fatLength = fat32 ? qFromLittleEndian<quint32>(b + 36) : qFromLittleEndian<quint16>(b + 22);
    const quint64 dataStart = reserved + fats * fatLength + rootSectors;  // all below 2^40
    if (fatLength == 0 || total <= dataStart)
        return false;
    if (quint64(at) + (reserved + fats * fatLength) * bytesPerSector > quint64(limit))
        return false;
    const quint64 clusters = (total - dataStart) / sectorsPerCluster;
    const quint64 bits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
    return clusters + 2 <= fatLength * bytesPerSector * 8 / bits;
}

DiskImage problem(ImageFormat format, Why why)
{
    DiskImage d;
    d.format = format;
    d.problem = why;
    return d;
}

// `shown`: the file as the user knows it.
DiskImage unreadable(ImageFormat format, const QString& shown, int error)
{
    DiskImage d = problem(format, Why::ImageUnreadable);
    d.reason = systemReason(error);
    d.details = QStringList{shown, d.reason};
    return d;
}

DiskImage rawVolume(ImageFormat format, const QString& dataPath, const ImageFile& f, qint64 base, qint64 limit)
{
    DiskImage d;
    d.format = format;
    d.dataPath = dataPath;
    u8 boot[512];
    if (!findVolume(f, base, limit, d.offset, d.volumeLimit))
        d.problem = Why::ImageNoFat;
    else if (!f.read(d.offset, boot, sizeof boot) || !fatGeometryHolds(boot, d.offset, limit))
        d.problem = Why::FatDamaged;
    return d;
}

// A whole decimal number of 512-byte sectors as a byte count, or -1 for
// anything else, a count too big for 64 bits included.
qint64 sectorBytes(const QString& digits)
{
    if (digits.isEmpty() || std::any_of(digits.begin(), digits.end(), [](QChar c) { return c < u'0' || c > u'9'; }))
        return -1;
    bool ok = false;
    const qulonglong sectors = digits.toULongLong(&ok, 10);
    if (!ok || sectors > qulonglong(std::numeric_limits<qint64>::max() / 512))
        return -1;
    return qint64(sectors) * 512;
}

DiskImage badDescriptor(const QString& line)
{
    DiskImage d = problem(ImageFormat::Vmdk, Why::ImageBadDescriptor);
    d.details = QStringList{line.trimmed()};
    return d;
}

// A VMDK descriptor: the text file users pick. A disk of one FLAT extent is
// plain sectors in another file, whatever its createType says; that file must
// lie in the descriptor's folder, so a descriptor from elsewhere cannot point
// the writes at any other file of the user's.
DiskImage vmdkDescriptor(const QString& hostPath, const QByteArray& text)
{
    // ACCESS SECTORS TYPE ["FILE" [OFFSET]]
    static const QRegularExpression extentLine(QStringLiteral("^(RW|RDONLY|NOACCESS)\\b"));
    static const QRegularExpression extent(
        QStringLiteral("^(RW|RDONLY|NOACCESS)\\s+(\\S+)\\s+(\\S+)(?:\\s+\"([^\"]*)\"(?:\\s+(\\S+))?)?$"));
    static const QRegularExpression createType(QStringLiteral("^\\s*createType\\s*=\\s*\"([^\"]*)\""),
                                               QRegularExpression::MultilineOption);
    const QString type = createType.match(QString::fromUtf8(text)).captured(1);
    QList<QRegularExpressionMatch> extents;
    for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!extentLine.match(line).hasMatch())
            continue;
        const QRegularExpressionMatch m = extent.match(line);
        if (!m.hasMatch())
            return badDescriptor(line);
        extents.append(m);
    }
    // Anything but one flat extent is QEMU's to serve.
    if (extents.size() != 1 || extents[0].captured(3) != QLatin1String("FLAT"))
        return qemuVmdk(type);
    const QRegularExpressionMatch& e = extents[0];
    const qint64 length = sectorBytes(e.captured(2));
    const qint64 base = e.captured(5).isEmpty() ? 0 : sectorBytes(e.captured(5));
    const QString name = e.captured(4);
    if (length < 0 || base < 0 || name.isEmpty() || base > std::numeric_limits<qint64>::max() - length)
        return badDescriptor(e.captured(0));

    DiskImage outside = problem(ImageFormat::Vmdk, Why::ImageExtentOutside);
    outside.details = QStringList{name};
    if (QDir::isAbsolutePath(name) || name.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return outside;
    // Links count where they lead.
    const QString folder = QFileInfo(QFileInfo(hostPath).canonicalFilePath()).absolutePath();
    char real[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), real)) {
        const int error = errno;
        return unreadable(ImageFormat::Vmdk, name, error);
    }
    const QString flat = QFile::decodeName(real);
    if (folder.isEmpty() || !flat.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')))
        return outside;
    ImageFile f(flat);
    if (!f.open())
        return unreadable(ImageFormat::Vmdk, name, f.error());
    return rawVolume(ImageFormat::Vmdk, flat, f, base, qMin(f.size(), base + length));
}

// A fixed VDI keeps its blocks in order after the header; anything else
// (a dynamic image, or blocks moved about) is not plain sectors. Every bound
// is checked before anything is read or allocated.
DiskImage vdi(const QString& hostPath, const ImageFile& f, const u8* header)
{
    const quint32 type = qFromLittleEndian<quint32>(header + 0x4C);
    const qint64 blocksAt = qFromLittleEndian<quint32>(header + 0x154);
    const qint64 dataAt = qFromLittleEndian<quint32>(header + 0x158);
    const quint32 blockSize = qFromLittleEndian<quint32>(header + 0x178);
    const quint32 blocks = qFromLittleEndian<quint32>(header + 0x180);
    if (type != 2 || blockSize == 0 || blocks > (1u << 24) || blocksAt + qint64(blocks) * 4 > f.size())
        return qemuVdi(hostPath, header);
    QByteArray map(qsizetype(blocks) * 4, Qt::Uninitialized);
    if (!f.read(blocksAt, map.data(), size_t(map.size())))
        return qemuVdi(hostPath, header);
    const auto* m = reinterpret_cast<const u8*>(map.constData());
    for (quint32 i = 0; i < blocks; ++i)
        if (qFromLittleEndian<quint32>(m + 4 * i) != i)
            return qemuVdi(hostPath, header);
    const qint64 dataEnd = dataAt + qint64(blocks) * blockSize;  // below 2^57
    return rawVolume(ImageFormat::Vdi, hostPath, f, dataAt, qMin(f.size(), dataEnd));
}

}  // namespace

DiskImage probeDiskImage(const QString& hostPath)
{
    ImageFile f(hostPath);
    if (!f.open())
        return unreadable(ImageFormat::None, QFileInfo(hostPath).fileName(), f.error());
    u8 head[512] = {};
    const bool whole = f.read(0, head, sizeof head);
    const qint64 firstRead = whole ? 512 : f.size();
    if (!whole && !f.read(0, head, size_t(firstRead)))
        return problem(ImageFormat::None, Why::ImageNoFat);

    if (DiskImage served; qemuFormatAt(hostPath, head, firstRead, f.size(), served))
        return served;
    if (whole && qFromLittleEndian<quint32>(head + 0x40) == 0xBEDA107F)
        return vdi(hostPath, f, head);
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
        if (qFromBigEndian<quint32>(footer + 60) != 2)
            return problem(ImageFormat::Vhd, Why::ImageDynamicVhd);
        return rawVolume(ImageFormat::Vhd, hostPath, f, 0, f.size() - 512);
    }
    // An HDI image (Anex86's, which 86Box takes): a header of eight 32-bit
    // fields in front of plain sectors.
    const auto hdi = [&](int field) { return qFromLittleEndian<quint32>(head + 4 * field); };
    const quint32 hdiHeader = hdi(2), hdiData = hdi(3), hdiSector = hdi(4);
    if (whole && hdi(0) == 0 && hdiHeader >= 512 && hdiHeader <= (1u << 20) && hdiHeader % 512 == 0 && hdiSector == 512
        && hdiData > 0 && quint64(hdiData) == quint64(hdi(5)) * hdi(6) * hdi(7) * 512
        && f.size() >= qint64(hdiHeader) + hdiData)
        return rawVolume(ImageFormat::Raw, hostPath, f, hdiHeader, qint64(hdiHeader) + hdiData);

    DiskImage raw = rawVolume(ImageFormat::Raw, hostPath, f, 0, f.size());
    if (!raw.usable() && !(whole && head[510] == 0x55 && head[511] == 0xAA))
        raw.format = ImageFormat::None;  // not a disk at all, just a file
    return raw;
}

bool looksLikeDiskImage(const QString& hostPath)
{
    if (leasedByOthers(hostPath))
        return false;
    const FileBytes sector = readRegularRange(QFile::encodeName(hostPath).constData(), 0, 512);
    if (sector.failure == FileFailure::Open)
        return false;
    if (sector.ok() && quint8(sector.bytes[510]) == 0x55 && quint8(sector.bytes[511]) == 0xAA)
        return true;
    // The virtual disk formats have no boot signature up front.
    return probeDiskImage(hostPath).format != ImageFormat::None;
}
