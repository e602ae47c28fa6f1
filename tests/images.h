#pragma once
// Real disk images for tests, made with the tools a user has: sfdisk,
// mkfs.fat --offset, mtools and qemu-img. fsck.fat has no offset option, so a
// check copies the partition out first.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace images {

// Runs a program from an argument list; its standard output, or a null array on failure.
inline QByteArray tool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MTOOLSRC"), QStringLiteral("/dev/null"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted())
        return QByteArray();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(program), qPrintable(args.join(u' ')), p.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

inline bool ok(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    return !tool(program, args, input).isNull();
}

// An MBR disk of `mib` MiB with one FAT16 partition from sector `start`,
// holding WINDOWS\. Returns the partition's byte offset, or -1.
inline qint64 makeDisk(const QString& path, int mib = 32, qint64 start = 2048, const QString& type = u"6"_qs)
{
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(mib) << 20))
        return -1;
    f.close();
    const QByteArray table = "label: dos\nstart=" + QByteArray::number(start) + ", type=" + type.toLatin1()
                             + ", bootable\n";
    const qint64 sectors = (qint64(mib) << 11) - start;
    if (!ok(u"sfdisk"_qs, {u"-q"_qs, path}, table)
        || !ok(u"mkfs.fat"_qs,
               {u"-F"_qs, u"16"_qs, u"--offset"_qs, QString::number(start), path, QString::number(sectors / 2)})
        || !ok(u"mmd"_qs, {u"-i"_qs, path + u"@@"_qs + QString::number(start * 512), u"::/WINDOWS"_qs}))
        return -1;
    return start * 512;
}

inline QString at(const QString& image, qint64 offset) { return image + u"@@"_qs + QString::number(offset); }

// mtools' view of a file inside the image, for checking what was written.
inline QByteArray fileIn(const QString& image, qint64 offset, const QString& dosPath)
{
    return tool(u"mcopy"_qs, {u"-i"_qs, at(image, offset), dosPath, u"-"_qs});
}

inline QString attributesOf(const QString& image, qint64 offset, const QString& dosPath)
{
    const QString line = QString::fromUtf8(tool(u"mattrib"_qs, {u"-i"_qs, at(image, offset), dosPath}));
    return line.left(line.indexOf(u"::/"_qs)).simplified().remove(u' ');
}

inline bool put(const QString& image, qint64 offset, const QString& dosPath, const QByteArray& bytes)
{
    return ok(u"mcopy"_qs, {u"-o"_qs, u"-i"_qs, at(image, offset), u"-"_qs, dosPath}, bytes);
}

// Whether the FAT volume at `offset` passes fsck.fat -n.
inline bool fsckClean(const QString& image, qint64 offset, qint64 length = -1)
{
    QFile in(image);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    in.seek(offset);
    const QByteArray part = in.read(length < 0 ? in.size() - offset : length);
    const QString copy = image + u".part"_qs;
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(part) != part.size())
        return false;
    out.close();
    const bool clean = ok(u"fsck.fat"_qs, {u"-n"_qs, copy});
    QFile::remove(copy);
    return clean;
}

inline QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace images
