/*
 * Reads the kernel's mountinfo table into MountEntry records in table order, decoding the kernel's
 * \ooo escapes in the root and mount-point fields. readMountTable relies on unescapeMountField for
 * each field it keeps.
 */
#include "host/mountinfo.h"

#include <QFile>

#include <sys/sysmacros.h>

QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    const auto octal = [](char d) { return d >= '0' && d <= '7'; };
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // Only a backslash followed by three octal digits is decoded. For example, "\040" gives
        // (0<<6)|(4<<3)|0 = 32, a space. A shorter run is copied unchanged.
        if (c == '\\' && i + 3 < field.size() && octal(field.at(i + 1)) && octal(field.at(i + 2))
            && octal(field.at(i + 3))) {
            out.append(char(((field.at(i + 1) - '0') << 6) | ((field.at(i + 2) - '0') << 3) | (field.at(i + 3) - '0')));
            i += 3;
            continue;
        }
        out.append(c);
    }
    return out;
}

QList<MountEntry> readMountTable(const QString& tablePath)
{
    QFile file(tablePath);
    QList<MountEntry> entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QByteArray all = file.readAll();
    for (const QByteArray& line : all.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> f = line.split(' ');
        // Ten fields is the shortest line: six fixed fields, the dash, then type, source and
        // super-options.
        if (f.size() < 10)
            continue;
        // Optional fields of varying count follow the options, so the type is found as the field
        // after the dash.
        const qsizetype dash = f.indexOf("-", 6);
        if (dash < 0 || dash + 1 >= f.size())
            continue;
        const QList<QByteArray> numbers = f.at(2).split(':');
        if (numbers.size() != 2)
            continue;
        bool okId = false, okMajor = false, okMinor = false;
        const int id = f.at(0).toInt(&okId);
        const uint major = numbers.at(0).toUInt(&okMajor);
        const uint minor = numbers.at(1).toUInt(&okMinor);
        if (!okId || !okMajor || !okMinor)
            continue;
        MountEntry e;
        e.id = id;
        e.device = makedev(major, minor);
        e.fsRoot = QFile::decodeName(unescapeMountField(f.at(3)));
        e.mountPoint = QFile::decodeName(unescapeMountField(f.at(4)));
        e.fsType = QString::fromLatin1(unescapeMountField(f.at(dash + 1)));
        entries.append(e);
    }
    return entries;
}
