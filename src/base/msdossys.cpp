#include "base/msdossys.h"

std::optional<QByteArray> msdosSysValue(QByteArrayView msdosSys, QByteArrayView section, QByteArrayView key,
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
