#include "images/imagerefs.h"

#include "base/regularfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

#include <unistd.h>

namespace {

using u8 = unsigned char;

// One regular file, read in small pieces.
class Reader {
public:
    explicit Reader(const QString& path)
        : file_(openRegularFile(QFile::encodeName(path).constData()))
    {
    }
    bool open() const { return file_.failure == FileFailure::None; }
    qint64 size() const { return file_.size; }

    // Exactly n bytes at `at`, or an empty array.
    QByteArray at(qint64 at, qint64 n) const
    {
        if (at < 0 || n <= 0 || at > file_.size || n > file_.size - at)
            return {};
        QByteArray bytes(qsizetype(n), Qt::Uninitialized);
        return ::pread(file_.fd.get(), bytes.data(), size_t(n), off_t(at)) == ssize_t(n) ? bytes : QByteArray();
    }

private:
    RegularFile file_;
};

const u8* bytes(const QByteArray& b) { return reinterpret_cast<const u8*>(b.constData()); }

// qcow2 and the first qcow, as QEMU's docs/interop/qcow2.txt lays the header
// out (the first qcow shares the backing fields at 8 and 16): big-endian;
// version 3 adds feature bits at 72 and the header's length at 100; header
// extensions (type, length, data padded to 8 bytes) follow the header within
// the first cluster: 0xe2792aca the backing file's format, 0x44415441 the
// external data file's name; incompatible feature bit 2 says one is used.
void qcow(const Reader& r, ImageRefs& refs)
{
    const QByteArray head = r.at(0, 104);
    const QByteArray shortHead = head.isEmpty() ? r.at(0, 72) : head;
    if (shortHead.isEmpty())
        return;
    const u8* h = bytes(shortHead);
    const quint32 version = qFromBigEndian<quint32>(h + 4);
    refs.format = version == 1 ? ImageFormat::Qcow : ImageFormat::Qcow2;
    const quint64 backingAt = qFromBigEndian<quint64>(h + 8);
    const quint32 backingSize = qFromBigEndian<quint32>(h + 16);
    if (backingAt != 0 && backingSize != 0) {
        const QByteArray name = backingSize <= 1023 ? r.at(qint64(qMin<quint64>(backingAt, quint64(1) << 62)), backingSize)
                                                    : QByteArray();
        refs.backing = QString::fromUtf8(name);  // none that can be read: QEMU refuses the header itself
    }
    // A header QEMU refuses on its own (a version or cluster size it does
    // not know, a header longer than its cluster) names nothing it would open.
    const quint32 clusterBits = qFromBigEndian<quint32>(h + 20);
    if ((version != 2 && version != 3) || clusterBits < 9 || clusterBits > 21 || (version == 3 && head.isEmpty()))
        return;
    quint32 headerLength = 72;
    if (version == 3) {
        refs.dataFileNeeded = qFromBigEndian<quint64>(h + 72) & 4;
        headerLength = qFromBigEndian<quint32>(h + 100);
    }
    const qint64 cluster = qMin<qint64>(qint64(1) << clusterBits, r.size());
    const QByteArray first = r.at(0, cluster);
    if (first.isEmpty() || headerLength < 72 || headerLength > quint32(first.size()))
        return;
    const u8* c = bytes(first);
    for (qint64 at = headerLength; at + 8 <= first.size();) {
        const quint32 type = qFromBigEndian<quint32>(c + at);
        const quint32 length = qFromBigEndian<quint32>(c + at + 4);
        if (type == 0)
            return;
        if (length > quint32(first.size()) || at + 8 + qint64(length) > first.size())
            return;
        const QString text = QString::fromUtf8(first.mid(at + 8, length));
        if (type == 0xe2792acaU)
            refs.backingFormat = text;
        else if (type == 0x44415441U)
            refs.dataFile = text;
        at += 8 + ((qint64(length) + 7) & ~qint64(7));
    }
}

// QED, after QEMU's docs/interop/qed_spec: little-endian; features at 16
// (bit 0 a backing file, bit 2 a raw one, not to be probed), the backing
// file's name at the offset and size in 56 and 60.
void qed(const Reader& r, ImageRefs& refs)
{
    refs.format = ImageFormat::Qed;
    const QByteArray head = r.at(0, 64);
    if (head.isEmpty())
        return;
    const u8* h = bytes(head);
    const quint64 features = qFromLittleEndian<quint64>(h + 16);
    if (!(features & 1))
        return;
    const quint32 at = qFromLittleEndian<quint32>(h + 56), size = qFromLittleEndian<quint32>(h + 60);
    const QByteArray name = size > 0 && size <= 4096 ? r.at(at, size) : QByteArray();
    refs.backing = QString::fromUtf8(name);
    if (features & 4)
        refs.backingFormat = QStringLiteral("raw");
}

// A VMDK descriptor, as VMware's Virtual Disk Format 1.1 writes it: lines
// `CID=hex`, `parentCID=hex`, `parentFileNameHint="name"` and the extents,
// `ACCESS SECTORS TYPE ["FILE" [OFFSET]]` (a ZERO extent names no file).
void descriptor(const QByteArray& text, bool listExtents, ImageRefs& refs)
{
    static const QRegularExpression extent(
        QStringLiteral("^(?:RW|RDONLY|NOACCESS)\\s+\\S+\\s+\\S+\\s+\"([^\"]*)\""));
    static const QRegularExpression value(QStringLiteral("^\\s*([A-Za-z]+)\\s*=\\s*\"?([^\"]*)\"?\\s*$"));
    for (const QString& raw : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (const QRegularExpressionMatch m = extent.match(line); m.hasMatch()) {
            if (listExtents)
                refs.extents.append(m.captured(1));
            continue;
        }
        const QRegularExpressionMatch m = value.match(line);
        if (!m.hasMatch())
            continue;
        const QString key = m.captured(1);
        if (key == QLatin1String("CID"))
            refs.cid = m.captured(2).trimmed().toLower();
        else if (key == QLatin1String("parentCID"))
            refs.parentCid = m.captured(2).trimmed().toLower();
        else if (key == QLatin1String("parentFileNameHint"))
            refs.backing = m.captured(2);
    }
}

// A hosted sparse extent (KDMV) carries its descriptor at the sector and for
// the sectors its header names (28 and 36, little-endian).
void sparseVmdk(const Reader& r, ImageRefs& refs)
{
    refs.format = ImageFormat::Vmdk;
    const QByteArray head = r.at(0, 44);
    if (head.isEmpty())
        return;
    const quint64 at = qFromLittleEndian<quint64>(bytes(head) + 28), sectors = qFromLittleEndian<quint64>(bytes(head) + 36);
    if (at == 0 || sectors == 0)
        return;
    const QByteArray text = sectors <= 128 && at < (quint64(1) << 40) ? r.at(qint64(at) * 512, qint64(sectors) * 512)
                                                                       : QByteArray();
    descriptor(text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0')), false, refs);
}

QString utf16(const QByteArray& b, bool bigEndian)
{
    QString s;
    for (qsizetype i = 0; i + 1 < b.size(); i += 2) {
        const char16_t c = bigEndian ? char16_t(quint8(b[i]) << 8 | quint8(b[i + 1]))
                                     : char16_t(quint8(b[i + 1]) << 8 | quint8(b[i]));
        if (c == 0)
            break;
        s.append(QChar(c));
    }
    return s;
}

// VHD, after Microsoft's published Virtual Hard Disk image format: a
// big-endian footer (disk type at 60: 2 fixed, 3 dynamic, 4 differencing;
// unique id at 68), for a dynamic or differencing disk a copy of it in front
// and a 1 KiB header at the footer's data offset (16): the parent's unique id
// at 40, its name in UTF-16BE at 64, and eight parent locators from 576, each
// 24 bytes (platform code, space, data length, reserved, data offset); W2ru
// and W2ku hold a relative and an absolute Windows path in UTF-16LE.
void vhd(const Reader& r, ImageRefs& refs, const QByteArray& footer)
{
    refs.format = ImageFormat::Vhd;
    const u8* f = bytes(footer);
    refs.uuid = footer.mid(68, 16);
    if (qFromBigEndian<quint32>(f + 60) != 4)
        return;
    refs.differencing = true;
    const quint64 at = qFromBigEndian<quint64>(f + 16);
    const QByteArray header = at < (quint64(1) << 62) ? r.at(qint64(at), 1024) : QByteArray();
    if (header.isEmpty() || !header.startsWith("cxsparse"))
        return;
    const u8* h = bytes(header);
    refs.parentUuid = header.mid(40, 16);
    const QString unicodeName = utf16(header.mid(64, 512), true);  // the parent's file name
    for (int i = 0; i < 8; ++i) {
        const u8* e = h + 576 + 24 * i;
        const quint32 code = qFromBigEndian<quint32>(e);
        const quint32 length = qFromBigEndian<quint32>(e + 8);
        const quint64 dataAt = qFromBigEndian<quint64>(e + 16);
        if ((code != 0x57327275U && code != 0x57326B75U) || length == 0 || length > 4096 || dataAt >= (quint64(1) << 62))
            continue;
        const QString name = utf16(r.at(qint64(dataAt), length), false);
        if (!name.isEmpty())
            refs.parentNames.append(name);
    }
    if (!unicodeName.isEmpty())
        refs.parentNames.prepend(unicodeName);
}

// VirtualBox's VDI header (its src/VBox/Storage/VDICore.h): signature
// 0xBEDA107F at 0x40, image type at 0x4C (4 differencing), the image's own
// UUID at 0x188 and its parent's (linkage) at 0x1A8, little-endian.
void vdi(const QByteArray& header, ImageRefs& refs)
{
    refs.format = ImageFormat::Vdi;
    refs.uuid = header.mid(0x188, 16);
    const QByteArray link = header.mid(0x1A8, 16);
    refs.differencing = qFromLittleEndian<quint32>(bytes(header) + 0x4C) == 4 || link != QByteArray(16, '\0');
    if (refs.differencing)
        refs.parentUuid = link;
}

}  // namespace

bool qemuProtocolName(const QString& name)
{
    if (name.startsWith(QLatin1String("json:")))
        return true;
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    return colon >= 0 && (slash < 0 || colon < slash);
}

ImageRefs readImageRefs(const QString& path)
{
    ImageRefs refs;
    const Reader r(path);
    if (!r.open())
        return refs;
    const QByteArray head = r.at(0, qMin<qint64>(512, r.size()));
    const auto starts = [&](const char* magic, qsizetype n) { return head.size() >= n && std::memcmp(head.constData(), magic, size_t(n)) == 0; };
    if (starts("QFI\xfb", 4)) {
        qcow(r, refs);
    } else if (starts("QED\0", 4)) {
        qed(r, refs);
    } else if (starts("KDMV", 4)) {
        sparseVmdk(r, refs);
    } else if (starts("# Disk DescriptorFile", 21)) {
        refs.format = ImageFormat::Vmdk;
        // QEMU reads a bigger one too; one whose extents we did not read is not handed to it.
        const QByteArray text = r.size() <= 64 * 1024 ? r.at(0, r.size()) : QByteArray();
        if (text.isEmpty())
            refs.damaged = true;
        descriptor(text, true, refs);
    } else if (head.size() >= 0x1C8 && qFromLittleEndian<quint32>(bytes(head) + 0x40) == 0xBEDA107FU) {
        vdi(head, refs);
    } else if (starts("conectix", 8) && r.size() >= 1024) {
        vhd(r, refs, head);
    } else if (r.size() >= 1024) {
        const QByteArray footer = r.at(r.size() - 512, 512);
        if (footer.startsWith("conectix"))
            vhd(r, refs, footer);
    }
    return refs;
}
