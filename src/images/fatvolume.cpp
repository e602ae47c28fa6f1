#include "images/fatvolume.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace {

using u8 = unsigned char;

constexpr int Sector = 512;
constexpr int Slot = 32;
constexpr u8 ReadOnly = 0x01, Label = 0x08, Directory = 0x10, Archive = 0x20, LongPart = 0x0F;
constexpr u8 Deleted = 0xE5;
// Byte 12 of an 8.3 entry: Windows NT and mtools show that part of it lower-case.
constexpr u8 LowerBase = 0x08, LowerExtension = 0x10;

Err damaged(const QString& what) { return Err::because(errnum::PathFileAccess, Why::FatDamaged, {}, what); }

// Something a disk check passes and DOS reads, which the writer still leaves alone.
Err unwritable(const char* finding, qint64 number, const QString& what)
{
    return Err::because(errnum::PathFileAccess, Why::FatUnwritable, {QLatin1String(finding), QString::number(number)},
                        what);
}

Err systemError(int error)
{
    return Err::of(error == ENOSPC ? errnum::DiskFull : errnum::PathFileAccess, systemReason(error));
}

u8 shortSum(const char* name)
{
    u8 sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = u8(((sum & 1) << 7) + (sum >> 1) + u8(name[i]));
    return sum;
}

// A folder of a thousand files decodes a thousand of these: one allocation each.
QString shortNameOf(const char* slot, int codePage)
{
    char16_t wide[11];
    for (int i = 0; i < 11; ++i) {
        const u8 b = i == 0 && u8(slot[0]) == 0x05 ? Deleted : u8(slot[i]);
        wide[i] = b < 0x80 ? char16_t(b) : oem::decode(QByteArray(1, char(b)), codePage).at(0).unicode();
    }
    const QStringView all(wide, 11);
    const QStringView b = all.left(8).trimmed(), e = all.mid(8).trimmed();
    QString name;
    name.reserve(12);
    name.append(b);
    if (!e.isEmpty())
        name.append(QLatin1Char('.')).append(e);
    return name;
}

// Sorts like dosLess. A folder whose names are all ASCII (nearly every one)
// is sorted by a lower-cased copy of each with memcmp, which gives exactly
// dosLess's order without case-folding at every comparison.
void sortNames(QStringList& names)
{
    std::string arena;
    std::vector<std::pair<quint32, quint32>> recs;  // offset in arena, length
    recs.reserve(size_t(names.size()));
    for (const QString& n : std::as_const(names)) {
        const quint32 at = quint32(arena.size());
        for (const QChar c : n) {
            if (c.unicode() >= 0x80) {
                std::sort(names.begin(), names.end(), dosLess);
                return;
            }
            arena.push_back(char(c.unicode()));
        }
        for (qsizetype i = 0; i < n.size(); ++i) {
            const char c = arena[at + i];
            arena.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        }
        recs.push_back({at, quint32(n.size())});
    }
    const auto bytes = [&](quint32 a, quint32 la, quint32 b, quint32 lb) {
        const int c = std::memcmp(arena.data() + a, arena.data() + b, std::min(la, lb));
        return c != 0 ? c : la < lb ? -1 : la > lb ? 1 : 0;
    };
    std::vector<int> order(recs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int x, int y) {
        const auto [a, la] = recs[size_t(x)];
        const auto [b, lb] = recs[size_t(y)];
        const int folded = bytes(a + la, la, b + lb, lb);
        return folded != 0 ? folded < 0 : bytes(a, la, b, lb) < 0;
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const int i : order)
        sorted.append(names[i]);
    names = sorted;
}

// "LOGO.SYS" as the 11 bytes of an entry, or empty if it is no 8.3 name.
QByteArray shortForm(const QString& name)
{
    static const QRegularExpression shortName(
        QStringLiteral("^([A-Z0-9!#$%&'()\\-@^_`{}~]{1,8})(?:\\.([A-Z0-9!#$%&'()\\-@^_`{}~]{1,3}))?$"));
    const QRegularExpressionMatch m = shortName.match(name.toUpper());
    if (!m.hasMatch())
        return {};
    return m.captured(1).toLatin1().leftJustified(8, ' ') + m.captured(2).toLatin1().leftJustified(3, ' ');
}

void stamp(char* slot)
{
    const FatVolume::Stamp now = FatVolume::stampOf(QDateTime::currentDateTime());
    qToLittleEndian<quint16>(now.time, slot + 22);
    qToLittleEndian<quint16>(now.date, slot + 24);
}

// A folder, whatever its other attributes, or a read-only file is not
// written over, as DOS would refuse it too.
Err refuseTarget(quint8 attributes)
{
    if (attributes & Directory)
        return Err::of(errnum::PathFileAccess, QStringLiteral("Is a directory"));
    if (attributes & ReadOnly)
        return Err::of(errnum::PathFileAccess, QStringLiteral("Read-only file"));
    return Err::ok();
}

// Runs of consecutive clusters, as (first index, length) into `clusters`.
QList<QPair<int, int>> runs(const QList<quint32>& clusters)
{
    QList<QPair<int, int>> out;
    for (int i = 0; i < clusters.size(); ++i) {
        if (!out.isEmpty() && clusters[i] == clusters[i - 1] + 1)
            ++out.last().second;
        else
            out.append({i, 1});
    }
    return out;
}

}  // namespace

FatVolume::FatVolume(int fd, qint64 offset, qint64 limit, HostIo& io)
    : fd_(fd)
    , io_(io)
    , offset_(offset)
    , limit_(limit)
{
}

bool FatVolume::isLeftoverName(const QString& name)
{
    static const QRegularExpression temp(QStringLiteral("^MORV[0-9A-F]{4}\\.TMP$"));
    return temp.match(name).hasMatch();
}

