#pragma once
// What the emulators and managers of virtual machines record of their
// machines: each machine's name as its user knows it, and its disks, each the
// file the machine runs from (the leaf) with the files under it. One file of
// this folder reads one emulator's records; the search (imagesearch.h) reads
// them all through readEmulatorRecords. The records are only read.

#include <QList>
#include <QString>
#include <QStringList>

// The folders of this user the records are looked for in.
struct UserFolders {
    QString home;
    QString data;    // XDG_DATA_HOME, else ~/.local/share
    QString config;  // XDG_CONFIG_HOME, else ~/.config
    // Where the system keeps its records (libvirt's system daemon); read
    // where this user may read it.
    QString system = QStringLiteral("/etc");

    static UserFolders ofUser();
};

struct MachineDisk {
    QString leaf;         // the file the machine runs from, absolute
    QStringList parents;  // the files under it, nearest first
};

struct MachineRecord {
    QString emulator;  // "VirtualBox", "libvirt", "VMware", "86Box", "PCem"
    QString name;      // the machine's name in the emulator's record
    QList<MachineDisk> disks;
};

// What the records of one emulator or more give the search.
struct EmulatorFinds {
    QStringList folders;  // where machines are kept, walked for images
    QStringList files;    // disk images a record names without a machine
    QList<MachineRecord> machines;
};

// One emulator's reader: adds what it finds for `user` to `finds`.
using EmulatorReader = void (*)(const UserFolders& user, EmulatorFinds& finds);
void readVirtualBox(const UserFolders& user, EmulatorFinds& finds);  // virtualbox.cpp
void readLibvirt(const UserFolders& user, EmulatorFinds& finds);     // libvirt.cpp
void readVmware(const UserFolders& user, EmulatorFinds& finds);      // vmware.cpp
void read86Box(const UserFolders& user, EmulatorFinds& finds);       // box86.cpp
void readPcem(const UserFolders& user, EmulatorFinds& finds);        // pcem.cpp

// Every emulator's records for `user`.
EmulatorFinds readEmulatorRecords(const UserFolders& user);

// VirtualBox's global configuration (VirtualBox.xml): the hard disks it
// registers (absolute, a relative location taken from the file's folder), and
// in `folders` the default machine folder it names and the folders of the
// machines it registers. Nothing for a file that cannot be read.
QStringList virtualBoxDisks(const QString& configPath, QStringList* folders = nullptr);

// A file built on another by the records: a snapshot, an overlay, a delta.
struct RecordedChild {
    QString path;
    QString machine;
    QString emulator;
};
// The files that `image` lies under in a recorded chain, nearest first (the
// machine's leaf last), each with its machine; none for a file no chain holds
// below its leaf. The same file under another name (a link) counts.
QList<RecordedChild> recordedChildren(const QString& image, const QList<MachineRecord>& machines);
// The same from this user's records.
QList<RecordedChild> recordedChildren(const QString& image);

// Lets the rule that a parent is never written (images/imagechain.h) see
// what the records say: the files built on an image, and the folders of the
// machine whose chain holds it. Called once by the drive map; later calls do
// nothing.
void lendRecordsToImages();

// Helpers for the readers.
namespace records {
// A text record of at most a few MiB, as bytes; empty when it cannot be read.
QByteArray readRecord(const QString& path);
// `path` taken from the folder `base` when relative, cleaned.
QString absoluteFrom(const QString& base, const QString& path);
// The files a disk image names as its parent, nearest first, read from the
// image's own header or descriptor (a qcow2 backing file, a VMDK
// parentFileNameHint): only regular files, never a protocol or json: name,
// never in a loop.
QStringList parentsByContent(const QString& image);
// The files of `folder` (not below) whose names end in `suffix`, sorted.
QStringList filesIn(const QString& folder, const QString& suffix);
}  // namespace records
