#include "core/foreignwords.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/state.h"

namespace {

struct Known {
    QString english;
    int number;
};

// Every errno text glibc has, longest first, so that "Too many open files in
// system" wins over "Too many open files".
const QList<Known>& knownSystemTexts()
{
    static const QList<Known> known = [] {
        QList<Known> all;
        for (int e = 1; e < 256; ++e) {
            const char* text = strerrordesc_np(e);
            if (text && *text)
                all.append({QString::fromUtf8(text), e});
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const Known& a, const Known& b) { return a.english.size() > b.english.size(); });
        return all;
    }();
    return known;
}

QString slovakSystemText(int number)
{
    static const QHash<int, QString> words{
        {EPERM, u"operácia nie je povolená"_qs},
        {ENOENT, u"súbor ani priečinok neexistuje"_qs},
        {ESRCH, u"taký proces neexistuje"_qs},
        {EINTR, u"volanie systému bolo prerušené"_qs},
        {EIO, u"chyba vstupu a výstupu"_qs},
        {ENXIO, u"také zariadenie alebo adresa neexistuje"_qs},
        {ENOEXEC, u"chybný formát spustiteľného súboru"_qs},
        {EBADF, u"chybný deskriptor súboru"_qs},
        {EAGAIN, u"zdroj je dočasne nedostupný"_qs},
        {ENOMEM, u"nedostatok pamäte"_qs},
        {EACCES, u"prístup zamietnutý"_qs},
        {EFAULT, u"chybná adresa"_qs},
        {ENOTBLK, u"vyžaduje sa blokové zariadenie"_qs},
        {EBUSY, u"zariadenie alebo zdroj je zaneprázdnený"_qs},
        {EEXIST, u"súbor už existuje"_qs},
        {EXDEV, u"odkaz medzi zariadeniami"_qs},
        {ENODEV, u"také zariadenie neexistuje"_qs},
        {ENOTDIR, u"nie je to priečinok"_qs},
        {EISDIR, u"je to priečinok"_qs},
        {EINVAL, u"neplatný argument"_qs},
        {ENFILE, u"v systéme je otvorených priveľa súborov"_qs},
        {EMFILE, u"otvorených priveľa súborov"_qs},
        {ENOTTY, u"nevhodná operácia pre zariadenie"_qs},
        {ETXTBSY, u"spustiteľný súbor sa používa"_qs},
        {EFBIG, u"súbor je príliš veľký"_qs},
        {ENOSPC, u"na zariadení nie je voľné miesto"_qs},
        {ESPIPE, u"neplatné premiestnenie"_qs},
        {EROFS, u"súborový systém je len na čítanie"_qs},
        {EMLINK, u"priveľa odkazov"_qs},
        {EPIPE, u"prerušená rúra"_qs},
        {ENAMETOOLONG, u"názov súboru je príliš dlhý"_qs},
        {ENOSYS, u"funkcia nie je implementovaná"_qs},
        {ENOTEMPTY, u"priečinok nie je prázdny"_qs},
        {ELOOP, u"priveľa úrovní symbolických odkazov"_qs},
        {EOVERFLOW, u"hodnota je pre dátový typ príliš veľká"_qs},
        {EOPNOTSUPP, u"operácia nie je podporovaná"_qs},
        {ETIMEDOUT, u"čas vypršal"_qs},
        {EDQUOT, u"disková kvóta je prekročená"_qs},
        {ESTALE, u"zastaraný popisovač súboru"_qs},
        {ENOMEDIUM, u"nie je vložené médium"_qs},
        {EMEDIUMTYPE, u"nesprávny typ média"_qs},
        {ECANCELED, u"operácia bola zrušená"_qs},
    };
    return words.value(number, u"systémová chyba %1"_qs.arg(number));
}

