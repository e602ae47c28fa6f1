#include "core/state.h"

#include "dos/dosfs.h"
#include "images/imagechain.h"
#include "images/qemuexport.h"
#include "core/dialogs.h"
#include "core/foreignwords.h"

#include <QFileInfo>

bool englishInForce(const SharedState& state) { return state.lang == QLatin1String("eng"); }

QString localeLanguage()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value.startsWith(u"sk"_qs) ? u"slov"_qs : u"eng"_qs;
    }
    return u"eng"_qs;
}

void ioerror(Dialogs& dialogs, const SharedState& state)
{
    dialogs.messageBox(byLanguage(state, u"I/O error"_qs, u"V/V chyba"_qs), Dialogs::OkOnly,
                       byLanguage(state, u"Error!"_qs, u"Chyba!"_qs));
}

void betanote(Dialogs& dialogs, const SharedState& state)
{
    dialogs.messageBox(byLanguage(state, u"This version is without managing"_qs, u"Táto verzia nepodporuje správu"_qs),
                       Dialogs::OkOnly, byLanguage(state, u"BETA message"_qs, u"BETA hlásenie"_qs));
}

QString errorName(const SharedState& state, int number)
{
    switch (number) {
    case errnum::FileNotFound:
        return byLanguage(state, u"File not found"_qs, u"Súbor sa nenašiel"_qs);
    case errnum::DiskFull:
        return byLanguage(state, u"Disk full"_qs, u"Disk je plný"_qs);
    case errnum::DeviceUnavailable:
        return byLanguage(state, u"Device unavailable"_qs, u"Zariadenie nie je k dispozícii"_qs);
    case errnum::PermissionDenied:
        return byLanguage(state, u"Permission denied"_qs, u"Prístup zamietnutý"_qs);
    case errnum::DiskNotReady:
        return byLanguage(state, u"Disk not ready"_qs, u"Disk nie je pripravený"_qs);
    case errnum::PathFileAccess:
        return byLanguage(state, u"Path/File access error"_qs, u"Chyba prístupu k ceste alebo súboru"_qs);
    case errnum::PathNotFound:
        return byLanguage(state, u"Path not found"_qs, u"Cesta sa nenašla"_qs);
    case errnum::InvalidPicture:
        return byLanguage(state, u"Invalid picture"_qs, u"Neplatný obrázok"_qs);
    default:
        return byLanguage(state, u"Error %1"_qs, u"Chyba %1"_qs).arg(number);
    }
}

