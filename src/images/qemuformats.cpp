#include "images/qemuformats.h"

#include "images/imagerefs.h"
#include "base/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

namespace {

using u8 = unsigned char;

bool startsWith(const u8* head, qint64 length, const char* magic, size_t n)
{
    return length >= qint64(n) && std::memcmp(head, magic, n) == 0;
}

DiskImage served(ImageFormat format, Why why, const char* driver, bool readOnly = false)
{
    DiskImage d;
    d.format = format;
    d.problem = why;
    d.qemuDriver = QString::fromLatin1(driver);
    d.qemuReadOnly = readOnly;
    return d;
}

// n bytes at `at` of a regular file; empty on any failure.
QByteArray readAt(const QString& path, qint64 at, qint64 n)
{
    return readRegularRange(QFile::encodeName(path).constData(), at, n).bytes;
}

QString createTypeOf(const QByteArray& descriptor)
{
    static const QRegularExpression createType(QStringLiteral("^\\s*createType\\s*=\\s*\"([^\"]*)\""),
                                               QRegularExpression::MultilineOption);
    return createType.match(QString::fromLatin1(descriptor)).captured(1);
}

// A hosted sparse VMDK keeps its descriptor inside; a streamOptimized one is
// read-only in QEMU, though it opens writable and fails halfway through a write.
DiskImage sparseVmdk(const QString& hostPath, const u8* head, qint64 length)
{
    if (length < 44)
        return served(ImageFormat::Vmdk, Why::ImageSparseVmdk, "vmdk");
    const quint64 at = qFromLittleEndian<quint64>(head + 28), sectors = qFromLittleEndian<quint64>(head + 36);
    QString type;
    if (at > 0 && sectors > 0 && sectors <= 128 && at < (quint64(1) << 40))
        type = createTypeOf(readAt(hostPath, qint64(at) * 512, qint64(sectors) * 512));
    return qemuVmdk(type);
}

constexpr int UuidAt = 0x188, LinkUuidAt = 0x1A8, VdiHeaderBytes = 0x1C8;

bool isNull(const u8* uuid)
{
    for (int i = 0; i < 16; ++i)
        if (uuid[i])
            return false;
    return true;
}

bool isVdiSnapshot(const u8* header)
{
    return qFromLittleEndian<quint32>(header + 0x4C) == 4 || !isNull(header + LinkUuidAt);
}

// The VDI beside `near` (in its folder or one up, as VirtualBox keeps a
// machine's disk and its Snapshots folder) whose own UUID is `uuid`.
QString vdiWithUuid(const QString& near, const QByteArray& uuid)
{
    const QDir here = QFileInfo(near).absoluteDir();
    QDir up = here;
    const QList<QDir> places = up.cdUp() ? QList<QDir>{here, up} : QList<QDir>{here};
    int looked = 0;
    for (const QDir& dir : places) {
        const QStringList names = dir.entryList({QStringLiteral("*.vdi"), QStringLiteral("*.VDI")},
                                                QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : names) {
            if (++looked > 500)  // a folder of disks is small; a huge one is no VirtualBox folder
                return {};
            const QString path = dir.absoluteFilePath(name);
            const QByteArray header = readAt(path, 0, VdiHeaderBytes);
            if (header.size() == VdiHeaderBytes && qFromLittleEndian<quint32>(header.constData() + 0x40) == 0xBEDA107F
                && header.mid(UuidAt, 16) == uuid)
                return path;
        }
    }
    return {};
}

}  // namespace

bool qemuFormatAt(const QString& hostPath, const unsigned char* head, qint64 length, qint64 fileSize, DiskImage& image)
{
    if (startsWith(head, length, "QFI\xfb", 4)) {
        const quint32 version = length >= 8 ? qFromBigEndian<quint32>(head + 4) : 0;
        image = version == 1 ? served(ImageFormat::Qcow, Why::ImageQcow, "qcow")
                             : served(ImageFormat::Qcow2, Why::ImageQcow2, "qcow2");
        return true;
    }
    if (startsWith(head, length, "QED\0", 4)) {
        image = served(ImageFormat::Qed, Why::ImageQed, "qed");
        return true;
    }
    if (startsWith(head, length, "vhdxfile", 8)) {
        image = served(ImageFormat::Vhdx, Why::ImageVhdx, "vhdx");
        return true;
    }
    if (startsWith(head, length, "WithoutFreeSpace", 16) || startsWith(head, length, "WithouFreSpacExt", 16)) {
        image = served(ImageFormat::Parallels, Why::ImageParallels, "parallels");
        return true;
    }
    if (startsWith(head, length, "Bochs Virtual HD Image", 23)) {
        image = served(ImageFormat::Bochs, Why::ImageBochs, "bochs", true);
        return true;
    }
    if (startsWith(head, length, "KDMV", 4)) {
        image = sparseVmdk(hostPath, head, length);
        return true;
    }
    if (startsWith(head, length, "COWD", 4)) {
        image = served(ImageFormat::Vmdk, Why::ImageSparseVmdk, "vmdk");
        return true;
    }
    // A dynamic or differencing VHD keeps a copy of its footer in front.
    if (startsWith(head, length, "conectix", 8) && fileSize >= 1024) {
        // QEMU reads a differencing one as if it had no parent: blocks only
        // the parent holds would read as zeros, and a write would go by them.
        if (length >= 64 && qFromBigEndian<quint32>(head + 60) == 4) {
            image = DiskImage{};
            image.format = ImageFormat::Vhd;
            image.problem = Why::ImageDifferencingVhd;
            image.details = QStringList{readImageRefs(hostPath).parentNames.value(0)};
            return true;
        }
        image = served(ImageFormat::Vhd, Why::ImageDynamicVhd, "vpc");
        return true;
    }
    return false;
}

DiskImage qemuVdi(const QString& hostPath, const unsigned char* header)
{
    if (!isVdiSnapshot(header))
        return served(ImageFormat::Vdi, Why::ImageDynamicVdi, "vdi");
    DiskImage d;
    d.format = ImageFormat::Vdi;
    d.problem = Why::ImageVdiSnapshot;
    // Up the chain to the first image that is no snapshot itself: that one can be picked.
    QByteArray wanted(reinterpret_cast<const char*>(header + LinkUuidAt), 16);
    QString parent;
    for (int depth = 0; depth < 64 && !isNull(reinterpret_cast<const u8*>(wanted.constData())); ++depth) {
        const QString found = vdiWithUuid(parent.isEmpty() ? hostPath : parent, wanted);
        if (found.isEmpty() || found == parent)
            break;
        parent = found;
        const QByteArray h = readAt(parent, 0, VdiHeaderBytes);
        const auto* p = reinterpret_cast<const u8*>(h.constData());
        if (!isVdiSnapshot(p)) {
            d.details = QStringList{parent};
            return d;
        }
        wanted = h.mid(LinkUuidAt, 16);
    }
    return d;
}

DiskImage qemuVmdk(const QString& createType)
{
    return served(ImageFormat::Vmdk, Why::ImageSparseVmdk, "vmdk",
                  createType.compare(QLatin1String("streamOptimized"), Qt::CaseInsensitive) == 0);
}
