#pragma once
// Keys of the text MSDOS.SYS of Windows 9x: "[Section]" lines, each followed by
// "Key=Value" lines, names compared without case. The binary MSDOS.SYS of DOS
// is no such text; telling the two apart is the caller's.
//
// Inline, so the picture room can read Logo= without linking the drives.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// How loosely the lines are read. Strict, as the Windows folder search has
// always read [Paths]: a section line is "[Name]" alone, and a value is all of
// the rest of its line. Lenient, as Logo= has always been read: a section line
// may have spaces inside its brackets and anything after them, and a value
// ends at a "; comment".
enum class MsdosSysReading { Strict, Lenient };

// The value of the first `key` line of the `section` sections, trimmed;
// nothing when there is none.
inline std::optional<QByteArray> msdosSysValue(QByteArrayView msdosSys, QByteArrayView section, QByteArrayView key,
                                               MsdosSysReading reading)
{
    const QByteArray wantedSection = section.toByteArray().toLower();
    const QByteArray wantedKey = key.toByteArray().toLower();
    bool inside = false;
    qsizetype start = 0;
    while (start < msdosSys.size()) {
        qsizetype end = msdosSys.indexOf('\n', start);
        if (end < 0)
            end = msdosSys.size();
        const QByteArray line = msdosSys.sliced(start, end - start).toByteArray().trimmed();
        start = end + 1;
        if (line.startsWith('[')) {
            if (reading == MsdosSysReading::Strict) {
                inside = line.toLower() == '[' + wantedSection + ']';
            } else {
                const qsizetype close = line.indexOf(']');
                inside = close > 0 && line.mid(1, close - 1).trimmed().toLower() == wantedSection;
            }
            continue;
        }
        if (!inside)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.left(eq).trimmed().toLower() != wantedKey)
            continue;
        QByteArray value = line.mid(eq + 1);
        if (reading == MsdosSysReading::Lenient) {
            const qsizetype comment = value.indexOf(';');
            if (comment >= 0)
                value.truncate(comment);
        }
        return value.trimmed();
    }
    return std::nullopt;
}