namespace {

// A name an image holds that QEMU is not let open (imagechain.h), and why.
QString namedFileText(const SharedState& state, const QString& name, const QString& kind)
{
    if (kind == QLatin1String(refkind::Outside))
        return byLanguage(state, u"it points at %1, outside the image's folder, so it is not opened"_qs,
                          u"odkazuje na %1 mimo priečinka obrazu, preto sa neotvorí"_qs)
            .arg(name);
    if (kind == QLatin1String(refkind::Special))
        return byLanguage(state,
                          u"it points at %1, which is not a regular file (a device, FIFO, socket or folder), so it "
                          "is not opened"_qs,
                          u"odkazuje na %1, čo nie je obyčajný súbor (zariadenie, FIFO, soket alebo priečinok), "
                          "preto sa neotvorí"_qs)
            .arg(name);
    if (kind == QLatin1String(refkind::Protocol) || kind == QLatin1String(refkind::Format))
        return byLanguage(state,
                          u"it points at %1, which is no file but a connection or QEMU's own options, so it is not "
                          "opened"_qs,
                          u"odkazuje na %1, čo nie je súbor, ale spojenie alebo voľby QEMU, preto sa neotvorí"_qs)
            .arg(name);
    if (kind == QLatin1String(refkind::Missing))
        return byLanguage(state, u"it points at %1, which is not there"_qs, u"odkazuje na %1, ktorý neexistuje"_qs)
            .arg(name);
    if (kind == QLatin1String(refkind::NoDataFile))
        return byLanguage(state, u"it needs an external data file but does not name it, so it is not opened"_qs,
                          u"potrebuje externý dátový súbor, ale neuvádza ho, preto sa neotvorí"_qs);
    if (kind == QLatin1String(refkind::Loop))
        return byLanguage(state, u"its chain of images comes back to %1, so it is not opened"_qs,
                          u"jeho reťaz obrazov sa vracia k %1, preto sa neotvorí"_qs)
            .arg(QFileInfo(name).fileName());
    if (kind == QLatin1String(refkind::Differencing))
        return byLanguage(state,
                          u"it is built on %1, a differencing VHD image, which QEMU cannot read together with its "
                          "parent"_qs,
                          u"je postavený na %1, rozdielovom obraze VHD, ktorý QEMU nevie čítať spolu s jeho "
                          "rodičom"_qs)
            .arg(name);
    return byLanguage(state, u"its VMDK descriptor %1 is too long to be checked, so it is not opened"_qs,
                      u"jeho popisovač VMDK %1 je pridlhý na kontrolu, preto sa neotvorí"_qs)
        .arg(name);
}

// Why a disk image is no drive, in the language in force; `details` are what
// follows the file name (for QEMU's formats: the part of its engine missing).
QString imageProblemText(const SharedState& state, Why why, const QStringList& details)
{
    const QString convert = byLanguage(state, u"; convert it with qemu-img convert -O raw"_qs,
                                       u"; preveď ho príkazom qemu-img convert -O raw"_qs);
    QString format;
    switch (why) {
    case Why::ImageQcow2:
        format = byLanguage(state, u"qcow2 image"_qs, u"obraz qcow2"_qs);
        break;
    case Why::ImageQcow:
        format = byLanguage(state, u"qcow image"_qs, u"obraz qcow"_qs);
        break;
    case Why::ImageQed:
        format = byLanguage(state, u"QED image"_qs, u"obraz QED"_qs);
        break;
    case Why::ImageVhdx:
        format = byLanguage(state, u"VHDX image"_qs, u"obraz VHDX"_qs);
        break;
    case Why::ImageParallels:
        format = byLanguage(state, u"Parallels image"_qs, u"obraz Parallels"_qs);
        break;
    case Why::ImageBochs:
        format = byLanguage(state, u"Bochs image"_qs, u"obraz Bochs"_qs);
        break;
    case Why::ImageDynamicVhd:
        format = byLanguage(state, u"dynamic VHD image"_qs, u"dynamický obraz VHD"_qs);
        break;
    case Why::ImageDynamicVdi:
        format = byLanguage(state, u"dynamic VDI image"_qs, u"dynamický obraz VDI"_qs);
        break;
    case Why::ImageSparseVmdk:
        format = byLanguage(state, u"VMDK image that is not one flat file"_qs,
                            u"obraz VMDK, ktorý nie je jeden plochý súbor"_qs);
        break;
    case Why::ImageNoFat:
        return byLanguage(state, u"no FAT file system found"_qs, u"nenašiel sa súborový systém FAT"_qs);
    case Why::ImageUnreadable:
        return byLanguage(state, u"%1 cannot be read: %2"_qs, u"%1 sa nedá čítať: %2"_qs)
            .arg(details.value(0), systemWords(state, details.value(1)));
    case Why::ImageExtentOutside:
        return byLanguage(state, u"its data file %1 lies outside the descriptor's folder"_qs,
                          u"jeho dátový súbor %1 leží mimo priečinka popisovača"_qs)
            .arg(details.value(0));
    case Why::ImageNamesOutside:
        return namedFileText(state, details.value(0), details.value(1));
    case Why::ImageDifferencingVhd:
        return byLanguage(state,
                          u"differencing VHD image, which holds only the changes to %1, and QEMU cannot read it "
                          "together with its parent; merge it into %1 in the program that made it first, then "
                          "choose %1"_qs,
                          u"rozdielový obraz VHD, ktorý má len zmeny voči %1, a QEMU ho nevie čítať spolu s jeho "
                          "rodičom; najprv ho zlúč do %1 v programe, ktorý ho vytvoril, a potom vyber %1"_qs)
            .arg(details.value(0).isEmpty() ? byLanguage(state, u"its parent"_qs, u"rodičovi"_qs) : details.value(0));
    case Why::ImageBadDescriptor:
        return byLanguage(state, u"VMDK descriptor with a damaged line: %1"_qs,
                          u"popisovač VMDK s poškodeným riadkom: %1"_qs)
            .arg(details.value(0));
    case Why::FatDamaged:
        return byLanguage(
            state, u"the FAT file system of this image is damaged: run a disk check in Windows or fsck.fat"_qs,
            u"súborový systém FAT tohto obrazu je poškodený: spusti kontrolu disku vo Windows alebo fsck.fat"_qs);
    case Why::ImageVdiSnapshot:
        // Its parent is no way round: the machine runs from this image, so
        // the parent is never written while it is there.
        if (!details.value(0).isEmpty())
            return byLanguage(state,
                              u"VirtualBox snapshot image, which holds only the changes to %1, and QEMU cannot open "
                              "it; shut the virtual machine down and delete the snapshots in VirtualBox first (that "
                              "merges them into %1), then choose %1"_qs,
                              u"obraz snímky VirtualBoxu, ktorý má len zmeny voči %1, a QEMU ho nevie otvoriť; vypni "
                              "virtuálny počítač a najprv vymaž snímky vo VirtualBoxe (tým sa zlúčia do %1), potom "
                              "vyber %1"_qs)
                .arg(QFileInfo(details.value(0)).fileName());
        return byLanguage(state,
                          u"VirtualBox snapshot image, which holds only the changes to another, and its parent is "
                          "not beside it; shut the virtual machine down and delete the snapshots"_qs,
                          u"obraz snímky VirtualBoxu, ktorý má len zmeny voči inému, a jej rodič nie je pri ňom; "
                          "vypni virtuálny počítač a vymaž snímky"_qs);
    case Why::ImageEngineFailed:
        return byLanguage(state, u"QEMU could not open it: %1"_qs, u"QEMU ho nevedel otvoriť: %1"_qs)
            .arg(qemuWords(state, details.value(0)));
    default:
        return QString();
    }
    // A format QEMU serves; here only when its engine cannot run.
    const QString part = details.value(0);
    if (part == QLatin1String(QemuEngine::DaemonPart))
        return format
               + byLanguage(state,
                            u": %1 is not installed (Debian package qemu-system-common); install it, or convert the "
                            "image with qemu-img convert -O raw"_qs,
                            u": %1 nie je nainštalovaný (balík Debianu qemu-system-common); nainštaluj ho, alebo "
                            "preveď obraz príkazom qemu-img convert -O raw"_qs)
                     .arg(details.value(1));
    if (part == QLatin1String(QemuEngine::FusermountPart))
        return format
               + byLanguage(state,
                            u": %1 is not installed (Debian package fuse3); install it, or convert the image with "
                            "qemu-img convert -O raw"_qs,
                            u": %1 nie je nainštalovaný (balík Debianu fuse3); nainštaluj ho, alebo preveď obraz "
                            "príkazom qemu-img convert -O raw"_qs)
                     .arg(details.value(1));
    if (part == QLatin1String(QemuEngine::FusePart))
        return format
               + byLanguage(state,
                            u": QEMU needs FUSE, but %1 cannot be opened (%2); convert the image with qemu-img "
                            "convert -O raw"_qs,
                            u": QEMU potrebuje FUSE, ale %1 sa nedá otvoriť (%2); preveď obraz príkazom qemu-img "
                            "convert -O raw"_qs)
                     .arg(details.value(1), systemWords(state, details.value(2)));
    return format + convert;
}

}  // namespace

