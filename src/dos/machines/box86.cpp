// 86Box. Each machine is a folder holding its 86box.cfg, an INI file whose
// [Hard disks] section names the images as hdd_01_fn, hdd_02_fn, ..., a name
// relative to the machine's folder when the image lies inside it (86Box's
// src/config.c, load_hard_disks). The managers keep a folder per machine,
// named as the user named the machine, under 86Box's data folder,
// $XDG_DATA_HOME/86Box on Linux (86Box documentation, "ROM set").

#include "dos/machines/records.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

namespace {

MachineRecord readConfig(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    MachineRecord machine{u"86Box"_qs, QFileInfo(folder).fileName(), {}};
    static const QRegularExpression key(QStringLiteral("^hdd_(\\d\\d)_fn$"));
    QString section;
    QStringList disks;  // "NN" + path, sorted below by number
    for (const QByteArray& raw : records::readRecord(path).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (section != u"hard disks"_qs || eq < 0)
            continue;
        const QRegularExpressionMatch m = key.match(line.left(eq).trimmed().toLower());
        const QString value = line.mid(eq + 1).trimmed();
        if (m.hasMatch() && !value.isEmpty())
            disks.append(m.captured(1) + records::absoluteFrom(folder, value));
    }
    disks.sort();
    for (const QString& d : std::as_const(disks)) {
        MachineDisk disk{d.mid(2), {}};
        disk.parents = records::parentsByContent(disk.leaf);
        machine.disks.append(disk);
    }
    return machine;
}

}  // namespace

void read86Box(const UserFolders& user, EmulatorFinds& finds)
{
    const QString place = user.data + u"/86Box"_qs;
    finds.folders.append(place);
    // The machine folders a few levels down: a manager may group them.
    const std::function<void(const QString&, int)> look = [&](const QString& folder, int depthLeft) {
        const QString config = folder + u"/86box.cfg"_qs;
        if (QFileInfo(config).isFile()) {
            MachineRecord machine = readConfig(config);
            if (!machine.disks.isEmpty())
                finds.machines.append(machine);
        }
        if (depthLeft == 0)
            return;
        const QDir dir(folder);
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
            look(dir.absoluteFilePath(sub), depthLeft - 1);
    };
    look(place, 3);
}
