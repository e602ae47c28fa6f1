#include "core/readinesswords.h"

#include <QStringList>

#include "core/state.h"

namespace {

// Slovak counts: 1 bit, 2-4 bity, 5 and more bitov.
QString slovakCount(int n, const QString& one, const QString& few, const QString& many)
{
    const QString& word = n == 1 ? one : (n >= 2 && n <= 4) ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(word);
}

QString reasonWords(const SharedState& state, const logo::Readiness& r, logo::NotReady reason)
{
    const bool en = englishInForce(state);
    switch (reason) {
    case logo::NotReady::Size:
        return QStringLiteral("%1 × %2").arg(r.width).arg(r.height);
    case logo::NotReady::Bits:
        return en ? (r.bits == 1 ? u"1 bit a pixel"_qs : u"%1 bits a pixel"_qs.arg(r.bits))
                  : slovakCount(r.bits, u"bit"_qs, u"bity"_qs, u"bitov"_qs) + u" na bod"_qs;
    case logo::NotReady::Compressed:
        if (r.compression == 1 || r.compression == 2)
            return en ? u"compressed (RLE)"_qs : u"komprimovaný (RLE)"_qs;
        return en ? u"compressed (type %1)"_qs.arg(r.compression) : u"komprimovaný (typ %1)"_qs.arg(r.compression);
    case logo::NotReady::HeaderSize:
        return en ? u"%1-byte header"_qs.arg(r.headerSize) : u"hlavička %1 bajtov"_qs.arg(r.headerSize);
    case logo::NotReady::TopDown:
        return en ? u"rows stored top-down"_qs : u"riadky uložené zhora nadol"_qs;
    case logo::NotReady::Palette:
        return en ? (r.paletteEntries == 1 ? u"only 1 palette colour"_qs
                                           : u"only %1 palette colours"_qs.arg(r.paletteEntries))
                  : u"len "_qs + slovakCount(r.paletteEntries, u"farba"_qs, u"farby"_qs, u"farieb"_qs)
                        + u" v palete"_qs;
    }
    return {};
}

}  // namespace

QString readinessWords(const SharedState& state, const logo::Readiness& readiness, bool logoOff)
{
    QStringList reasons;
    for (const logo::NotReady reason : readiness.reasons)
        reasons << reasonWords(state, readiness, reason);
    const QString list = reasons.join(u", "_qs);
    if (logoOff) {
        QString words = byLanguage(
            state, u"Windows 95 will show no start-up logo at all: C:\\MSDOS.SYS says Logo=0."_qs,
            u"Windows 95 neukáže vôbec žiadne štartovacie logo: C:\\MSDOS.SYS hovorí Logo=0."_qs);
        if (!reasons.isEmpty())
            words += byLanguage(state, u" Nor would it show this picture: %1."_qs,
                                u" Ani tento obrázok by neukázal: %1."_qs)
                         .arg(list);
        return words;
    }
    if (reasons.isEmpty())
        return {};
    return byLanguage(state, u"Windows 95 will show its own logo instead: %1."_qs,
                      u"Windows 95 namiesto neho ukáže svoje logo: %1."_qs)
        .arg(list);
}

QString makingReadyWords(const SharedState& state, int percent)
{
    // The number and its sign stay on one line.
    return byLanguage(state, u"Making it ready\u2026 %1\u00a0%"_qs, u"Upravujem pre Windows\u2026 %1\u00a0%"_qs)
        .arg(percent);
}
