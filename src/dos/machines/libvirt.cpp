// libvirt, and the managers on it (virt-manager, GNOME Boxes). Each domain
// (machine) is an XML file: the session daemon's in
// $XDG_CONFIG_HOME/libvirt/qemu, the system daemon's in /etc/libvirt/qemu,
// often readable by root alone. The domain's <name> (and the <title> a
// manager may show instead) name the machine; each
// <devices><disk type='file' device='disk'> has the file the machine runs
// from in <source file=...>, and under it a <backingStore> with the source of
// the image below, nested as deep as the chain goes (libvirt's "Domain XML
// format" and "Disk image chains"). A domain defined while shut down often
// leaves the chain out; the images' own headers tell it then.

#include "dos/machines/records.h"

#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

MachineRecord readDomain(const QString& path)
{
    MachineRecord machine{u"libvirt"_qs, {}, {}};
    const QByteArray bytes = records::readRecord(path);
    if (bytes.isEmpty())
        return machine;
    const QString base = QFileInfo(path).absolutePath();
    QString name, title;
    QXmlStreamReader xml(bytes);
    int depth = 0;         // of the element being read, <domain> at 1
    bool inDisk = false;   // a file disk (not a CD or floppy)
    int stores = 0;        // <backingStore> elements open inside the disk
    MachineDisk disk;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == u"disk" && inDisk) {
                if (!disk.leaf.isEmpty()) {
                    if (disk.parents.isEmpty())
                        disk.parents = records::parentsByContent(disk.leaf);
                    machine.disks.append(disk);
                }
                inDisk = false;
            } else if (xml.name() == u"backingStore" && stores > 0) {
                --stores;
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QXmlStreamAttributes a = xml.attributes();
        if (depth == 2 && xml.name() == u"name") {
            name = xml.readElementText().trimmed();
            --depth;
        } else if (depth == 2 && xml.name() == u"title") {
            title = xml.readElementText().trimmed();
            --depth;
        } else if (xml.name() == u"disk") {
            const QString device = a.value(u"device"_qs).toString();
            inDisk = a.value(u"type"_qs) == u"file" && (device.isEmpty() || device == u"disk"_qs);
            disk = {};
            stores = 0;
        } else if (inDisk && xml.name() == u"backingStore") {
            ++stores;
        } else if (inDisk && xml.name() == u"source" && a.hasAttribute(u"file"_qs)) {
            const QString file = records::absoluteFrom(base, a.value(u"file"_qs).toString());
            if (stores == 0 && disk.leaf.isEmpty())
                disk.leaf = file;
            else if (stores == disk.parents.size() + 1)
                disk.parents.append(file);
        }
    }
    machine.name = title.isEmpty() ? name : title;
    return machine;
}

}  // namespace

void readLibvirt(const UserFolders& user, EmulatorFinds& finds)
{
    // The session daemon's default pool is "images" under its data root
    // (virt-manager's virtinst/storage.py), the system daemon's
    // /var/lib/libvirt/images; GNOME Boxes keeps a pool of its own at
    // $XDG_DATA_HOME/gnome-boxes/images (gnome-boxes, src/util-app.vala).
    finds.folders << user.data + u"/libvirt/images"_qs << u"/var/lib/libvirt/images"_qs
                  << user.data + u"/gnome-boxes/images"_qs;
    const QStringList domains = records::filesIn(user.config + u"/libvirt/qemu"_qs, u".xml"_qs)
                                + records::filesIn(user.system + u"/libvirt/qemu"_qs, u".xml"_qs);
    for (const QString& path : domains) {
        MachineRecord machine = readDomain(path);
        if (!machine.name.isEmpty() && !machine.disks.isEmpty())
            finds.machines.append(machine);
    }
}