// The decoder's findings and their Slovak words; \1 and \2 are its numbers.
const QList<QPair<QRegularExpression, QString>>& decoderTable()
{
    static const QList<QPair<QRegularExpression, QString>> table = [] {
        const QList<QPair<QString, QString>> rows{
            {u"Unknown bitmap header size (\\S+)"_qs, u"neznáma veľkosť hlavičky bitmapy \\1"_qs},
            {u"The bitmap header is cut short"_qs, u"hlavička bitmapy je skrátená"_qs},
            {u"Unsupported bit count (\\S+)"_qs, u"nepodporovaný počet bitov \\1"_qs},
            {u"Unsupported bitmap compression (\\S+)"_qs, u"nepodporovaná kompresia bitmapy \\1"_qs},
            {u"A bitmap has one plane, this one claims (\\S+)"_qs, u"bitmapa má jednu rovinu, táto uvádza \\1"_qs},
            {u"Unreasonable bitmap size (\\S+) x (\\S+)"_qs, u"nezmyselná veľkosť bitmapy \\1 x \\2"_qs},
            {u"A compressed bitmap cannot be top-down"_qs,
             u"komprimovaná bitmapa nemôže mať riadky uložené zhora nadol"_qs},
            {u"Too many palette colours"_qs, u"priveľa farieb v palete"_qs},
            {u"The bitmap's pixel data is out of place"_qs, u"obrazové body bitmapy nie sú na svojom mieste"_qs},
            {u"The bitmap is truncated"_qs, u"bitmapa je skrátená"_qs},
            {u"Unreasonable icon image count (\\S+)"_qs, u"nezmyselný počet obrázkov ikony \\1"_qs},
            {u"The icon directory is cut short"_qs, u"zoznam obrázkov ikony je skrátený"_qs},
            {u"An icon image lies outside the file"_qs, u"obrázok ikony leží mimo súboru"_qs},
            {u"An icon image is cut short"_qs, u"obrázok ikony je skrátený"_qs},
            {u"An icon image is truncated"_qs, u"obrázok ikony je skrátený"_qs},
            {u"Unreasonable icon size (\\S+) x (\\S+)"_qs, u"nezmyselná veľkosť ikony \\1 x \\2"_qs},
            {u"The file is empty"_qs, u"súbor je prázdny"_qs},
            {u"Not a Windows bitmap or icon"_qs, u"nie je to bitmapa ani ikona Windows"_qs},
            {u"Not a Windows bitmap"_qs, u"nie je to bitmapa Windows"_qs},
            {u"Not a picture"_qs, u"nie je to obrázok"_qs},
            {u"The picture is too big to decode \\((\\S+) x (\\S+)\\)"_qs,
             u"obrázok je príliš veľký na dekódovanie (\\1 x \\2)"_qs},
            {u"Stopped before it was ready"_qs, u"zastavené skôr, než bolo hotové"_qs},
            {u"The picture is not laid out for the logo"_qs, u"obrázok nie je rozložený pre logo"_qs},
            {u"The quantiser could not start"_qs, u"redukcia farieb sa nedala spustiť"_qs},
            {u"The quantiser refused the picture"_qs, u"redukcia farieb obrázok odmietla"_qs},
            {u"The picture could not be quantised"_qs, u"farby obrázka sa nedali zredukovať"_qs},
            {u"The picture could not be remapped"_qs, u"obrázok sa nedal prefarbiť"_qs},
        };
        QList<QPair<QRegularExpression, QString>> all;
        for (const auto& [english, slovak] : rows)
            all.append({QRegularExpression(QRegularExpression::anchoredPattern(english)), slovak});
        return all;
    }();
    return table;
}

}  // namespace

QString systemWords(const SharedState& state, const QString& text)
{
    if (englishInForce(state) || text.isEmpty())
        return text;
    QString told = text;
    for (const Known& known : knownSystemTexts()) {
        if (told.contains(known.english))
            told.replace(known.english, slovakSystemText(known.number));
    }
    return told;
}

QString decoderWords(const SharedState& state, const QString& text)
{
    if (englishInForce(state))
        return text;
    for (const auto& [english, slovak] : decoderTable()) {
        const QRegularExpressionMatch m = english.match(text);
        if (m.hasMatch()) {
            QString words = slovak;
            for (int i = 1; i <= english.captureCount(); ++i)
                words.replace(u"\\"_qs + QString::number(i), m.captured(i));
            return words;
        }
    }
    // The system's words (a file that could not be read) or the decoder's own.
    const QString system = systemWords(state, text);
    return system != text ? system : u"obrázok sa nedá dekódovať"_qs;
}

QString qemuWords(const SharedState& state, const QString& said)
{
    if (englishInForce(state))
        return said;
    const QString trimmed = said.trimmed();
    for (const Known& known : knownSystemTexts()) {
        if (trimmed.endsWith(known.english, Qt::CaseInsensitive))
            return slovakSystemText(known.number);
    }
    return u"QEMU hovorí „%1“"_qs.arg(trimmed);
}
