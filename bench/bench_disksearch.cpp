// The search for Windows disks in virtual machines' images, on a home made
// here with 20 candidates: 10 raw disks and 10 qcow2 disks, half of each
// holding Windows 9x, spread over the VirtualBox, libvirt and VMware places.
// Each disk belongs to a machine in its emulator's record (a .vbox, a libvirt
// domain or a .vmx). Side by side, round by round:
//  - the whole search (findWindowsImages: the walk, the FAT looks into the raw
//    disks, one read-only QEMU view per qcow2), against a bare baseline of what
//    any look must do: one boot sector read per raw disk and one daemon start
//    and stop per qcow2 (QemuExport, no FAT read);
//  - the part a worker thread does (scanImages: the walk and the raw disks);
//  - the walk alone (candidateImages);
//  - the places and the records (ImagePlaces::ofUser), before all of these.
// Then the walk over a folder of 100,000 files that are no images, against a
// bare readdir loop over it.
//   bench_disksearch [rounds=5]

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>

#include "dos/imagesearch.h"
#include "images/diskimage.h"
#include "images/qemuexport.h"
#include "timing.h"

namespace {

bool run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MTOOLSRC"), QStringLiteral("/dev/null"));
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted())
        return false;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A 16 MiB MBR disk with a FAT16 partition, with or without Windows 9x.
