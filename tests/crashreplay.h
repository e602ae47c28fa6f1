#pragma once
// A disk image in memory for the image writer, which records the writes and
// syncs of a run, and the states a crash during that run may leave:
//  - a kill: every prefix of the writes, each write whole;
//  - a power cut: the epochs before whole, and of the writes since the last
//    sync any subset landed, each torn at its sector boundaries (only a
//    512-byte sector is written atomically).

#include <QByteArray>
#include <QHash>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "base/hostio.h"

class MemoryIo final : public HostIo {
public:
    static constexpr qint64 Sector = 512;

    // A write of the run, or a sync when `bytes` is null.
    struct Op {
        qint64 at = 0;
        QByteArray bytes;
        bool isSync() const { return bytes.isNull(); }
    };

    explicit MemoryIo(const QByteArray& base)
        : base_(base)
    {
    }

    QList<Op> log;

    // The image's bytes as they are now.
    QByteArray bytes(qint64 at, qint64 n) const
    {
        QByteArray out(n, Qt::Uninitialized);
        copyOut(at, out.data(), n);
        return out;
    }
    // The sectors written over the base, by number.
    const QHash<qint64, QByteArray>& sectors() const { return sectors_; }
    const QByteArray& base() const { return base_; }

    void apply(qint64 at, const QByteArray& bytes)
    {
        for (qint64 done = 0; done < bytes.size();) {
            const qint64 sector = (at + done) / Sector, within = (at + done) % Sector;
            const qint64 n = qMin(Sector - within, bytes.size() - done);
            QByteArray& s = sectorFor(sector);
            std::memcpy(s.data() + within, bytes.constData() + done, size_t(n));
            done += n;
        }
    }

    ssize_t pread(int, void* into, size_t size, off_t at) override
    {
        const qint64 n = qMax<qint64>(0, qMin<qint64>(qint64(size), base_.size() - at));
        copyOut(at, static_cast<char*>(into), n);
        return ssize_t(n);
    }
    ssize_t pwrite(int, const void* bytes, size_t size, off_t at) override
    {
        const QByteArray b(static_cast<const char*>(bytes), qsizetype(size));
        log.append({at, b});
        apply(at, b);
        return ssize_t(size);
    }
    int fsync(int) override
    {
        log.append({0, QByteArray()});
        return 0;
    }
    int fstat(int, struct stat* st) override
    {
        std::memset(st, 0, sizeof *st);
        st->st_size = base_.size();
        return 0;
    }
    int open(const char*, int, mode_t) override { return refuse(); }
    ssize_t write(int, const void*, size_t) override { return refuse(); }
    int close(int) override { return 0; }
    int rename(const char*, const char*) override { return refuse(); }
    int unlink(const char*) override { return refuse(); }

private:
    static int refuse()
    {
        errno = ENOSYS;
        return -1;
    }
    QByteArray& sectorFor(qint64 sector)
    {
        auto it = sectors_.find(sector);
        if (it == sectors_.end())
            it = sectors_.insert(sector, base_.mid(sector * Sector, Sector));
        return it.value();
    }
    void copyOut(qint64 at, char* into, qint64 n) const
    {
        for (qint64 done = 0; done < n;) {
            const qint64 sector = (at + done) / Sector, within = (at + done) % Sector;
            const qint64 piece = qMin(Sector - within, n - done);
            const auto it = sectors_.constFind(sector);
            const char* from = it != sectors_.constEnd() ? it->constData() : base_.constData() + sector * Sector;
            std::memcpy(into + done, from + within, size_t(piece));
            done += piece;
        }
    }

    QByteArray base_;
    QHash<qint64, QByteArray> sectors_;
};

// Every state a crash during a recorded run may leave, each handed over as a
// fresh image over the base, with a name saying how it came about.
inline void crashStates(const QByteArray& base, const QList<MemoryIo::Op>& log,
                        const std::function<void(MemoryIo&, const QString&)>& judge)
{
    using Op = MemoryIo::Op;
    // A kill: every prefix.
    int writes = 0;
    for (int n = 0; n <= log.size(); ++n) {
        if (n < log.size() && log[n].isSync())
            continue;
        MemoryIo io(base);
        for (int i = 0; i < n; ++i)
            if (!log[i].isSync())
                io.apply(log[i].at, log[i].bytes);
        judge(io, QStringLiteral("killed before write %1").arg(writes));
        ++writes;
    }
    // A power cut in each epoch.
    int epoch = 0;
    for (int from = 0; from < log.size(); ++epoch) {
        int to = from;
        while (to < log.size() && !log[to].isSync())
            ++to;
        // What of each write may have landed: nothing, all, or the sectors
        // before or after one boundary; a long write (file data) only at its
        // first, middle and last boundaries.
        QList<QList<QList<Op>>> choices;
        for (int i = from; i < to; ++i) {
            const Op& w = log[i];
            QList<Op> pieces;
            for (qint64 done = 0; done < w.bytes.size();) {
                const qint64 n = qMin(MemoryIo::Sector - (w.at + done) % MemoryIo::Sector, w.bytes.size() - done);
                pieces.append({w.at + done, w.bytes.mid(done, n)});
                done += n;
            }
            const int n = int(pieces.size());
            QList<int> cuts;
            for (int k = 1; k < n; ++k)
                if (n <= 8 || k == 1 || k == n / 2 || k == n - 1)
                    cuts.append(k);
            QList<QList<Op>> options{{}, pieces};
            for (const int k : cuts) {
                options.append(pieces.mid(0, k));
                options.append(pieces.mid(k));
            }
            choices.append(options);
        }
        QList<int> pick(choices.size(), 0);
        for (;;) {
            MemoryIo io(base);
            for (int i = 0; i < from; ++i)
                if (!log[i].isSync())
                    io.apply(log[i].at, log[i].bytes);
            QStringList how;
            for (int w = 0; w < choices.size(); ++w) {
                for (const Op& p : choices[w][pick[w]])
                    io.apply(p.at, p.bytes);
                how << QString::number(pick[w]);
            }
            judge(io, QStringLiteral("power cut in epoch %1, landed %2").arg(epoch).arg(how.join(QLatin1Char(' '))));
            int w = 0;
            while (w < pick.size() && ++pick[w] == choices[w].size())
                pick[w++] = 0;
            if (w == pick.size())
                break;
        }
        from = to + 1;
    }
}