QString reasonText(const SharedState& state, const Err& err)
{
    const QString link = err.details.value(0);
    switch (err.why) {
    case Why::None:
        break;
    case Why::NoWindowsDisk:
        return byLanguage(state,
                          u"no folder or disk image is mapped as drive C:, and no Windows 95 disk was found, neither mounted "
                          "nor among the virtual machines' disk images; choose one with \"Disk image…\" in the "
                          "drive list, start Morvanta with it (morvanta FOLDER or morvanta IMAGE) "
                          "or link %1 to it"_qs,
                          u"ako jednotka C: nie je pripojený žiadny priečinok ani obraz disku a nenašiel sa žiadny "
                          "disk Windows 95, ani medzi pripojenými diskami, ani medzi obrazmi diskov virtuálnych "
                          "počítačov; vyber ho voľbou „Obraz disku…“ v zozname jednotiek, spusti Morvantu s ním "
                          "(morvanta PRIEČINOK alebo morvanta OBRAZ) alebo naň nasmeruj odkaz %1"_qs)
            .arg(link);
    case Why::ImageQcow2:
    case Why::ImageQcow:
    case Why::ImageQed:
    case Why::ImageVhdx:
    case Why::ImageParallels:
    case Why::ImageBochs:
    case Why::ImageDynamicVhd:
    case Why::ImageDynamicVdi:
    case Why::ImageSparseVmdk:
    case Why::ImageNoFat:
    case Why::ImageUnreadable:
    case Why::ImageExtentOutside:
    case Why::ImageBadDescriptor:
    case Why::FatDamaged:
        return imageProblemText(state, err.why, err.details.mid(1));
    case Why::ImageVdiSnapshot:
    case Why::ImageEngineFailed:
    case Why::ImageNamesOutside:
    case Why::ImageDifferencingVhd:
        return imageProblemText(state, err.why, err.details.mid(1));
    case Why::ImageHasSnapshot:
        if (!err.details.value(2).isEmpty())
            return byLanguage(state,
                              u"%1 has a snapshot in %3 (%2), which the machine runs from; writing into %1 would "
                              "damage it: choose the machine's current disk, or delete the snapshots in %3 first"_qs,
                              u"%1 má snímku v programe %3 (%2), z ktorej virtuálny počítač beží; zápis do %1 by ho "
                              "poškodil: vyber aktuálny disk počítača alebo najprv vymaž snímky v programe %3"_qs)
                .arg(err.details.value(0), err.details.value(1), err.details.value(2));
        return byLanguage(state,
                          u"%1 has a snapshot (%2), which the machine runs from; writing into %1 would damage it: "
                          "choose the machine's current disk, or delete the snapshots first"_qs,
                          u"%1 má snímku (%2), z ktorej virtuálny počítač beží; zápis do %1 by ho poškodil: vyber "
                          "aktuálny disk počítača alebo najprv vymaž snímky"_qs)
            .arg(err.details.value(0), err.details.value(1));
    case Why::ImageEngineStopped:
        return byLanguage(state, u"QEMU's qemu-storage-daemon stopped unexpectedly; try again"_qs,
                          u"qemu-storage-daemon z QEMU sa nečakane zastavil; skús to znova"_qs);
    case Why::ImageReadOnly:
        return byLanguage(
                   state, u"QEMU can only read %1 images; convert it with qemu-img convert -O raw to write into it"_qs,
                   u"QEMU vie obrazy %1 len čítať; ak doň chceš zapisovať, preveď ho príkazom qemu-img convert -O raw"_qs)
            .arg(err.details.value(1));
    case Why::DiskInUseBy:
        return byLanguage(state, u"in use by %1, PID %2: shut the virtual machine down first"_qs,
                          u"používa ho %1, PID %2: najprv vypni virtuálny počítač"_qs)
            .arg(err.details.value(0), err.details.value(1));
    case Why::DiskInUseByMorvanta:
        return byLanguage(state, u"in use by another Morvanta, PID %1: wait until it has finished"_qs,
                          u"používa ho iný Morvanta, PID %1: počkaj, kým skončí"_qs)
            .arg(err.details.value(0));
    case Why::DiskInUseByMorvantaDaemon:
        return byLanguage(state, u"in use by Morvanta's qemu-storage-daemon, PID %1: wait until it has finished"_qs,
                          u"používa ho qemu-storage-daemon programu Morvanta, PID %1: počkaj, kým skončí"_qs)
            .arg(err.details.value(0));
    case Why::DiskInUse:
        return byLanguage(state, u"a virtual machine or another program has the disk open: shut it down first"_qs,
                          u"disk má otvorený virtuálny počítač alebo iný program: najprv ho vypni"_qs);
    case Why::DiskUseUnseen:
        return byLanguage(state,
                          u"Morvanta cannot see which files the programs of the account %1 have open (PID %2, "
                          "for one), and they may have this disk open: shut that account's virtual machines down "
                          "first"_qs,
                          u"Morvanta nevidí, ktoré súbory majú otvorené programy účtu %1 (napríklad PID %2), a tie "
                          "môžu mať otvorený aj tento disk: najprv vypni virtuálne počítače tohto účtu"_qs)
            .arg(err.details.value(0), err.details.value(1));
    case Why::DiskBochsLock:
        return byLanguage(state, u"Bochs has the disk (%1): shut the virtual machine down first"_qs,
                          u"disk používa Bochs (%1): najprv vypni virtuálny počítač"_qs)
            .arg(err.details.value(0));
    case Why::DiskLoopDevice:
        return byLanguage(state, u"attached to %1: stop what uses it and detach it first (losetup -d %1)"_qs,
                          u"je pripojený ako %1: ukonči, čo ho používa, a najprv ho odpoj (losetup -d %1)"_qs)
            .arg(err.details.value(0));
    case Why::DiskOpenedWhileWriting:
        return byLanguage(state,
                          u"a virtual machine or another program opened the disk while Morvanta was writing to it, "
                          "so the write was stopped: shut it down and try again"_qs,
                          u"virtuálny počítač alebo iný program otvoril disk počas zápisu, preto sa zápis zastavil: "
                          "vypni ho a skús to znova"_qs);
    case Why::ImageFileReadOnly:
        return byLanguage(state, u"the disk image \"%1\" is read-only"_qs, u"obraz disku „%1“ je len na čítanie"_qs)
            .arg(err.details.value(0));
    case Why::DeviceReadOnly:
        return byLanguage(state, u"the disk \"%1\" is read-only"_qs, u"disk „%1“ je len na čítanie"_qs)
            .arg(err.details.value(0));
    case Why::FolderReadOnly:
        return byLanguage(state, u"the folder \"%1\" is read-only"_qs, u"priečinok „%1“ je len na čítanie"_qs)
            .arg(err.details.value(0));
    case Why::DeviceMounted:
        return byLanguage(state, u"%1 is mounted at \"%2\": give that folder as the disk instead"_qs,
                          u"%1 je pripojený v „%2“: ako disk zadaj radšej tento priečinok"_qs)
            .arg(err.details.value(0), err.details.value(1));
    case Why::DeviceBusy:
        return byLanguage(state, u"the system is using %1 (mounted, or part of a RAID or LVM volume)"_qs,
                          u"%1 používa systém (je pripojený alebo je súčasťou zväzku RAID či LVM)"_qs)
            .arg(err.details.value(0));
    case Why::FatUnwritable: {
        const QString number = err.details.value(1);
        const QString found =
            link == QLatin1String(fatfinding::MediaByte)
                ? byLanguage(state, u"FAT copy %1 does not begin with the media byte of the boot sector"_qs,
                             u"sa kópia FAT č. %1 nezačína bajtom popisovača média zo zavádzacieho sektora"_qs)
                      .arg(number)
                : byLanguage(state,
                             u"the file system reaches past the end of the image or its partition (%1 B missing)"_qs,
                             u"siaha súborový systém za koniec obrazu alebo svojho oddielu (chýba %1 B)"_qs)
                      .arg(number);
        return byLanguage(state, u"Morvanta writes only to a FAT file system it finds whole, and here %1"_qs,
                          u"Morvanta zapisuje len do súborového systému FAT, ktorý je celý v poriadku, a tu %1"_qs)
            .arg(found);
    }
    case Why::SectorSize:
        return byLanguage(state,
                          u"Morvanta writes only to disks of 512-byte sectors, and this one has sectors of %1 "
                          "bytes"_qs,
                          u"Morvanta zapisuje len na disky s 512-bajtovými sektormi a tento má sektory "
                          "s veľkosťou %1 bajtov"_qs)
            .arg(link);
    case Why::NoRoom: {
        const auto kb = [](const QString& bytes, bool up) {
            const qint64 n = bytes.toLongLong();
            return QString::number(up ? (n + 1023) / 1024 : n / 1024);
        };
        return byLanguage(state, u"needed: %1 KB, free: %2 KB"_qs,
                          u"potrebné: %1 KB, voľné: %2 KB"_qs)
            .arg(kb(link, true), kb(err.details.value(1), false));
    }
    case Why::PictureTooBig:
        return byLanguage(state, u"the picture is too big to open (%1 × %2)"_qs,
                          u"obrázok je príliš veľký na otvorenie (%1 × %2)"_qs)
            .arg(err.details.value(0), err.details.value(1));
    }
    // A reason that only repeats the error's English name adds nothing.
    SharedState english;
    english.lang = u"eng"_qs;
    if (err.reason == errorName(english, err.number))
        return QString();
    return err.number == errnum::InvalidPicture ? decoderWords(state, err.reason) : systemWords(state, err.reason);
}