FatVolume::Stamp FatVolume::stampOf(const QDateTime& when)
{
    // The year has seven bits from 1980 and the seconds count in twos.
    QDate d = when.date();
    QTime h = when.time();
    if (d.year() < 1980) {
        d = QDate(1980, 1, 1);
        h = QTime(0, 0);
    } else if (d.year() > 2107) {
        d = QDate(2107, 12, 31);
        h = QTime(23, 59, 58);
    }
    return {quint16(h.hour() << 11 | h.minute() << 5 | h.second() / 2),
            quint16((d.year() - 1980) << 9 | d.month() << 5 | d.day())};
}

// --- Reading the volume ----------------------------------------------------

Err FatVolume::readAt(qint64 at, void* into, qint64 n) const
{
    if (at < offset_ || n < 0 || at + n > end_)
        return damaged(QStringLiteral("a read outside the volume"));
    // A FUSE view of an image may answer in pieces or be interrupted.
    char* to = static_cast<char*>(into);
    while (n > 0) {
        const ssize_t got = io_.pread(fd_, to, size_t(n), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return systemError(errno);
        if (got == 0)
            return damaged(QStringLiteral("the image ends early"));
        to += got;
        at += got;
        n -= got;
    }
    return Err::ok();
}

Err FatVolume::load(bool wholeTree)
{
    folders_.clear();
    struct stat st;
    if (io_.fstat(fd_, &st) != 0)
        return systemError(errno);
    // A device's size is the disk's, which stat does not give.
    qint64 size = st.st_size;
    if (quint64 deviceBytes = 0; S_ISBLK(st.st_mode))
        size = ::ioctl(fd_, BLKGETSIZE64, &deviceBytes) == 0 ? qint64(deviceBytes) : 0;
    limit_ = qMin(limit_, size);  // a truncated image is never extended
    end_ = offset_ + Sector;
    if (offset_ < 0 || end_ > limit_)
        return damaged(QStringLiteral("no boot sector within the image"));
    QByteArray boot(Sector, '\0');
    if (Err err = readAt(offset_, boot.data(), Sector); err.failed())
        return err;
    const char* b = boot.constData();
    const quint32 sectorsPerCluster = u8(b[13]), reserved = qFromLittleEndian<quint16>(b + 14),
                  rootEntries = qFromLittleEndian<quint16>(b + 17);
    fats_ = u8(b[16]);
    const u8 media = u8(b[21]);
    const quint16 smallTotal = qFromLittleEndian<quint16>(b + 19), smallFat = qFromLittleEndian<quint16>(b + 22);
    const qint64 total = smallTotal ? smallTotal : qFromLittleEndian<quint32>(b + 32);
    const qint64 fatSectors = smallFat ? smallFat : qFromLittleEndian<quint32>(b + 36);
    // Windows 95 knows 512-byte sectors only, and so does the writer; larger
    // ones are read, as DOS tools elsewhere read them.
    const qint64 sector = qFromLittleEndian<quint16>(b + 11);
    if (sector < Sector || sector > 4096 || (sector & (sector - 1)))
        return damaged(QStringLiteral("sectors of %1 bytes").arg(sector));
    if (wholeTree && sector != Sector)
        return Err::because(errnum::PathFileAccess, Why::SectorSize, {QString::number(sector)},
                            QStringLiteral("sectors of %1 bytes").arg(sector));
    if (fats_ < 1 || fats_ > 2)
        return damaged(QStringLiteral("%1 FATs").arg(fats_));
    if (sectorsPerCluster == 0 || sectorsPerCluster > 128 || (sectorsPerCluster & (sectorsPerCluster - 1))
        || reserved == 0 || fatSectors == 0 || total == 0 || !(media == 0xF0 || media >= 0xF8))
        return damaged(QStringLiteral("an unsound boot sector"));

    const qint64 rootSectors = (qint64(rootEntries) * Slot + sector - 1) / sector;
    const qint64 firstData = reserved + fats_ * fatSectors + rootSectors;
    if (firstData >= total)
        return damaged(QStringLiteral("no data area"));
    clusterBytes_ = sectorsPerCluster * sector;
    clusters_ = quint32(qMin<qint64>((total - firstData) / sectorsPerCluster, 0x0FFFFFF0));
    bits_ = smallFat == 0 ? 32 : clusters_ < 4085 ? 12 : 16;
    if (bits_ == 16 && clusters_ >= 65525)
        return damaged(QStringLiteral("too many clusters for FAT16"));
    if ((bits_ == 32) != (rootEntries == 0) || clusters_ == 0)
        return damaged(QStringLiteral("an unsound root folder"));
    if (fatSectors * sector * 8 / bits_ < qint64(clusters_) + 2)
        return damaged(QStringLiteral("a FAT too small for its clusters"));
    end_ = offset_ + total * sector;
    // An image cut short past its last cluster is read as DOS reads it, as
    // far as it goes; a read of what is missing fails then. The writer wants it whole.
    if (end_ > limit_) {
        if (wholeTree)
            return unwritable(fatfinding::PastEnd, end_ - limit_,
                              QStringLiteral("the volume reaches past its partition, its container or the file"));
        end_ = limit_;
    }

    fatAt_ = offset_ + qint64(reserved) * sector;
    fatBytes_ = fatSectors * sector;
    rootAt_ = fatAt_ + fats_ * fatBytes_;
    rootSlots_ = rootEntries;
    dataAt_ = offset_ + firstData * sector;
    int active = 0;  // the FAT that rules
    if (bits_ == 32) {
        // With mirroring off, one FAT named in the boot sector is the file
        // system's; the writer keeps every copy alike, so it refuses that.
        if (u8(b[40]) & 0x80) {
            active = u8(b[40]) & 0x0F;
            if (wholeTree || active >= fats_)
                return damaged(QStringLiteral("FAT mirroring is off"));
        }
        rootCluster_ = qFromLittleEndian<quint32>(b + 44);
        const quint32 info = qFromLittleEndian<quint16>(b + 48);
        if (info >= 1 && info < reserved) {
            QByteArray s(Sector, '\0');
            if (Err err = readAt(offset_ + qint64(info) * sector, s.data(), Sector); err.failed())
                return err;
            if (qFromLittleEndian<quint32>(s.constData()) == 0x41615252
                && qFromLittleEndian<quint32>(s.constData() + 484) == 0x61417272) {
                infoAt_ = offset_ + qint64(info) * sector + 488;
                infoUnknown_ = qFromLittleEndian<quint32>(s.constData() + 488) == 0xFFFFFFFF;
            }
        }
    }

    // The first FAT rules. Reading needs it only, whatever its first entry
    // says, as a disk check and DOS take it; the writer wants every copy to
    // carry the media byte there.
    const qint64 used = ((qint64(clusters_) + 2) * bits_ + 7) / 8;
    const quint32 first = bits_ == 12 ? 0xF00u | media : bits_ == 16 ? 0xFF00u | media : 0x0FFFFF00u | media;
    for (int k = 0; k < fats_; ++k) {
        if (!wholeTree && k != active)
            continue;
        QByteArray copy(used, '\0');
        if (Err err = readAt(fatAt_ + k * fatBytes_, copy.data(), used); err.failed())
            return err;
        if (k == active)
            fat_ = copy;
        else if (copy != fat_)
            staleCopies_.append(k);
        if (wholeTree && entryIn(copy, 0) != first)
            return unwritable(fatfinding::MediaByte, k + 1,
                              QStringLiteral("FAT[0] of copy %1 does not match the media byte").arg(k + 1));
    }
    if (!wholeTree)
        return Err::ok();
    freeClusters_ = 0;
    for (quint32 c = 2; c <= clusters_ + 1; ++c)
        freeClusters_ += entry(c) == 0;
    return checkTree();
}

Result<QList<quint32>> FatVolume::rootChain() const
{
    if (bits_ != 32)
        return {{}, Err::ok()};
    return chain(rootCluster_);
}

// Every chain of the tree, folders first: none may run through a free
// cluster or share a cluster with another, anywhere on the volume, as a
// write into a shared cluster would change two files.
Err FatVolume::checkTree() const
{
    QList<bool> owned(qsizetype(clusters_) + 2, false);
    const auto own = [&](const QList<quint32>& clusters, const QString& name) {
        for (const quint32 c : clusters) {
            if (owned[c])
                return damaged(QStringLiteral("%1 shares its clusters").arg(name));
            owned[c] = true;
        }
        return Err::ok();
    };
    const Result<QList<quint32>> root = rootChain();
    if (!root.ok())
        return root.err;
    if (Err err = own(root.value, QStringLiteral("the root folder")); err.failed())
        return err;
    QList<QList<quint32>> folders{root.value};
    while (!folders.isEmpty()) {
        const Result<Folder> folder = readFolder(folders.takeLast());
        if (!folder.ok())
            return folder.err;
        for (const Entry& e : folder.value.entries) {
            if (e.cluster == 0)
                continue;
            const Result<QList<quint32>> c = chain(e.cluster);
            if (!c.ok())
                return c.err;
            if (Err err = own(c.value, e.shortName); err.failed())
                return err;
            if (e.attributes & Directory)
                folders.append(c.value);
        }
    }
    return Err::ok();
}

Result<QByteArray> FatVolume::read(const QStringList& names, qint64 maxBytes, QByteArray spare) const
{
    const Result<Folder> folder = parentOf(names);
    if (!folder.ok())
        return {{}, folder.err};
    const Entry* e = find(folder.value, names.last());
    if (!e)
        return {{}, Err::of(errnum::FileNotFound, QStringLiteral("File not found"))};
    if (e->attributes & Directory)
        return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Is a directory"))};
    if (qint64(e->size) > maxBytes)
        return {{}, Err::of(errnum::PathFileAccess, systemReason(EFBIG))};
    const Result<QList<quint32>> c = fileChain(*e);
    if (!c.ok())
        return {{}, c.err};
    // Every byte of it is read over before it is handed on.
    const qsizetype length = qsizetype(c.value.size()) * clusterBytes_;
    QByteArray bytes = spare.isDetached() && spare.capacity() >= length ? std::move(spare) : QByteArray();
    bytes.resize(length);
    for (const auto& [from, n] : runs(c.value))
        if (Err err = readAt(clusterAt(c.value[from]), bytes.data() + qint64(from) * clusterBytes_,
                             qint64(n) * clusterBytes_);
            err.failed())
            return {{}, err};
    bytes.truncate(e->size);
    return {bytes, Err::ok()};
}

quint32 FatVolume::entryIn(const QByteArray& fat, quint32 cluster) const
{
    const char* f = fat.constData();
    switch (bits_) {
    case 12: {
        const quint32 v = qFromLittleEndian<quint16>(f + cluster + cluster / 2);
        return cluster & 1 ? v >> 4 : v & 0xFFF;
    }
    case 16:
        return qFromLittleEndian<quint16>(f + 2 * cluster);
    default:
        return qFromLittleEndian<quint32>(f + 4 * cluster) & 0x0FFFFFFF;
    }
}

void FatVolume::setEntry(quint32 cluster, quint32 value)
{
    folders_.clear();  // a folder's chain may change with it
    freeClusters_ += (value == 0) - (entry(cluster) == 0);
    char* f = fat_.data();
    qint64 at = 0, n = 2;
    switch (bits_) {
    case 12: {
        at = cluster + cluster / 2;
        const quint32 v = qFromLittleEndian<quint16>(f + at);
        qToLittleEndian<quint16>(cluster & 1 ? (v & 0x000F) | value << 4 : (v & 0xF000) | value, f + at);
        break;
    }
    case 16:
        at = 2 * cluster;
        qToLittleEndian<quint16>(value, f + at);
        break;
    default:
        at = 4 * cluster;
        n = 4;
        qToLittleEndian<quint32>((qFromLittleEndian<quint32>(f + at) & 0xF0000000) | value, f + at);
    }
    dirtyFrom_ = dirtyFrom_ < 0 ? at : qMin(dirtyFrom_, at);
    dirtyTo_ = qMax(dirtyTo_, at + n);
}

quint32 FatVolume::endMark() const { return bits_ == 12 ? 0xFFF : bits_ == 16 ? 0xFFFF : 0x0FFFFFFF; }
bool FatVolume::isEnd(quint32 value) const { return value >= endMark() - 7; }
qint64 FatVolume::clusterAt(quint32 cluster) const { return dataAt_ + qint64(cluster - 2) * clusterBytes_; }

qint64 FatVolume::slotAt(const Folder& folder, int slot) const
{
    if (folder.chain.isEmpty())
        return rootAt_ + qint64(slot) * Slot;
    const int perCluster = int(clusterBytes_ / Slot);
    return clusterAt(folder.chain[slot / perCluster]) + qint64(slot % perCluster) * Slot;
}

Result<QList<quint32>> FatVolume::chain(quint32 first, qsizetype expected) const
{
    QList<quint32> out;
    out.reserve(qMin<qsizetype>(expected, clusters_));
    for (quint32 c = first;;) {
        if (c < 2 || c > clusters_ + 1)
            return {out, damaged(QStringLiteral("cluster %1 out of range").arg(c))};
        if (quint32(out.size()) >= clusters_)
            return {out, damaged(QStringLiteral("a loop in a chain"))};
        out.append(c);
        const quint32 next = entry(c);
        if (isEnd(next))
            return {out, Err::ok()};
        if (next == 0)
            return {out, damaged(QStringLiteral("a free cluster in a chain"))};
        c = next;  // a bad-cluster mark is out of range
    }
}

// A file's chain, as long as its size says.
Result<QList<quint32>> FatVolume::fileChain(const Entry& e) const
{
    if (e.cluster == 0)
        return {{}, e.size == 0 ? Err::ok() : damaged(QStringLiteral("a file with a size but no clusters"))};
    const qint64 clusters = (qint64(e.size) + clusterBytes_ - 1) / clusterBytes_;
    Result<QList<quint32>> c = chain(e.cluster, qsizetype(clusters));
    if (c.ok() && qint64(c.value.size()) != clusters)
        c.err = damaged(QStringLiteral("%1: a size that does not match its chain").arg(e.shortName));
    return c;
}

Result<FatVolume::Folder> FatVolume::readFolder(const QList<quint32>& clusters) const
{
    Folder f;
    f.chain = clusters;
    if (clusters.isEmpty()) {
        f.bytes.resize(qsizetype(rootSlots_) * Slot);
        if (Err err = readAt(rootAt_, f.bytes.data(), f.bytes.size()); err.failed())
            return {{}, err};
    } else {
        f.bytes.resize(qsizetype(clusters.size()) * clusterBytes_);
        for (const auto& [from, n] : runs(clusters))
            if (Err err = readAt(clusterAt(clusters[from]), f.bytes.data() + qint64(from) * clusterBytes_,
                                 qint64(n) * clusterBytes_);
                err.failed())
                return {{}, err};
    }

    // Long-name parts come before their 8.3 entry, the last part first.
    f.entries.reserve(f.bytes.size() / Slot);
    QList<int> parts, allParts;
    QString longName;
    int expect = 0;
    u8 sum = 0;
    const int slotCount = int(f.bytes.size() / Slot);
    for (int i = 0; i < slotCount; ++i) {
        const char* s = f.bytes.constData() + qint64(i) * Slot;
        if (s[0] == 0)
            break;
        if (u8(s[0]) == Deleted) {
            parts.clear();
            continue;
        }
        if ((u8(s[11]) & 0x3F) == LongPart) {
            allParts.append(i);
            const int order = u8(s[0]) & 0x1F;
            if (u8(s[0]) & 0x40) {
                parts = {i};
                longName.clear();
                sum = u8(s[13]);
            } else if (parts.isEmpty() || order != expect || u8(s[13]) != sum) {
                parts.clear();
                continue;
            } else {
                parts.append(i);
            }
            expect = order - 1;
            QString piece;
            for (const int at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
                const char16_t c = qFromLittleEndian<quint16>(s + at);
                if (c == 0)
                    break;
                piece += QChar(c);
            }
            longName.prepend(piece);
            continue;
        }
        if (u8(s[11]) & Label) {
            parts.clear();
            continue;
        }
        Entry e;
        e.slot = i;
        e.shortName = shortNameOf(s, codePage_);
        e.attributes = u8(s[11]);
        const quint32 high = bits_ == 32 ? qFromLittleEndian<quint16>(s + 20) : 0;
        e.cluster = qFromLittleEndian<quint16>(s + 26) | high << 16;
        e.size = qFromLittleEndian<quint32>(s + 28);
        e.lowerCase = u8(s[12]) & (LowerBase | LowerExtension);
        if (!parts.isEmpty() && expect == 0 && shortSum(s) == sum) {
            e.longName = longName;
            e.longSlots = parts;
        }
        parts.clear();
        if (e.shortName != QLatin1String(".") && e.shortName != QLatin1String(".."))
            f.entries.append(std::move(e));
    }
    f.orphans = QSet<int>(allParts.begin(), allParts.end());
    for (const Entry& e : std::as_const(f.entries))
        for (const int part : e.longSlots)
            f.orphans.remove(part);
    return {f, Err::ok()};
}

Result<FatVolume::Folder> FatVolume::parentOf(const QStringList& names) const
{
    if (names.isEmpty())
        return {{}, Err::of(errnum::PathFileAccess, QStringLiteral("Is a directory"))};
    return walk(names.mid(0, names.size() - 1));
}

const FatVolume::Entry* FatVolume::find(const Folder& folder, const QString& name)
{
    for (const Entry& e : folder.entries)
        if ((!e.longName.isEmpty() && QString::compare(e.longName, name, Qt::CaseInsensitive) == 0)
            || QString::compare(e.shortName, name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

Result<FatVolume::Folder> FatVolume::folderAt(const QList<quint32>& clusters) const
{
    const quint32 key = clusters.isEmpty() ? 0 : clusters.first();
    const auto kept = folders_.constFind(key);
    if (kept != folders_.cend())
        return {*kept, Err::ok()};
    Result<Folder> folder = readFolder(clusters);
    if (folder.ok())
        folders_.insert(key, folder.value);
    return folder;
}

Result<FatVolume::Folder> FatVolume::walk(const QStringList& dir) const
{
    Result<QList<quint32>> clusters = rootChain();
    if (!clusters.ok())
        return {{}, clusters.err};
    Result<Folder> folder = folderAt(clusters.value);
    for (const QString& name : dir) {
        if (!folder.ok())
            return folder;
        const Entry* e = find(folder.value, name);
        if (!e || !(e->attributes & Directory))
            return {{}, Err::of(errnum::PathNotFound, QStringLiteral("Path not found"))};
        clusters = chain(e->cluster);
        if (!clusters.ok())
            return {{}, clusters.err};
        folder = folderAt(clusters.value);
    }
    return folder;
}

Result<DosListing> FatVolume::list(const QStringList& dir) const
{
    const Result<Folder> folder = walk(dir);
    if (!folder.ok())
        return {{}, folder.err};
    DosListing out;
    out.files.reserve(folder.value.entries.size());
    for (const Entry& e : folder.value.entries) {
        QString name = e.longName;
        if (name.isEmpty()) {
            const qsizetype dot = e.shortName.indexOf(QLatin1Char('.'));
            QString base = e.shortName.left(dot), ext = dot < 0 ? QString() : e.shortName.mid(dot + 1);
            if (e.lowerCase & LowerBase)
                base = base.toLower();
            if (e.lowerCase & LowerExtension)
                ext = ext.toLower();
            name = ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
        }
        if (name.isEmpty())
            continue;
        (e.attributes & Directory ? out.folders : out.files).append(name);
    }
    sortNames(out.folders);
    sortNames(out.files);
    return {out, Err::ok()};
}

bool FatVolume::sharesChain(const Folder& folder, const Entry& e, const QList<quint32>& clusters) const
{
    const QSet<quint32> mine(clusters.begin(), clusters.end());
    for (const quint32 c : folder.chain)
        if (mine.contains(c))
            return true;
    for (const Entry& other : folder.entries) {
        if (other.slot == e.slot || other.cluster == 0)
            continue;
        // A damaged chain of another file still counts as far as it goes.
        for (const quint32 c : chain(other.cluster).value)
            if (mine.contains(c))
                return true;
    }
    return false;
}

// --- Writing ---------------------------------------------------------------

Err FatVolume::writeAt(qint64 at, const char* from, qint64 n)
{
    folders_.clear();  // what was read may no longer be what is there
    if (at < offset_ || n < 0 || at + n > end_)
        return damaged(QStringLiteral("a write outside the volume"));
    // A short write (a FUSE view may make one) or an interrupted one goes on
    // from where it stopped; only one that puts nothing is a full disk.
    while (n > 0) {
        const ssize_t done = io_.pwrite(fd_, from, size_t(n), off_t(at));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return systemError(errno);
        if (done == 0)
            return systemError(ENOSPC);
        from += done;
        at += done;
        n -= done;
    }
    return Err::ok();
}

Err FatVolume::sync()
{
    for (;;) {
        if (io_.fsync(fd_) == 0)
            return Err::ok();
        if (errno != EINTR)
            return systemError(errno);
    }
}

// The changed part of the first FAT, into every copy, one call per copy, and
// FAT32's free count with it. A power cut may land any of its sectors without
// the others: what keeps that sound is which entries change together (see
// writeNewChain, link, freeChain); a count that lands without its FAT, or the
// FAT without it, is off by what that step changed, which a disk check
// mends as it reclaims the lost clusters, and no worse than the "unknown" a
// count may always say.
Err FatVolume::flushFat()
{
    if (dirtyFrom_ < 0)
        return Err::ok();
    for (int k = 0; k < fats_; ++k)
        if (Err err = writeAt(fatAt_ + k * fatBytes_ + dirtyFrom_, fat_.constData() + dirtyFrom_,
                              dirtyTo_ - dirtyFrom_);
            err.failed())
            return err;
    dirtyFrom_ = dirtyTo_ = -1;
    if (infoAt_ >= 0 && !infoUnknown_) {
        char count[4];
        qToLittleEndian<quint32>(freeClusters_, count);
        if (Err err = writeAt(infoAt_, count, 4); err.failed())
            return err;
    }
    return Err::ok();
}

// Before anything else: copies that differ take the first one.
Err FatVolume::beforeFirstChange()
{
    for (const int k : std::as_const(staleCopies_))
        if (Err err = writeAt(fatAt_ + k * fatBytes_, fat_.constData(), fat_.size()); err.failed())
            return err;
    staleCopies_.clear();
    return Err::ok();
}

// A FAT12 entry whose byte pair lies across two sectors: a power cut may land
// either half of a change to it alone.
bool FatVolume::straddles(quint32 cluster) const
{
    return bits_ == 12 && (cluster + cluster / 2) % Sector == Sector - 1;
}

quint32 FatVolume::halfway(quint32 cluster, quint32 from, quint32 to, int landed) const
{
    // An even cluster's low byte lies in the first sector, an odd one's low nibble.
    const quint32 first = cluster & 1 ? 0x00F : 0x0FF, second = 0xFFF & ~first;
    return landed == 0 ? (to & first) | (from & second) : (from & first) | (to & second);
}

// What an entry of a chain nothing points at may read without fsck.fat
// calling it more than a lost cluster.
bool FatVolume::harmlessUnlinked(quint32 value) const
{
    return value == 0 || isEnd(value) || (value >= 2 && value <= clusters_ + 1);
}

// Where an entry of a chain nothing points at goes first on its way from
// `from` to `to`, so that a power cut landing one sector of the change alone
// leaves no worse than a lost cluster: `to` itself where either half alone is
// harmless, else its harmless half (one of the two always is, for a free
// entry, an end of chain or a cluster in range at either end).
quint32 FatVolume::stepTowards(quint32 cluster, quint32 from, quint32 to) const
{
    if (!straddles(cluster)
        || (harmlessUnlinked(halfway(cluster, from, to, 0)) && harmlessUnlinked(halfway(cluster, from, to, 1))))
        return to;
    for (const int half : {0, 1})
        if (harmlessUnlinked(halfway(cluster, from, to, half)))
            return halfway(cluster, from, to, half);
    return to;
}

// Free clusters for a new chain, FAT12 entries across two sectors included
// (writeNewChain fills those in two steps). With `linkFrom`, one cluster that
// a folder's last cluster can be linked to without a torn link pointing
// anywhere else (see link).
Err FatVolume::allocate(int count, QList<quint32>& clusters, quint32 linkFrom)
{
    const auto linkable = [&](quint32 next) {
        if (!straddles(linkFrom))
            return true;
        const quint32 from = entry(linkFrom);
        for (const int half : {0, 1}) {
            const quint32 mid = halfway(linkFrom, from, next, half);
            if (mid == from || mid == next || isEnd(mid))
                return true;
        }
        return false;
    };
    QList<quint32> got;
    for (quint32 c = 2; c <= clusters_ + 1 && got.size() < count; ++c)
        if (entry(c) == 0 && (linkFrom == 0 || linkable(c)))
            got.append(c);
    if (got.size() < count)
        return Err::of(errnum::DiskFull, QStringLiteral("Disk full"));
    for (int i = 0; i < got.size(); ++i)
        setEntry(got[i], i + 1 < got.size() ? got[i + 1] : endMark());
    clusters += got;
    return Err::ok();
}

Err FatVolume::writeNewChain(const QByteArray& bytes, QList<quint32>& fresh, quint32 growFrom, QList<quint32>& added)
{
    // Room for all of it, while the old file still holds its own.
    const int count = int((qint64(bytes.size()) + clusterBytes_ - 1) / clusterBytes_);
    const qint64 needed = (qint64(count) + (growFrom != 0)) * clusterBytes_, free = qint64(freeClusters_) * clusterBytes_;
    if (needed > free)
        return Err::because(errnum::DiskFull, Why::NoRoom, {QString::number(needed), QString::number(free)},
                            QStringLiteral("Disk full"));
    if (Err err = allocate(count, fresh); err.failed())
        return err;
    if (growFrom != 0)
        if (Err err = allocate(1, added, growFrom); err.failed())
            return err;
    // A FAT12 entry across two sectors that one half alone would leave out of
    // range gets its harmless half first, synced, then the other: the chain
    // is reachable only once the last of it is on the disk.
    QList<QPair<quint32, quint32>> thenTo;
    for (const quint32 c : fresh + added)
        if (const quint32 to = entry(c), first = stepTowards(c, 0, to); first != to) {
            setEntry(c, first);
            thenTo.append({c, to});
        }
    if (Err err = beforeFirstChange(); err.failed())
        return err;
    if (Err err = flushFat(); err.failed())
        return err;
    if (!thenTo.isEmpty()) {
        if (Err err = sync(); err.failed())
            return err;
        for (const auto& [c, to] : std::as_const(thenTo))
            setEntry(c, to);
        if (Err err = flushFat(); err.failed())
            return err;
    }
    if (Err err = writeData(fresh + added, bytes); err.failed())  // a new folder cluster is zeroed
        return err;
    if (Err err = sync(); err.failed())
        return err;
    return readBack(fresh, bytes);
}

Err FatVolume::writeData(const QList<quint32>& clusters, const QByteArray& bytes)
{
    for (const auto& [from, n] : runs(clusters)) {
        QByteArray run(qsizetype(n) * clusterBytes_, '\0');
        const QByteArray part = bytes.mid(qsizetype(from) * clusterBytes_, run.size());
        std::memcpy(run.data(), part.constData(), size_t(part.size()));
        if (Err err = writeAt(clusterAt(clusters[from]), run.constData(), run.size()); err.failed())
            return err;
    }
    return Err::ok();
}

// What the disk now holds for the new chain: its FAT entries in every copy and its data.
Err FatVolume::readBack(const QList<quint32>& clusters, const QByteArray& bytes) const
{
    const auto differs = [] {
        return Err::of(errnum::PathFileAccess, QStringLiteral("The copy in the image differs from its source"));
    };
    if (clusters.isEmpty())
        return Err::ok();
    const auto [low, high] = std::minmax_element(clusters.begin(), clusters.end());
    const qint64 from = bits_ * qint64(*low) / 8, to = (bits_ * (qint64(*high) + 1) + 7) / 8;
    for (int k = 0; k < fats_; ++k) {
        QByteArray fat(to - from, '\0');
        if (Err err = readAt(fatAt_ + k * fatBytes_ + from, fat.data(), fat.size()); err.failed())
            return err;
        if (fat != fat_.mid(from, to - from))
            return differs();
    }
    for (const auto& [first, n] : runs(clusters)) {
        const qsizetype at = qsizetype(first) * clusterBytes_;
        const qsizetype length = qMin<qsizetype>(qsizetype(n) * clusterBytes_, bytes.size() - at);
        QByteArray data(length, '\0');
        if (Err err = readAt(clusterAt(clusters[first]), data.data(), length); err.failed())
            return err;
        if (data != bytes.mid(at, length))
            return differs();
    }
    return Err::ok();
}

// The chain is unlinked by now. A FAT12 entry across two sectors whose half
// alone would read as out of range first takes the value of its harmless
// half, synced, so that only one sector of it changes at a time.
Err FatVolume::freeChain(const QList<quint32>& clusters)
{
    bool stepped = false;
    for (const quint32 c : clusters)
        if (const quint32 first = stepTowards(c, entry(c), 0); first != 0) {
            setEntry(c, first);
            stepped = true;
        }
    if (stepped) {
        if (Err err = flushFat(); err.failed())
            return err;
        if (Err err = sync(); err.failed())
            return err;
    }
    for (const quint32 c : clusters)
        setEntry(c, 0);
    return flushFat();
}

// The link from a folder's last cluster (an end of chain) to its new one: a
// FAT12 entry across two sectors changes one sector at a time, through an
// end-of-chain value, so a torn link never points anywhere else. allocate
// has chosen `next` so that this is possible.
Err FatVolume::link(quint32 last, quint32 next)
{
    const quint32 from = entry(last);
    if (straddles(last)) {
        for (const int half : {0, 1}) {
            const quint32 mid = halfway(last, from, next, half);
            if (mid == from || mid == next)
                break;  // only one sector changes
            if (isEnd(mid)) {
                setEntry(last, mid);
                if (Err err = flushFat(); err.failed())
                    return err;
                if (Err err = sync(); err.failed())
                    return err;
                break;
            }
        }
    }
    setEntry(last, next);
    return flushFat();
}

void FatVolume::pointEntry(Folder& folder, int slot, const QList<quint32>& chain, qint64 size)
{
    char* s = folder.bytes.data() + qsizetype(slot) * Slot;
    const quint32 first = chain.isEmpty() ? 0 : chain.first();
    qToLittleEndian<quint16>(first, s + 26);
    if (bits_ == 32)
        qToLittleEndian<quint16>(first >> 16, s + 20);
    qToLittleEndian<quint32>(quint32(size), s + 28);
    stamp(s);
}

// The sector that holds a slot, as the folder's bytes have it now; long-name
// parts in it that no entry owns go with it, as fsck.fat would drop them.
Err FatVolume::writeSlotSector(Folder& folder, int slot)
{
    const int first = slot & ~(Sector / Slot - 1);
    const int count = int(qMin<qint64>(Sector / Slot, folder.bytes.size() / Slot - first));
    for (int i = first; i < first + count; ++i)
        if (folder.orphans.remove(i))
            folder.bytes[qsizetype(i) * Slot] = char(Deleted);
    return writeAt(slotAt(folder, first), folder.bytes.constData() + qint64(first) * Slot, qint64(count) * Slot);
}

// Marks an entry deleted. Long-name parts in other sectors than the 8.3 entry
// go first and are synced: the 8.3 entry without them is sound, they without
// it are not. (A name split across the boundary has no order that is sound
// at every step: the parts left in front of the 8.3 entry are then an orphan
// until the next write of that sector drops them.) Its chain is the caller's.
Err FatVolume::dropEntry(Folder& folder, const Entry& e)
{
    const qint64 home = slotAt(folder, e.slot) / Sector;
    bool apart = false;
    for (int i = 0; i < e.longSlots.size(); ++i) {
        const int slot = e.longSlots[i];
        folder.bytes[qsizetype(slot) * Slot] = char(Deleted);
        const qint64 sector = slotAt(folder, slot) / Sector;
        const bool lastInSector = i + 1 == e.longSlots.size() || slotAt(folder, e.longSlots[i + 1]) / Sector != sector;
        if (sector != home && lastInSector) {
            if (Err err = writeSlotSector(folder, slot); err.failed())
                return err;
            apart = true;
        }
    }
    if (apart)
        if (Err err = sync(); err.failed())
            return err;
    folder.bytes[qsizetype(e.slot) * Slot] = char(Deleted);
    return writeSlotSector(folder, e.slot);
}

// Temporary files an older version left after a crash, where nothing else
// points into their chains; anything else that looks like one is the user's.
Err FatVolume::dropLeftovers(Folder& folder)
{
    QList<quint32> freed;
    bool dropped = false;
    for (const Entry& e : std::as_const(folder.entries)) {
        if (u8(folder.bytes[qsizetype(e.slot) * Slot]) == Deleted || !isLeftoverName(e.shortName)
            || !(e.longName.isEmpty() || isLeftoverName(e.longName)) || (e.attributes & (Directory | Label)))
            continue;
        const Result<QList<quint32>> c = fileChain(e);
        if (!c.ok() || sharesChain(folder, e, c.value))
            continue;
        if (Err err = dropEntry(folder, e); err.failed())
            return err;
        freed += c.value;
        dropped = true;
    }
    if (!dropped)
        return Err::ok();
    if (Err err = sync(); err.failed())
        return err;
    if (Err err = freeChain(freed); err.failed())
        return err;
    return sync();
}

Err FatVolume::freeOldChain(Folder& folder, const QList<quint32>& old)
{
    // The entry's change is on the disk before its old clusters count as free.
    if (Err err = sync(); err.failed())
        return err;
    if (Err err = freeChain(old); err.failed())
        return err;
    if (Err err = sync(); err.failed())
        return err;
    return dropLeftovers(folder);
}

Result<QList<quint32>> FatVolume::targetChain(const Folder& folder, const Entry& target) const
{
    if (Err err = refuseTarget(target.attributes); err.failed())
        return {{}, err};
    Result<QList<quint32>> chain = fileChain(target);
    if (chain.ok() && sharesChain(folder, target, chain.value))
        return {{}, damaged(QStringLiteral("%1 shares its clusters").arg(target.shortName))};
    return chain;
}

Err FatVolume::replace(const QStringList& names, const QByteArray& bytes)
{
    Result<Folder> folder = parentOf(names);
    if (!folder.ok())
        return folder.err;
    const Entry* found = find(folder.value, names.last());
    if (!found)
        return install(folder.value, names.last(), bytes);
    const Entry target = *found;
    const Result<QList<quint32>> old = targetChain(folder.value, target);
    if (!old.ok())
        return old.err;

    QList<quint32> fresh, none;
    if (Err err = writeNewChain(bytes, fresh, 0, none); err.failed())
        return err;
    // The switch: one sector, the entry's cluster, size and time.
    pointEntry(folder.value, target.slot, fresh, bytes.size());
    if (Err err = writeSlotSector(folder.value, target.slot); err.failed())
        return err;
    return freeOldChain(folder.value, old.value);
}

Err FatVolume::install(Folder& folder, const QString& name, const QByteArray& bytes)
{
    const QByteArray shortName = shortForm(name);
    if (shortName.isEmpty())
        return Err::of(errnum::PathFileAccess, QStringLiteral("Not a DOS 8.3 name"));
    // The first free slot up to the end mark, never one after it; long-name
    // parts no entry owns are free too, and those right in front of the slot
    // go, or they would claim the new entry.
    int slot = -1;
    const int slotCount = int(folder.bytes.size() / Slot);
    for (int i = 0; i < slotCount && slot < 0; ++i) {
        const u8 first = u8(folder.bytes[qsizetype(i) * Slot]);
        if (first == 0 || first == Deleted || folder.orphans.contains(i))
            slot = i;
    }
    const bool grow = slot < 0;
    if (grow && folder.chain.isEmpty())
        return Err::of(errnum::DiskFull, QStringLiteral("The root folder is full"));

    QList<quint32> fresh, added;
    if (Err err = writeNewChain(bytes, fresh, grow ? folder.chain.last() : 0, added); err.failed())
        return err;
    if (grow) {
        if (Err err = link(folder.chain.last(), added.first()); err.failed())
            return err;
        slot = slotCount;
        folder.chain += added;
        folder.bytes += QByteArray(clusterBytes_, '\0');
    }

    const bool atEnd = folder.bytes[qsizetype(slot) * Slot] == 0;
    for (int i = slot - 1; i >= 0 && folder.orphans.contains(i); --i)
        if (slotAt(folder, i) / Sector != slotAt(folder, slot) / Sector) {
            if (Err err = writeSlotSector(folder, i); err.failed())
                return err;
            i &= ~(Sector / Slot - 1);
        }
    if (atEnd && slot + 1 < slotCount && folder.bytes[qsizetype(slot + 1) * Slot] != 0) {
        // What follows the end mark was never shown; it must not be once the
        // mark moves on.
        folder.bytes[qsizetype(slot + 1) * Slot] = 0;
        if (slotAt(folder, slot + 1) / Sector != slotAt(folder, slot) / Sector) {
            if (Err err = writeSlotSector(folder, slot + 1); err.failed())
                return err;
            if (Err err = sync(); err.failed())
                return err;
        }
    }
    char* s = folder.bytes.data() + qsizetype(slot) * Slot;
    std::memset(s, 0, Slot);
    std::memcpy(s, shortName.constData(), 11);
    s[11] = char(Archive);
    pointEntry(folder, slot, fresh, bytes.size());
    std::memcpy(s + 14, s + 22, 4);  // created now too
    std::memcpy(s + 18, s + 24, 2);  // and last accessed
    folder.orphans.remove(slot);
    if (Err err = writeSlotSector(folder, slot); err.failed())
        return err;
    if (Err err = sync(); err.failed())
        return err;
    return dropLeftovers(folder);
}

Err FatVolume::remove(const QStringList& names)
{
    Result<Folder> folder = parentOf(names);
    if (!folder.ok())
        return folder.err;
    const Entry* found = find(folder.value, names.last());
    if (!found)
        return Err::of(errnum::FileNotFound, QStringLiteral("File not found"));
    const Entry target = *found;
    const Result<QList<quint32>> old = targetChain(folder.value, target);
    if (!old.ok())
        return old.err;

    if (Err err = beforeFirstChange(); err.failed())
        return err;
    if (Err err = dropEntry(folder.value, target); err.failed())
        return err;
    return freeOldChain(folder.value, old.value);
}
