#pragma once
// A virtual machine's disk may be a chain: a parent image and children built
// on it (a qcow2 overlay, a VMDK delta, a differencing VHD or VDI). Two rules
// live here. What QEMU opens is only what we read and checked: the image and
// the files it names, regular files in the image's own folder tree (or a
// folder a machine's record registers), handed to QEMU one by one so that it
// follows no name itself. And a parent with a child is never written: the
// child holds the machine's newer sectors over it.

#include <QString>
#include <QStringList>
#include <functional>

#include "base/err.h"

// One image of a chain as QEMU gets it: the top first, then each backing file.
struct ChainNode {
    QString path;      // canonical
    QString driver;    // QEMU's format driver
    QString dataFile;  // a qcow2's external data file, canonical; empty when none
};

// How a name an image holds was refused, the third detail of
// Why::ImageNamesOutside: {the image's name, the name as written, kind}.
namespace refkind {
inline constexpr const char* Outside = "outside";          // resolves out of the allowed folders
inline constexpr const char* Special = "special";          // a device, FIFO, socket or folder
inline constexpr const char* Protocol = "protocol";        // json: or a protocol QEMU would connect to
inline constexpr const char* Missing = "missing";          // names nothing that is there
inline constexpr const char* NoDataFile = "nodatafile";    // a qcow2 that needs a data file it does not name
inline constexpr const char* Loop = "loop";                // the chain comes back to an image in it
inline constexpr const char* Damaged = "damaged";          // a VMDK descriptor too long to check
inline constexpr const char* Format = "format";            // a backing format QEMU would take as a protocol
inline constexpr const char* Differencing = "differencing";  // a differencing VHD, which QEMU reads without its parent
}  // namespace refkind

// The chain QEMU is to open for `image` with `driver`, every name checked
// first; 71 (Why::ImageNamesOutside) naming the first file that is refused.
// `allowedFolders`: folders besides the image's own tree that the chain may
// use (a machine's folder, for a snapshot chain its record registers).
Result<QList<ChainNode>> imageChain(const QString& image, const QString& driver,
                                    const QStringList& allowedFolders = {});

// An image built on another.
struct ImageChild {
    QString path;
    QString emulator;  // whose record names it ("VirtualBox"); empty when found by its content
};

// The images in `image`'s own folder and its Snapshots folder that are
// built on it, told by their content: a qcow/qcow2/QED whose backing file is
// it, a VMDK whose parentFileNameHint is it (with a parentCID that is its
// CID), a differencing VHD whose parent id or locator is it, a differencing
// VDI whose parent UUID is its own.
QList<ImageChild> childrenByContent(const QString& image);

// Before anything is written into `image`: 70 (Why::ImageHasSnapshot) when
// an image is built on it, found by content, among `recorded` (what the
// emulators' records name) or through the records lookup below.
Err refuseUnderChild(const QString& image, const QList<ImageChild>& recorded = {});

// What the emulators' records say of an image (given as its canonical
// path): its children (absolute paths) and the folder of the machine that
// registers it. Set once, early, by whoever reads the records; it is called
// from the search's worker thread too. Without it only the content counts.
struct RecordedImage {
    QList<ImageChild> children;
    QStringList machineFolders;
};
void setImageRecords(std::function<RecordedImage(const QString& image)> lookup);
RecordedImage imageRecords(const QString& image);
