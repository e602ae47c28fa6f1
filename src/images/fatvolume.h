#pragma once
// The FAT12, FAT16 or FAT32 volume inside an image: lists its folders, reads
// its files, and writes one file or removes one, in an order that leaves the old file or the new one whole at
// every crash point, a kill or a power cut. Within one fsync the disk may
// land the writes in any order and tear a larger write at any sector, so
// every sector that may land alone must leave a sound volume:
//   replace: new chain in every FAT copy and its data, fsync, read back;
//            then one write of the directory sector that switches the entry
//            to it; fsync; then the old chain freed; fsync.
//   install: the same, with a new 8.3 entry as the switch (the folder grows
//            by a zeroed cluster first when it is full, linked after an
//            fsync; on FAT12 a link whose entry lies across two sectors
//            goes through an end-of-chain value with an fsync between).
//   remove:  long-name parts in other sectors than the 8.3 entry; fsync; the
//            8.3 entry's sector; fsync; then the chain.
// A FAT12 entry across two sectors changes one sector at a time where one
// half alone could read as out of range, with an fsync between, in a new
// chain and a freed one alike. FAT32's free count goes with every FAT change.
// Lost clusters are the worst a crash leaves (and a free count off by them).
// Everything it relies on is checked
// before its first write, the chains of the whole tree included, and it never
// addresses a byte outside the volume. All reads, writes and syncs go through
// HostIo, from this thread. Once loaded it keeps the FAT and the folders it
// has read until it writes; a change made by anyone else needs a new load.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include "base/drivefiles.h"
#include "base/err.h"
#include "base/hostio.h"
#include "images/codepage.h"

class QDateTime;

class FatVolume {
public:
    // The volume whose boot sector is at byte `offset` of the open file `fd`,
    // and which must end at or before byte `limit` of it.
    FatVolume(int fd, qint64 offset, qint64 limit, HostIo& io = HostIo::real());

    // Reads the boot sector, the FATs and every folder and checks them:
    // FatDamaged if not sound, a chain shared by two entries or running
    // through a free cluster included; FatUnwritable for what a disk check
    // passes but the writer leaves alone (a FAT copy without the media byte,
    // an image cut short), SectorSize for sectors other than 512 bytes.
    // Nothing is written. Without the whole tree, only the boot sector and
    // the ruling FAT, as leniently as a disk check: enough to list and read,
    // not to write.
    Err load(bool wholeTree = true);

    // The DOS code page 8.3 names are in: that of the Windows on the disk
    // (see codepage.h).
    void setCodePage(int codePage)
    {
        if (codePage != codePage_)
            folders_.clear();  // their 8.3 names were read in the other one
        codePage_ = codePage;
    }

    // A folder's names, as DOS shows them: the long name where a sound one
    // belongs to the entry, else the 8.3 name (lower-cased where its entry
    // says so); hidden and system entries too, no volume label, no "." or
    // "..". Sorted with dosLess. 76 when a folder on the way is missing or a
    // file.
    Result<DosListing> list(const QStringList& dir) const;

    // A file's bytes, as its chain and size have them; one larger than
    // `maxBytes` is not read at all (75), whatever its entry claims. `spare`,
    // an array no one else holds, is filled instead of a new one.
    Result<QByteArray> read(const QStringList& names, qint64 maxBytes = maxFileBytes, QByteArray spare = {}) const;

    // names: folders below the root, then the file. A new file must have an
    // 8.3 name; it gets it upper-cased.
    Err replace(const QStringList& names, const QByteArray& bytes);
    Err remove(const QStringList& names);

    // Leftovers of an older version's road, removed on the next write to their folder.
    static bool isLeftoverName(const QString& name);

    // A directory entry's time and date for a moment, held within what the
    // fields can say: 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
    struct Stamp {
        quint16 time = 0, date = 0;
    };
    static Stamp stampOf(const QDateTime& when);

private:
    struct Entry {
        int slot = 0;          // of the 8.3 entry in its folder
        QList<int> longSlots;  // its long-name parts, in order on disk
        QString shortName;     // "LOGO.SYS"
        QString longName;      // empty when there is none
        quint8 lowerCase = 0;  // 0x08: the 8.3 base shows lower-case, 0x10: its extension
        quint8 attributes = 0;
        quint32 cluster = 0;
        quint32 size = 0;
    };
    struct Folder {
        QList<quint32> chain;  // empty for the FAT12/16 root
        QByteArray bytes;      // every slot of it
        QList<Entry> entries;  // without "." and ".."
        QSet<int> orphans;     // long-name parts no 8.3 entry owns: free space, as to fsck.fat
    };

