#pragma once
// Numbered errors, as the classic BASIC runtime numbers them. Operations return
// an Err (or a Result carrying one) instead of throwing, so no exception ever
// crosses the Qt event loop; a handler that wants "resume next" keeps the Err
// and tests its number where it cares.

#include <QString>
#include <QStringList>

// Unscoped over int: a number is what the user sees ("Error 75: ...") and what
// Err::number holds, so each one compares and prints as its plain int.
namespace errnum {
enum ErrNum : int {
    None = 0,
    FileNotFound = 53,
    DiskFull = 61,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    DiskNotReady = 71,
    PathFileAccess = 75,
    PathNotFound = 76,
    InvalidPicture = 481,
};

// Which meanings of errno a caller takes: refusals only, for the calls that have
// always left a full disk to `otherwise` (an open for reading, a deletion).
enum class Meanings { NoRoomAndRefusal, RefusalOnly };

// A failed system call's errno in these numbers: DiskFull for no room (ENOSPC,
// EDQUOT), PermissionDenied for a refusal (EACCES, EPERM, EROFS, ETXTBSY),
// `otherwise` for anything else.
ErrNum ofErrno(int error, ErrNum otherwise, Meanings meanings = Meanings::NoRoomAndRefusal);

// Whether a write refused with `error` was refused because this user may not
// write there: no right (EACCES), an immutable file (EPERM), a read-only
// mount or device (EROFS).
bool meansReadOnly(int error);
}  // namespace errnum

// The system's own words for an errno, for Err::reason.
QString systemReason(int error);

// What the program itself found out about a failure, where the system has no
// words for it; the windows turn it into a sentence in the user's language,
// with `details` (names, numbers) filled in.
enum class Why {
    None,
    NoWindowsDisk,        // details: the dosdevices c: link that would choose one
    // A disk image that cannot be a drive; details: the image's file name.
    ImageQcow2,
    ImageDynamicVhd,
    ImageDynamicVdi,
    ImageSparseVmdk,  // any VMDK but one with a single flat extent
    ImageQcow,        // the first qcow
    ImageQed,
    ImageVhdx,
    ImageParallels,
    ImageBochs,
    // For the formats above, details after the file name say which part of
    // QEMU's engine is missing (qemuexport.h); without them, only "convert it".
    ImageNoFat,          // no FAT file system where one should be
    ImageVdiSnapshot,    // details: file name, the base image under the snapshots (or none found)
    ImageEngineFailed,   // details: file name, QEMU's own words
    ImageEngineStopped,  // QEMU's daemon was killed while in use; details: file name
    ImageReadOnly,       // a write refused; details: file name, the kind QEMU only reads
    ImageUnreadable,     // details: the image's name, the file that failed, the system's words
    ImageExtentOutside,  // details: the image's name, the extent as the descriptor names it
    ImageBadDescriptor,  // details: the image's name, the descriptor line that makes no sense
    // A name the image holds that QEMU is not let open; details: the image's
    // name, the name as the image writes it, the kind of refusal (imagechain.h).
    ImageNamesOutside,
    ImageHasSnapshot,      // a write refused; details: the image's name, the child as shown, whose record names it
    ImageDifferencingVhd,  // details: file name, the parent as the child names it
    // The FAT file system does not hold together (boot sector, FAT or a chain).
    FatDamaged,
    // A FAT file system sound enough to read that the writer still leaves
    // alone; details: what it found (FatMediaByte: the FAT copy's number;
    // FatPastEnd: the bytes missing), as below.
    FatUnwritable,
    // A write refused for a disk whose sectors are not of 512 bytes; details: their size.
    SectorSize,
    // A write refused for want of room; details: bytes needed, bytes free.
    NoRoom,
    // Writing refused because something else has the disk open.
    DiskInUseBy,                // details: program name, process id
    DiskInUseByMorvanta,        // another Morvanta writes into it; details: its process id
    DiskInUseByMorvantaDaemon,  // a qemu-storage-daemon a Morvanta left; details: its process id
    DiskInUse,                  // a holder this user cannot see (a lock without a process)
    DiskUseUnseen,              // no lease and processes not to be looked into; details: their account, a PID
    DiskBochsLock,              // details: the lock file's name
    DiskLoopDevice,             // details: the loop device ("/dev/loop3")
    DiskOpenedWhileWriting,     // a program opened it to write while Morvanta wrote; the write was stopped
    // Writing refused because this user may not write there; nothing was tried.
    ImageFileReadOnly,  // details: the image's file name
    DeviceReadOnly,     // details: the block device ("/dev/sdb")
    FolderReadOnly,     // details: the host folder
    // A block device the kernel has: mounted (details: the device, where it is
    // mounted) or held otherwise, by RAID or LVM (details: the device).
    DeviceMounted,
    DeviceBusy,
    // A picture whose size is beyond what the decoders are allowed to hold;
    // details: width, height.
    PictureTooBig,
};

// What Why::FatUnwritable found, as its first detail.
namespace fatfinding {
inline constexpr char MediaByte[] = "media byte";  // a FAT copy's first entry does not repeat it
inline constexpr char PastEnd[] = "past end";      // the volume reaches past its image or partition
}  // namespace fatfinding

struct [[nodiscard]] Err {
    int number = errnum::None;
    QString reason;  // the system's own words, for the user
    Why why = Why::None;
    QStringList details;

    bool failed() const { return number != errnum::None; }
    // A disk that refused as a whole: nothing else on it can be written either.
    bool wholeDiskReadOnly() const { return why == Why::ImageFileReadOnly || why == Why::DeviceReadOnly; }
    static Err ok() { return {}; }
    static Err of(int number, const QString& reason) { return {number, reason, Why::None, {}}; }
    static Err because(int number, Why why, const QStringList& details = {}, const QString& reason = {})
    {
        return {number, reason, why, details};
    }
};

template <typename T>
struct [[nodiscard]] Result {
    T value{};
    Err err;

    bool ok() const { return !err.failed(); }
};