void failure(Dialogs& dialogs, const SharedState& state, const QString& what, const Err& err)
{
    failures(dialogs, state, {{what, err}});
}

void failures(Dialogs& dialogs, const SharedState& state, const QList<QPair<QString, Err>>& failed)
{
    QStringList parts;
    for (const auto& [what, err] : failed) {
        QString text = what + u"\n\n"_qs + errorName(state, err.number);
        const QString reason = reasonText(state, err);
        if (!reason.isEmpty())
            text += u" ("_qs + reason + u")"_qs;
        parts.append(text);
    }
    dialogs.messageBox(parts.join(u"\n\n"_qs), Dialogs::OkOnly, byLanguage(state, u"Error!"_qs, u"Chyba!"_qs));
}

QString driveText(const SharedState& state, const DosDrive& drive)
{
    if (drive.kind == DosDrive::Kind::Image && !drive.ready) {
        // "c: [win95.qcow2: qcow2 image; convert it with ...]"
        const QString text = drive.description();
        return text.left(text.size() - 1) + u": "_qs + imageProblemText(state, drive.problem, drive.details) + u"]"_qs;
    }
    if (drive.origin == DosDrive::Origin::Found) {
        // "c: [/media/me/WIN95, ...]", "d: [win95.vdi, ...]"
        const QString text = drive.description();
        return text.left(text.size() - 1) + u", "_qs
               + byLanguage(state, u"Windows 95 disk found"_qs, u"nájdený disk Windows 95"_qs) + u"]"_qs;
    }
    return drive.description();
}
