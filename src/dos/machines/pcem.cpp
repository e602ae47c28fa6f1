// PCem. On Linux it keeps its data in ~/.pcem (PCem's README, "BSD and Linux
// supplement"), each machine a configuration file in ~/.pcem/configs named as
// the user named the machine. The hard disks of the IDE channels are its keys
// hdc_fn, hdd_fn, hde_fn and hdf_fn (PCem's src/pc.c, loadconfig).

#include "dos/machines/records.h"

#include <QFileInfo>

void readPcem(const UserFolders& user, EmulatorFinds& finds)
{
    const QString place = user.home + u"/.pcem"_qs;
    finds.folders.append(place);
    static const QStringList keys{u"hdc_fn"_qs, u"hdd_fn"_qs, u"hde_fn"_qs, u"hdf_fn"_qs};
    for (const QString& path : records::filesIn(place + u"/configs"_qs, u".cfg"_qs)) {
        MachineRecord machine{u"PCem"_qs, QFileInfo(path).completeBaseName(), {}};
        QStringList files(keys.size());
        for (const QByteArray& raw : records::readRecord(path).split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const qsizetype at = eq < 0 ? -1 : keys.indexOf(line.left(eq).trimmed().toLower());
            const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
            if (at >= 0 && !value.isEmpty())
                files[at] = records::absoluteFrom(place, value);
        }
        for (const QString& file : std::as_const(files)) {
            if (file.isEmpty())
                continue;
            MachineDisk disk{file, {}};
            disk.parents = records::parentsByContent(disk.leaf);
            machine.disks.append(disk);
        }
        if (!machine.disks.isEmpty())
            finds.machines.append(machine);
    }
}
