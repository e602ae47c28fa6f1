// VMware Workstation and Player. A machine is a .vmx file of lines
// `key = "value"`: displayName is the machine's name, and each virtual disk is
// DEVICE.fileName (ide0:0.fileName, scsi0:1.fileName, sata0:0.fileName,
// nvme0:0.fileName) naming the .vmdk descriptor the machine runs from, relative
// to the .vmx's folder; a CD-ROM has a deviceType of cdrom-image or
// atapi-cdrom, a device marked present = "FALSE" is not there, and a character
// VMware cannot keep in a value is written |XX in hex. After a snapshot the
// machine runs from the delta (NAME-000001.vmdk), whose descriptor names its
// parent in parentFileNameHint (VMware's Virtual Disk Format 1.1). Machines
// live in ~/vmware by default (VMware's answer in Launchpad bug 63785), and
// the library lists them in ~/.vmware/inventory.vmls as vmlistN.config.

#include "dos/machines/records.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// The lines of a .vmx or .vmls: keys in lower case, values unquoted, |XX decoded.
QHash<QString, QString> readLines(const QString& path)
{
    QHash<QString, QString> values;
    static const QRegularExpression line(QStringLiteral("^\\s*([^=#\\s][^=]*?)\\s*=\\s*\"(.*)\"\\s*$"));
    for (const QByteArray& raw : records::readRecord(path).split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw).remove(QLatin1Char('\r')));
        if (!m.hasMatch())
            continue;
        QString value = m.captured(2);
        for (qsizetype at = value.indexOf(QLatin1Char('|')); at >= 0; at = value.indexOf(QLatin1Char('|'), at + 1)) {
            const QString digits = value.mid(at + 1, 2);
            bool hex = false;
            const int code = digits.toInt(&hex, 16);
            if (hex && digits.size() == 2)
                value.replace(at, 3, QChar(code));
        }
        values.insert(m.captured(1).toLower(), value);
    }
    return values;
}

MachineRecord readVmx(const QString& path)
{
    const QHash<QString, QString> vmx = readLines(path);
    const QString base = QFileInfo(path).absolutePath();
    MachineRecord machine{u"VMware"_qs, vmx.value(u"displayname"_qs), {}};
    if (machine.name.isEmpty())
        machine.name = QFileInfo(path).completeBaseName();
    static const QRegularExpression diskKey(QStringLiteral("^((?:ide|scsi|sata|nvme)\\d+:\\d+)\\.filename$"));
    QStringList devices;
    for (auto it = vmx.cbegin(); it != vmx.cend(); ++it)
        if (const QRegularExpressionMatch m = diskKey.match(it.key()); m.hasMatch())
            devices.append(m.captured(1));
    devices.sort();  // ide0:0 before ide0:1: the order of the machine's disks
    for (const QString& device : std::as_const(devices)) {
        const QString file = vmx.value(device + u".filename"_qs);
        if (vmx.value(device + u".present"_qs).compare(u"false"_qs, Qt::CaseInsensitive) == 0
            || vmx.value(device + u".devicetype"_qs).contains(u"cdrom"_qs, Qt::CaseInsensitive)
            || !file.endsWith(u".vmdk"_qs, Qt::CaseInsensitive))
            continue;
        MachineDisk disk{records::absoluteFrom(base, file), {}};
        disk.parents = records::parentsByContent(disk.leaf);
        machine.disks.append(disk);
    }
    return machine;
}

}  // namespace

void readVmware(const UserFolders& user, EmulatorFinds& finds)
{
    const QString place = user.home + u"/vmware"_qs;
    finds.folders.append(place);
    QStringList machines;
    const QHash<QString, QString> inventory = readLines(user.home + u"/.vmware/inventory.vmls"_qs);
    for (auto it = inventory.cbegin(); it != inventory.cend(); ++it)
        if (it.key().startsWith(u"vmlist"_qs) && it.key().endsWith(u".config"_qs)
            && it.value().endsWith(u".vmx"_qs, Qt::CaseInsensitive))
            machines.append(records::absoluteFrom(user.home, it.value()));
    const QDir dir(place);
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        machines += records::filesIn(dir.absoluteFilePath(sub), u".vmx"_qs);
    machines.sort();
    QSet<QString> seen;
    for (const QString& path : std::as_const(machines)) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        MachineRecord machine = readVmx(path);
        if (!machine.disks.isEmpty())
            finds.machines.append(machine);
    }
}
