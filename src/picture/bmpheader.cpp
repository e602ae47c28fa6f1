#include "picture/bmpheader.h"

#include <QtEndian>

BmpHeader parseBmpHeader(QByteArrayView bytes)
{
    constexpr qsizetype FileHeader = 14;
    BmpHeader h;
    if (!bytes.startsWith("BM"))
        return h;
    // Even the smallest info header, the core one, is 12 bytes.
    h.status = BmpHeader::Status::Short;
    if (bytes.size() < FileHeader + 12)
        return h;
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.data() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.data() + at); };
    h.dataOffset = u32(10);
    h.infoSize = u32(14);
    switch (h.infoSize) {
    case 12:
        h.width = u16(18);
        h.height = u16(20);
        h.planes = u16(22);
        h.bits = u16(24);
        break;
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        if (bytes.size() < FileHeader + 40)
            return h;
        h.width = qint32(u32(18));
        h.height = qint32(u32(22));
        h.planes = u16(26);
        h.bits = u16(28);
        h.compression = u32(30);
        h.colorsUsed = u32(46);
        h.colorsImportant = u32(50);
        break;
    default:
        h.status = BmpHeader::Status::UnknownInfoSize;
        return h;
    }
    h.status = BmpHeader::Status::Ok;
    return h;
}