    // Geometry and FAT access.
    quint32 entryIn(const QByteArray& fat, quint32 cluster) const;
    quint32 entry(quint32 cluster) const { return entryIn(fat_, cluster); }
    void setEntry(quint32 cluster, quint32 value);
    bool isEnd(quint32 value) const;
    quint32 endMark() const;
    qint64 clusterAt(quint32 cluster) const;
    qint64 slotAt(const Folder& folder, int slot) const;
    // `expected`: how long it should be, to reserve room for (no bound).
    Result<QList<quint32>> chain(quint32 first, qsizetype expected = 0) const;
    Result<QList<quint32>> fileChain(const Entry& e) const;

    // Reading folders and finding names.
    Result<Folder> readFolder(const QList<quint32>& chain) const;
    Err checkTree() const;
    Result<QList<quint32>> rootChain() const;
    // A folder by its chain, read once and kept until the volume changes.
    Result<Folder> folderAt(const QList<quint32>& chain) const;
    Result<Folder> walk(const QStringList& dir) const;
    // The folder that holds the file `names` leads to; no names is the root
    // itself, which is no file.
    Result<Folder> parentOf(const QStringList& names) const;
    static const Entry* find(const Folder& folder, const QString& name);
    // Whether another entry of the folder, or the folder itself, uses a cluster of `chain`.
    bool sharesChain(const Folder& folder, const Entry& e, const QList<quint32>& chain) const;
    // The chain of a file about to be replaced or removed: refused if read-only,
    // a folder, broken, or shared with another entry of its folder.
    Result<QList<quint32>> targetChain(const Folder& folder, const Entry& target) const;
    // After the switch or the removal of an entry: sync, free its old chain, sync.
    Err freeOldChain(Folder& folder, const QList<quint32>& old);

    // The steps, each a pwrite or fsync.
    Err readAt(qint64 at, void* into, qint64 n) const;
    Err writeAt(qint64 at, const char* from, qint64 n);
    Err sync();
    Err flushFat();
    Err beforeFirstChange();
    bool straddles(quint32 cluster) const;
    // The value an entry half-landed from `from` to `to` on a power cut may
    // read, with the half in the first sector (0) or the second (1) landed.
    quint32 halfway(quint32 cluster, quint32 from, quint32 to, int landed) const;
    bool harmlessUnlinked(quint32 value) const;
    quint32 stepTowards(quint32 cluster, quint32 from, quint32 to) const;
    Err allocate(int count, QList<quint32>& clusters, quint32 linkFrom = 0);
    // Allocates the chain (and with `growFrom`, a zeroed cluster to link a
    // folder's last cluster to), flushes the FAT, writes the data, syncs and
    // reads it back.
    Err writeNewChain(const QByteArray& bytes, QList<quint32>& fresh, quint32 growFrom, QList<quint32>& added);
    Err writeData(const QList<quint32>& clusters, const QByteArray& bytes);
    Err readBack(const QList<quint32>& clusters, const QByteArray& bytes) const;
    Err freeChain(const QList<quint32>& clusters);
    // Links a folder's last cluster to a new one, safely against a torn FAT12 entry.
    Err link(quint32 last, quint32 next);
    // The cluster, size and time of the 8.3 entry at `slot`, in the folder's bytes.
    void pointEntry(Folder& folder, int slot, const QList<quint32>& chain, qint64 size);
    Err writeSlotSector(Folder& folder, int slot);
    Err dropEntry(Folder& folder, const Entry& e);
    Err dropLeftovers(Folder& folder);
    Err install(Folder& folder, const QString& name, const QByteArray& bytes);

    int fd_;
    HostIo& io_;
    int codePage_ = oem::DefaultCodePage;
    qint64 offset_;
    qint64 limit_;
    qint64 end_ = 0;  // byte past the volume
    int bits_ = 0;    // 12, 16 or 32
    quint32 clusterBytes_ = 0;
    quint32 clusters_ = 0;  // data clusters; valid numbers are 2 .. clusters_ + 1
    int fats_ = 0;
    qint64 fatAt_ = 0;     // byte of the first FAT
    qint64 fatBytes_ = 0;  // one FAT's size on disk
    qint64 rootAt_ = 0;    // FAT12/16 root folder
    int rootSlots_ = 0;
    quint32 rootCluster_ = 0;   // FAT32
    qint64 dataAt_ = 0;         // cluster 2
    qint64 infoAt_ = -1;        // FAT32 FSInfo free count, when the sector is sound
    bool infoUnknown_ = false;  // the free count says "unknown", and is left so
    quint32 freeClusters_ = 0;  // in fat_, once the whole tree is loaded
    QByteArray fat_;            // the first FAT, as it is on disk once flushed
    // The bytes of fat_ not yet written.
    qint64 dirtyFrom_ = -1, dirtyTo_ = -1;
    QList<int> staleCopies_;  // FAT copies that differ from the first
    // Folders read since the last load or write, by first cluster (0: the FAT12/16 root).
    mutable QHash<quint32, Folder> folders_;
};
