/*
 * Builds the list of images QEMU is to open for a disk, and finds the images built on a given one.
 * imageChain starts at the top image and follows each backing file. For every image it reads the
 * references with readImageRefs and resolves each name the image holds (VMDK extents, a qcow2 data
 * file, the backing file) against the holder's folder. Any name that is not a regular file under
 * an allowed folder is refused. childrenByContent scans the image's folder for images whose
 * references lead back to it, and refuseUnderChild adds the recorded children to that scan. The
 * records lookup is one process-wide function, guarded by a shared mutex so that it can be set on
 * one thread and called from others.
 */
#include "images/imagechain.h"

#include "images/diskimage.h"
#include "images/imagerefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include <sys/stat.h>

namespace {

// The real path of `path`, links resolved; empty when it is not there.
QString real(const QString& path)
{
    // Any realpath failure, such as a missing file, a dangling link or a path that is too long,
    // yields an empty string, which callers treat as Missing.
    char out[PATH_MAX];
    return ::realpath(QFile::encodeName(path).constData(), out) ? QFile::decodeName(out) : QString();
}

QString folderOf(const QString& canonical) { return QFileInfo(canonical).absolutePath(); }

bool within(const QString& path, const QString& folder)
{
    // The added slash keeps "/vm/a" from matching "/vm/ab/x". The root already ends in one, so it
    // is used as it is. An empty folder contains nothing.
    return !folder.isEmpty() && path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

struct Resolved {
    QString path;  // canonical, when allowed
    // Null means the name is allowed; otherwise it holds one of the refkind strings.
    const char* kind = nullptr;  // why not
};

// `name` as the image `namer` holds it, resolved as QEMU would (relative to
// the namer's folder) and checked: a regular file in one of `allowed`.
Resolved resolve(const QString& name, const QString& namer, const QStringList& allowed)
{
    if (name.isEmpty())
        return {{}, refkind::Damaged};
    // Protocol names are refused before any path work, so such a name never reaches the
    // filesystem.
    if (qemuProtocolName(name))
        return {{}, refkind::Protocol};
    // A relative name is taken beside its holder: the name "base.qcow2" held by "/vm/a/top.qcow2"
    // becomes "/vm/a/base.qcow2".
    const QString full = QDir::isAbsolutePath(name) ? name : folderOf(namer) + QLatin1Char('/') + name;
    const QString path = real(full);
    if (path.isEmpty())
        return {{}, refkind::Missing};
    struct stat st;
    // stat runs on the canonical path, so S_ISREG judges the link's target and turns away devices,
    // FIFOs, sockets and folders.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {{}, refkind::Missing};
    if (!S_ISREG(st.st_mode))
        return {{}, refkind::Special};
    // Both this path and the allowed folders are canonical, so a plain prefix test cannot be
    // fooled by links.
    for (const QString& folder : allowed)
        if (within(path, folder))
            return {path, nullptr};
    return {{}, refkind::Outside};
}

Err refused(const QString& image, const QString& name, const char* kind)
{
    const QString shown = QFileInfo(image).fileName();
    // The detail list and the message both give only the image's file name, not its full path.
    return Err::because(errnum::DiskNotReady, Why::ImageNamesOutside, {shown, name, QString::fromLatin1(kind)},
                        QStringLiteral("%1 names %2 (%3)").arg(shown, name, QString::fromLatin1(kind)));
}

// QEMU's driver for an image it is to open as a backing file, by its content.
QString driverByContent(const QString& path)
{
    // The probe's own driver wins. Otherwise the format picks one, and any format not listed here
    // is opened as raw.
    const DiskImage probed = probeDiskImage(path);
    if (!probed.qemuDriver.isEmpty())
        return probed.qemuDriver;
    switch (probed.format) {
    case ImageFormat::Vhd:
        return QStringLiteral("vpc");
    case ImageFormat::Vdi:
        return QStringLiteral("vdi");
    case ImageFormat::Vmdk:
        return QStringLiteral("vmdk");
    default:
        return QStringLiteral("raw");
    }
}

bool knownDriver(const QString& driver)
{
    static const QStringList drivers{QStringLiteral("raw"),  QStringLiteral("qcow2"),     QStringLiteral("qcow"),
                                     QStringLiteral("qed"),  QStringLiteral("vdi"),       QStringLiteral("vpc"),
                                     QStringLiteral("vhdx"), QStringLiteral("vmdk"),      QStringLiteral("parallels"),
                                     QStringLiteral("bochs")};
    // Backing formats outside this list are refused, because QEMU could take such a name as a
    // protocol.
    return drivers.contains(driver);
}

// The drivers that take a parent: QEMU follows nothing else of theirs.
bool takesBacking(const QString& driver)
{
    // A backing name is followed only for these four drivers; for any other driver the chain ends
    // at that image.
    return driver == QLatin1String("qcow2") || driver == QLatin1String("qcow") || driver == QLatin1String("qed")
           || driver == QLatin1String("vmdk");
}

std::shared_mutex recordsLock;
std::function<RecordedImage(const QString&)>& recordsLookup()
{
    // This is a function-local static, so it is built on first use. Callers hold recordsLock
    // around every access.
    static std::function<RecordedImage(const QString&)> lookup;
    return lookup;
}

// A parent's name as a differencing VHD gives it: a Windows path, relative
// (".\Win95.vhd") or absolute ("C:\VMs\Win95.vhd", taken by its file name
// beside the child, where a copied machine keeps it).
QString vhdParentName(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "C:\VMs\Win95.vhd" becomes "C:/VMs/Win95.vhd" and then "Win95.vhd", to be looked for beside
    // the child. ".\Win95.vhd" stays relative.
    if (name.size() > 2 && name[1] == QLatin1Char(':'))
        return name.section(QLatin1Char('/'), -1);
    return name;
}

}  // namespace

Result<QList<ChainNode>> imageChain(const QString& image, const QString& driver, const QStringList& allowedFolders)
{
    const QString top = real(image);
    if (top.isEmpty())
        return {{}, refused(image, image, refkind::Missing)};
    // The top image's folder is always allowed. Extra folders that do not resolve are dropped
    // without error.
    QStringList allowed{folderOf(top)};
    for (const QString& folder : allowedFolders)
        if (const QString f = real(folder); !f.isEmpty())
            allowed.append(f);

    QList<ChainNode> chain;
    QSet<QString> seen;
    QString path = top, drv = driver;
    for (;;) {
        // The seen set catches a revisited image, and the cap of 64 ends an overlong chain that
        // has no loop. Either way the refusal names the image reached.
        if (seen.contains(path) || chain.size() >= 64)
            return {{}, refused(image, path, refkind::Loop)};
        seen.insert(path);
        const ImageRefs refs = readImageRefs(path);
        if (refs.damaged)
            return {{}, refused(image, QFileInfo(path).fileName(), refkind::Damaged)};
        if (refs.format == ImageFormat::Vhd && refs.differencing)
            return {{}, refused(image, QFileInfo(path).fileName(), refkind::Differencing)};
        // The node joins the chain only after its extents and its data file have passed.
        ChainNode node{path, drv, {}};
        // QEMU's vmdk driver opens the extents itself, by their names.
        if (drv == QLatin1String("vmdk"))
            for (const QString& extent : refs.extents)
                if (const Resolved r = resolve(extent, path, allowed); r.kind)
                    return {{}, refused(image, extent, r.kind)};
        if (drv == QLatin1String("qcow2") && refs.dataFileNeeded) {
            if (refs.dataFile.isEmpty())
                return {{}, refused(image, QFileInfo(path).fileName(), refkind::NoDataFile)};
            const Resolved r = resolve(refs.dataFile, path, allowed);
            if (r.kind)
                return {{}, refused(image, refs.dataFile, r.kind)};
            node.dataFile = r.path;
        }
        chain.append(node);
        // The chain is complete when the driver takes no parent or no backing file is named.
        if (!takesBacking(drv) || refs.backing.isEmpty())
            return {chain, Err::ok()};
        const Resolved parent = resolve(refs.backing, path, allowed);
        if (parent.kind)
            return {{}, refused(image, refs.backing, parent.kind)};
        if (!refs.backingFormat.isEmpty() && !knownDriver(refs.backingFormat))
            return {{}, refused(image, refs.backingFormat, refkind::Format)};
        path = parent.path;
        // With no recorded format, the parent's own content chooses its driver.
        drv = refs.backingFormat.isEmpty() ? driverByContent(path) : refs.backingFormat;
    }
}

QList<ImageChild> childrenByContent(const QString& image)
{
    QList<ImageChild> children;
    const QString parent = real(image);
    struct stat st;
    // For anything that is not a regular file, the answer is no children.
    if (parent.isEmpty() || ::stat(QFile::encodeName(parent).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return children;
    const ImageRefs own = readImageRefs(parent);
    const QByteArray null(16, '\0');
    const QDir here(folderOf(parent));
    // The scan covers the parent's own folder and then its Snapshots subfolder, each in name
    // order.
    for (const QString& sub : {QString(), QStringLiteral("Snapshots")}) {
        const QDir dir(sub.isEmpty() ? here.path() : here.filePath(sub));
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : names) {
            const QString candidate = dir.filePath(name);
            // The parent itself is skipped, even when it is reached through a link.
            if (real(candidate) == parent)
                continue;
            const ImageRefs refs = readImageRefs(candidate);
            // A child's names resolve against the child's folder, not the parent's. Protocol names
            // never match.
            const auto namesParent = [&](const QString& named) {
                return !named.isEmpty() && !qemuProtocolName(named)
                       && real(QDir::isAbsolutePath(named) ? named : dir.filePath(named)) == parent;
            };
            bool child = false;
            switch (refs.format) {
            case ImageFormat::Qcow:
            case ImageFormat::Qcow2:
            case ImageFormat::Qed:
                child = namesParent(refs.backing);
                break;
            case ImageFormat::Vmdk:
                // QEMU holds a delta to its parent's CID only over a VMDK parent.
                child = namesParent(refs.backing) && (own.format != ImageFormat::Vmdk || refs.parentCid == own.cid);
                break;
            case ImageFormat::Vhd:
                // A differencing VHD counts as a child either by the parent's UUID, when the
                // parent is a VHD, or by any of its parent locator names.
                child = refs.differencing
                        && ((own.format == ImageFormat::Vhd && refs.parentUuid == own.uuid && own.uuid != null)
                            || std::any_of(refs.parentNames.begin(), refs.parentNames.end(),
                                           [&](const QString& n) { return namesParent(vhdParentName(n)); }));
                break;
            case ImageFormat::Vdi:
                // A VDI is matched only by UUID, and only over a VDI parent.
                child = refs.differencing && own.format == ImageFormat::Vdi && own.uuid != null
                        && refs.parentUuid == own.uuid;
                break;
            default:
                break;
            }
            if (child)
                children.append({candidate, QString()});
        }
    }
    return children;
}

Err refuseUnderChild(const QString& image, const QList<ImageChild>& recorded)
{
    const QString parent = real(image);
    struct stat st;
    if (parent.isEmpty() || ::stat(QFile::encodeName(parent).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return Err::ok();
    // The content scan runs only when neither the caller nor the records name a child.
    QList<ImageChild> children = recorded + imageRecords(parent).children;
    if (children.isEmpty())
        children = childrenByContent(parent);
    if (children.isEmpty())
        return Err::ok();
    // Only the first child is reported.
    const ImageChild& child = children.first();
    const QString folder = folderOf(parent);
    const QString childPath = QDir::cleanPath(QDir(folder).absoluteFilePath(child.path));
    // The child is shown relative to the parent's folder when it lies inside it; otherwise its
    // absolute path is shown.
    const QString shown = within(childPath, folder) ? QDir(folder).relativeFilePath(childPath) : childPath;
    const QString name = QFileInfo(parent).fileName();
    return Err::because(errnum::PermissionDenied, Why::ImageHasSnapshot, {name, shown, child.emulator},
                        QStringLiteral("%1 has a snapshot: %2").arg(name, shown));
}

void setImageRecords(std::function<RecordedImage(const QString& image)> lookup)
{
    // The exclusive lock waits out any lookup running under the shared lock below.
    const std::unique_lock hold(recordsLock);
    recordsLookup() = std::move(lookup);
}

RecordedImage imageRecords(const QString& image)
{
    const std::shared_lock hold(recordsLock);
    // With no lookup set, an empty record comes back, so only content counts. The lookup itself
    // runs while the shared lock is held.
    return recordsLookup() ? recordsLookup()(image) : RecordedImage{};
}
