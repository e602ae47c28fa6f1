// VirtualBox. Its global configuration, VirtualBox.xml (in $VBOX_USER_HOME,
// else ~/.config/VirtualBox, formerly ~/.VirtualBox), registers the machines
// (MachineRegistry, MachineEntry src: the machine's .vbox file) and, in older
// versions, the media (MediaRegistry). Each machine's .vbox file names the
// machine (Machine name) and registers its media itself: a differencing image
// is a HardDisk nested in the HardDisk of its parent; the disk the machine
// runs from now is the Image uuid of an AttachedDevice of type HardDisk under
// StorageControllers, outside any Snapshot element, which keeps the
// attachments as they were when the snapshot was taken. (VirtualBox manual,
// "The Machine Folder", "Global Configuration Data"; the settings structure in
// VirtualBox's src/VBox/Main/xml/Settings.cpp.) The default machine folder is
// "$HOME/VirtualBox VMs", a machine's files in a folder of its own.

#include "dos/machines/records.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

namespace {

struct Medium {
    QString location;  // absolute
    QString parent;    // the parent's uuid, lower case; empty for a base image
};
using Media = QHash<QString, Medium>;  // by uuid, lower case

struct Settings {
    QString machine;        // Machine name
    QStringList attached;   // uuids of the hard disks attached now
    QStringList disks;      // every HardDisk location, in the file's order
    QStringList folders;    // machine folders and the default one, in the file's order
    QStringList machines;   // the .vbox files registered
};

void readSettings(const QString& path, Media& media, Settings& out)
{
    const QByteArray bytes = records::readRecord(path);
    if (bytes.isEmpty())
        return;
    const QString base = QFileInfo(path).absolutePath();
    QXmlStreamReader xml(bytes);
    QStringList open;  // uuids of the HardDisk elements around this point
    int inSnapshot = 0;
    bool inHardDiskAttachment = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"HardDisk" && !open.isEmpty())
                open.removeLast();
            else if (xml.name() == u"Snapshot" && inSnapshot > 0)
                --inSnapshot;
            else if (xml.name() == u"AttachedDevice")
                inHardDiskAttachment = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const QStringView name = xml.name();
        if (name == u"HardDisk") {
            const QString uuid = a.value(u"uuid"_qs).toString().toLower();
            const QString location = a.value(u"location"_qs).toString();
            if (!location.isEmpty()) {
                const QString absolute = records::absoluteFrom(base, location);
                out.disks.append(absolute);
                if (!uuid.isEmpty())
                    media.insert(uuid, {absolute, open.isEmpty() ? QString() : open.last()});
            }
            open.append(uuid);
        } else if (name == u"Snapshot") {
            ++inSnapshot;
        } else if (name == u"Machine" && out.machine.isEmpty()) {
            out.machine = a.value(u"name"_qs).toString();
        } else if (name == u"AttachedDevice") {
            inHardDiskAttachment = a.value(u"type"_qs) == u"HardDisk";
        } else if (name == u"Image" && inHardDiskAttachment && inSnapshot == 0) {
            out.attached.append(a.value(u"uuid"_qs).toString().toLower());
        } else if (name == u"MachineEntry" && a.hasAttribute(u"src"_qs)) {
            const QString vbox = records::absoluteFrom(base, a.value(u"src"_qs).toString());
            out.machines.append(vbox);
            out.folders.append(QFileInfo(vbox).absolutePath());
        } else if (name == u"SystemProperties" && a.hasAttribute(u"defaultMachineFolder"_qs)) {
            out.folders.append(records::absoluteFrom(base, a.value(u"defaultMachineFolder"_qs).toString()));
        }
    }
}

}  // namespace

QStringList virtualBoxDisks(const QString& configPath, QStringList* folders)
{
    Media media;
    Settings settings;
    readSettings(configPath, media, settings);
    if (folders)
        *folders += settings.folders;
    return settings.disks;
}

void readVirtualBox(const UserFolders& user, EmulatorFinds& finds)
{
    QStringList configs;
    const QString vboxHome = qEnvironmentVariable("VBOX_USER_HOME");
    if (!vboxHome.isEmpty())
        configs.append(vboxHome + u"/VirtualBox.xml"_qs);
    configs << user.config + u"/VirtualBox/VirtualBox.xml"_qs << user.home + u"/.config/VirtualBox/VirtualBox.xml"_qs
            << user.home + u"/.VirtualBox/VirtualBox.xml"_qs;
    configs.removeDuplicates();

    Media global;
    Settings registry;
    for (const QString& config : std::as_const(configs))
        readSettings(config, global, registry);
    // The disks the global registry names are looked into even where no
    // machine of ours attaches them.
    finds.files += registry.disks;
    const QStringList places = QStringList{user.home + u"/VirtualBox VMs"_qs} + registry.folders;
    finds.folders += places;

    // The machines: those registered, and any .vbox one folder below a
    // machine folder (a machine copied in, not yet registered).
    QStringList machineFiles = registry.machines;
    for (const QString& place : places) {
        const QDir dir(place);
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            machineFiles += records::filesIn(dir.absoluteFilePath(sub), u".vbox"_qs);
    }
    QSet<QString> seen;
    for (const QString& vbox : std::as_const(machineFiles)) {
        const QString canonical = QFileInfo(vbox).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        Media media = global;
        Settings settings;
        readSettings(vbox, media, settings);
        if (settings.machine.isEmpty())
            continue;
        MachineRecord machine{u"VirtualBox"_qs, settings.machine, {}};
        for (const QString& uuid : std::as_const(settings.attached)) {
            const auto it = media.constFind(uuid);
            if (it == media.cend())
                continue;
            MachineDisk disk{it->location, {}};
            QSet<QString> up{uuid};
            for (QString parent = it->parent; !parent.isEmpty() && !up.contains(parent);) {
                up.insert(parent);
                const auto p = media.constFind(parent);
                if (p == media.cend())
                    break;
                disk.parents.append(p->location);
                parent = p->parent;
            }
            machine.disks.append(disk);
        }
        finds.machines.append(machine);
    }
}
