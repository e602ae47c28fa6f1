#pragma once
// Finding the disk images of virtual machines in the places the common
// emulators and managers keep them, and telling which hold Windows 9x. The
// search only reads: folders a few levels down, never through a link to a
// folder, and only regular files; the look inside an image goes through the
// FAT engine, or through QEMU's read-only view for the formats it serves.

#include <QHash>
#include <QString>
#include <QStringList>

#include "dos/drive.h"
#include "dos/machines/records.h"

class DriveFiles;

// Where to look.
struct ImagePlaces {
    QStringList folders;  // looked through a few levels down
    QStringList files;    // images a manager's configuration or a running QEMU names
    // The machines the emulators' records name: each disk's leaf is a
    // candidate whatever its name, the files under it never are.
    QList<MachineRecord> machines;

    // The places and records of `user` (machines/records.h).
    static ImagePlaces of(const UserFolders& user);
    // The places of this user: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME as
    // the environment has them, the system's libvirt folder where it can be
    // read, and the QEMU processes of this user.
    static ImagePlaces ofUser();
};

// How many folders below a place an image may lie: a machine folder and its
// Snapshots folder below the place.
inline constexpr int imageSearchDepth = 3;

// The suffixes of disk image files (without the dot), which the search and
// the window's file box both go by, and the file box's patterns of them
// ("*.img *.ima ...").
const QStringList& imageSuffixes();
QString imagePatterns();

// Takes out of `images` those the drive map has already (`mapped`, by path or
// by the file a path leads to).
void leaveOutMapped(QStringList& images, const QStringList& mapped);

// The disk images named on the command lines of this user's running QEMU
// system emulators under `procRoot`.
QStringList qemuCommandLineImages(const QString& procRoot = QStringLiteral("/proc"));

// The files of the places that may be disk images by their names, and the
// leaves of the machines' disks whatever their names, each once (by device
// and inode), sorted by path. FIFOs, devices, sockets, folders named like
// images, the extents of a split VMDK, anything past the depth and the files
// a recorded disk has under its leaf (one chain is one disk) are passed over,
// as are folders that cannot be read.
QStringList candidateImages(const ImagePlaces& places, int depth = imageSearchDepth);

// Whether a drive's FAT holds Windows 9x: an MSDOS.SYS whose [Paths] WinDir
// names a folder that exists, or IO.SYS with WINDOWS\WIN.COM.
bool holdsWindows(const DriveFiles& files);

// What a look at one candidate found. NeedsQemu: a format that only QEMU
// serves, to be looked into through its daemon (lookThroughQemu).
enum class ImageLook { Windows, Other, NeedsQemu };
// The look that needs no QEMU; safe on any thread.
ImageLook lookIntoImage(const QString& path);
// The look through QEMU's read-only view, on any thread: the daemon it starts
// is stopped before it returns.
bool qemuImageHoldsWindows(const QString& path);

// The candidates as far as a worker thread can tell: those found holding
// Windows, and those still to be looked into through QEMU.
struct ImageScan {
    QStringList windows;
    QStringList qemu;
    // The machine of each candidate a record names, by its path here.
    QHash<QString, DiskOwner> owners;
    // A leaf that only its chain's base can tell about (a differencing VDI,
    // which QEMU does not read): the base looked into instead, read-only.
    QHash<QString, QString> lookAt;
};
// The images `mapped` names are left out before any is opened. On a thread
// asked to stop (QThread::requestInterruption) it ends early with what it has.
ImageScan scanImages(const ImagePlaces& places, const QStringList& mapped = {});
// Looks into the images of `scan.qemu` through QEMU, moving those holding
// Windows to `scan.windows`; on any thread, and ended early as scanImages is.
void lookThroughQemu(ImageScan& scan);

// The whole search at once, QEMU's looks included: the images holding
// Windows, sorted by path, with their machines; those of `mapped` left out
// unopened.
ImageScan searchImages(const ImagePlaces& places, const QStringList& mapped = {});
QStringList findWindowsImages(const ImagePlaces& places, const QStringList& mapped = {});
