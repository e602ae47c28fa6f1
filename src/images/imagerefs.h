#pragma once
// What an image names besides itself, read from its own headers and its VMDK
// descriptor: the file it is built on, an external data file, its extents,
// and the ids that tie a child to its parent. Never through QEMU: qemu-img
// info opens whatever the image names before it says what that is.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "images/diskimage.h"

struct ImageRefs {
    ImageFormat format = ImageFormat::None;
    // The parent as the image names it: a qcow/qcow2/QED backing file, a
    // VMDK parentFileNameHint. Empty when the image stands on its own.
    QString backing;
    QString backingFormat;  // as the header gives it (qcow2's extension; "raw" for QED's no-probe bit)
    // qcow2: the guest's clusters lie in another file (incompatible feature
    // bit 2), named by the header extension or not at all.
    bool dataFileNeeded = false;
    QString dataFile;
    // A VMDK text descriptor's extents, as written; a sparse VMDK is its own.
    QStringList extents;
    QString cid, parentCid;  // VMDK, in the descriptor's hex
    // A differencing VHD or VDI: its parent by id (and, for VHD, by the
    // names its parent locators and header give).
    bool differencing = false;
    QByteArray uuid;        // VHD footer's unique id, VDI's own (creation) UUID
    QByteArray parentUuid;  // VHD header's parent unique id, VDI's linkage UUID
    QStringList parentNames;
    // A VMDK descriptor too big to read whole: QEMU would take extents from
    // it that were never checked. (A header QEMU refuses itself names nothing.)
    bool damaged = false;
};

// Reads the few bytes that tell (a header, a descriptor of at most 64 KiB,
// a qcow2's first cluster); any regular file, none of them written.
ImageRefs readImageRefs(const QString& path);

// Whether QEMU would take `name` as something other than a file: "json:{...}"
// or a protocol prefix ("nbd:", "http:", "file:" ...), as it tells one by a
// colon before the first slash.
bool qemuProtocolName(const QString& name);