bool makeDisk(const QString& path, bool windows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(16) << 20))
        return false;
    f.close();
    const QString at = path + QStringLiteral("@@1048576");
    const QString tmp = path + QStringLiteral(".txt");
    if (!run(QStringLiteral("sfdisk"), {QStringLiteral("-q"), path}, "label: dos\nstart=2048, type=6, bootable\n")
        || !run(QStringLiteral("mkfs.fat"), {QStringLiteral("-F"), QStringLiteral("16"), QStringLiteral("--offset"),
                                             QStringLiteral("2048"), path, QStringLiteral("15360")})
        || !run(QStringLiteral("mmd"), {QStringLiteral("-i"), at, QStringLiteral("::/WINDOWS")}))
        return false;
    if (!windows)
        return true;
    QFile text(tmp);
    if (!text.open(QIODevice::WriteOnly))
        return false;
    text.write("[Paths]\r\nWinDir=C:\\WINDOWS\r\n");
    text.close();
    const bool ok = run(QStringLiteral("mcopy"), {QStringLiteral("-i"), at, tmp, QStringLiteral("::/MSDOS.SYS")})
                    && run(QStringLiteral("mcopy"),
                           {QStringLiteral("-i"), at, tmp, QStringLiteral("::/WINDOWS/WIN.COM")});
    QFile::remove(tmp);
    return ok;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (!QemuEngine::current().missing().isEmpty()) {
        std::printf("qemu-storage-daemon or FUSE is missing: %s\n",
                    qPrintable(QemuEngine::current().missing().join(QStringLiteral(", "))));
        return 1;
    }
    QTemporaryDir tmp;
    const QString home = tmp.filePath(QStringLiteral("home"));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    const QString win = tmp.filePath(QStringLiteral("win.raw"));
    const QString plain = tmp.filePath(QStringLiteral("plain.raw"));
    if (!makeDisk(win, true) || !makeDisk(plain, false)) {
        std::printf("could not make the disks (sfdisk, mkfs.fat, mtools)\n");
        return 1;
    }
    const QStringList places{home + QStringLiteral("/VirtualBox VMs/vm%1"),
                             home + QStringLiteral("/.local/share/libvirt/images"),
                             home + QStringLiteral("/vmware/vm%1")};
    QStringList raws;
    QStringList qcows;
    for (int i = 0; i < 20; ++i) {
        const bool qcow = i % 2 == 1;
        const QString place = places.at(i % 3);
        const QString folder = place.contains(QLatin1String("%1")) ? place.arg(i) : place;
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/disk%1.%2").arg(i).arg(qcow ? u"qcow2"_qs : u"img"_qs);
        const QString source = (i / 2) % 2 == 0 ? win : plain;
        // Each disk is a machine's in its emulator's record, read with the
        // places: a .vbox, a libvirt domain or a .vmx.
        const QString name = QStringLiteral("vm%1").arg(i);
        const QString file = QFileInfo(path).fileName();
        QByteArray record;
        QString recordPath;
        if (i % 3 == 0) {
            recordPath = folder + u"/"_qs + name + u".vbox"_qs;
            const QByteArray uuid = QStringLiteral("{00000000-0000-4000-8000-%1}").arg(i, 12, 10, QLatin1Char('0')).toLatin1();
            record = "<?xml version=\"1.0\"?>\n<VirtualBox xmlns=\"http://www.virtualbox.org/\" version=\"1.19-linux\">\n"
                     "  <Machine uuid=\"{10000000-0000-4000-8000-000000000000}\" name=\"" + name.toLatin1() + "\">\n"
                     "    <MediaRegistry><HardDisks><HardDisk uuid=\"" + uuid + "\" location=\"" + file.toLatin1()
                     + "\" format=\"VDI\" type=\"Normal\"/></HardDisks></MediaRegistry>\n"
                     "    <StorageControllers><StorageController name=\"IDE\" type=\"PIIX4\">\n"
                     "      <AttachedDevice type=\"HardDisk\" port=\"0\" device=\"0\"><Image uuid=\"" + uuid + "\"/></AttachedDevice>\n"
                     "    </StorageController></StorageControllers>\n  </Machine>\n</VirtualBox>\n";
        } else if (i % 3 == 1) {
            recordPath = home + u"/.config/libvirt/qemu/"_qs + name + u".xml"_qs;
            record = "<domain type='kvm'>\n  <name>" + name.toLatin1() + "</name>\n  <devices>\n"
                     "    <disk type='file' device='disk'>\n      <source file='" + QFile::encodeName(path) + "'/>\n"
                     "      <target dev='hda' bus='ide'/>\n    </disk>\n  </devices>\n</domain>\n";
        } else {
            recordPath = folder + u"/"_qs + name + u".vmx"_qs;
            record = "displayName = \"" + name.toLatin1() + "\"\nide0:0.present = \"TRUE\"\nide0:0.fileName = \""
                     + file.toLatin1() + "\"\n";
        }
        QDir().mkpath(QFileInfo(recordPath).absolutePath());
        if (QFile out(recordPath); out.open(QIODevice::WriteOnly))
            out.write(record);
        if (qcow) {
            if (!run(QStringLiteral("qemu-img"),
                     {QStringLiteral("convert"), QStringLiteral("-f"), QStringLiteral("raw"), QStringLiteral("-O"),
                      QStringLiteral("qcow2"), source, path}))
                return 1;
            qcows.append(path);
        } else {
            QFile::copy(source, path);
            raws.append(path);
        }
    }

    std::vector<double> whole, worker, walk, bare, records;
    qsizetype found = 0;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point t = Clock::now();
        const ImagePlaces where = ImagePlaces::ofUser();
        records.push_back(msSince(t));

        t = Clock::now();
        found = findWindowsImages(where).size();
        whole.push_back(msSince(t));

        t = Clock::now();
        (void)scanImages(where);
        worker.push_back(msSince(t));

        t = Clock::now();
        (void)candidateImages(where);
        walk.push_back(msSince(t));

        t = Clock::now();
        for (const QString& path : std::as_const(raws)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                (void)f.read(512);
        }
        for (const QString& path : std::as_const(qcows)) {
            Result<std::unique_ptr<QemuExport>> view = QemuExport::start(path, QStringLiteral("qcow2"), false);
            if (view.ok())
                (void)view.value->stop();
        }
        bare.push_back(msSince(t));
    }
    // A folder of 100,000 files that are no images, as PCem's ROMs are: the
    // walk over it against a bare readdir loop that only reads the names.
    const QString roms = home + QStringLiteral("/.pcem/roms");
    QDir().mkpath(roms);
    for (int i = 0; i < 100000; ++i) {
        QFile f(roms + QStringLiteral("/rom%1.bin").arg(i, 6, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write("r", 1) != 1)
            return 1;
    }
    ImagePlaces romPlace;
    romPlace.folders = {home + QStringLiteral("/.pcem")};
    std::vector<double> romWalk, romBare;
    for (int r = 0; r < rounds; ++r) {
        Clock::time_point t = Clock::now();
        (void)candidateImages(romPlace);
        romWalk.push_back(msSince(t));
        t = Clock::now();
        std::vector<std::string> names;
        if (DIR* d = ::opendir(QFile::encodeName(roms).constData())) {
            while (const dirent* e = ::readdir(d))
                names.emplace_back(e->d_name);
            ::closedir(d);
        }
        romBare.push_back(msSince(t));
    }

    std::printf("20 candidates (10 raw, 10 qcow2), %lld holding Windows, %d rounds, medians:\n",
                static_cast<long long>(found), rounds);
    std::printf("  whole search      %8.1f ms   %.2fx the baseline\n", median(whole), median(whole) / median(bare));
    std::printf("  worker's part     %8.1f ms\n", median(worker));
    std::printf("  places, records   %8.3f ms   (ImagePlaces::ofUser: the emulators' records, QEMU's command lines)\n",
                median(records));
    std::printf("  the walk alone    %8.3f ms\n", median(walk));
    std::printf("  baseline          %8.1f ms   (a boot sector read per raw disk, a daemon start and stop per qcow2)\n",
                median(bare));
    std::printf("100,000 files that are no images in ~/.pcem/roms:\n");
    std::printf("  the walk          %8.1f ms   %.2fx the baseline\n", median(romWalk),
                median(romWalk) / median(romBare));
    std::printf("  baseline          %8.1f ms   (a readdir loop that keeps the names)\n", median(romBare));
    return 0;
}
