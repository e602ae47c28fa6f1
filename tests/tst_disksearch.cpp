// Windows disks found in the images of virtual machines, several disks at
// once, and a disk image chosen from the picker's drive list and remembered.
// HOME and the XDG folders point into the test's own folder, so the search
// sees a home made here and the settings land here too.

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtEndian>

#include <csignal>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/state.h"
#include "dos/chosenimages.h"
#include "dos/imagesearch.h"
#include "fixture.h"
#include "images.h"
#include "images/qemuexport.h"
#include "modalbox.h"
#include "ui/qtdialogs.h"

using namespace images;

namespace {

const QByteArray sky = bitmap(320, 400, Qt::blue);
const QByteArray msdosSys = "[Paths]\r\nWinDir=C:\\WINDOWS\r\nWinBootDir=C:\\WINDOWS\r\nHostWinBootDrv=C\r\n";

// What a FAT volume holds besides the WINDOWS folder makeDisk makes.
struct Content {
    QByteArray msdos;  // MSDOS.SYS text, none when empty
    bool ioSys = false;
    bool winCom = false;
};

// A raw MBR disk with those files; the partition's offset.
qint64 makeWindowsDisk(const QString& path, const Content& content)
{
    const qint64 offset = makeDisk(path, 16);
    if (offset < 0)
        return -1;
    if (!content.msdos.isEmpty() && !put(path, offset, u"::/MSDOS.SYS"_qs, content.msdos))
        return -1;
    if (content.ioSys && !put(path, offset, u"::/IO.SYS"_qs, QByteArray(4096, 'i')))
        return -1;
    if (content.winCom && !put(path, offset, u"::/WINDOWS/WIN.COM"_qs, QByteArray(2048, 'w')))
        return -1;
    return offset;
}

bool convert(const QString& raw, const QString& format, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return ok(u"qemu-img"_qs, {u"convert"_qs, u"-f"_qs, u"raw"_qs, u"-O"_qs, format, raw, to});
}

// Runs `work` on a thread of its own and says whether it ended within a
// minute: a search that hangs on a FIFO fails the test instead of holding it.
template <typename Work>
bool endsInTime(Work&& work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::forward<Work>(work)));
    thread->start();
    if (thread->wait(60000))
        return true;
    thread->terminate();
    thread->wait();
    return false;
}

// VirtualBox's text form of the UUID at `at` of a VDI header: its first three
// fields are stored little-endian.
QString vdiUuid(const QByteArray& header, int at)
{
    QByteArray b = header.mid(at, 16);
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.begin() + 6);
    std::reverse(b.begin() + 6, b.begin() + 8);
    return QUuid::fromRfc4122(b).toString();
}

// A differencing VDI over `parent` as VirtualBox makes one for a snapshot:
// a dynamic VDI of qemu-img's whose header says image type 4 (differencing)
// and names the parent's UUID and modification UUID. Its own UUID, as text.
QString makeDifferencingVdi(const QString& parent, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray parentHeader = bytesOf(parent).left(0x1C8);
    if (parentHeader.size() < 0x1C8
        || !ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"vdi"_qs, path, u"16M"_qs}))
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return {};
    QByteArray header = f.read(0x1C8);
    qToLittleEndian<quint32>(4, header.data() + 0x4C);
    header.replace(0x1A8, 16, parentHeader.mid(0x188, 16));  // parent UUID
    header.replace(0x1B8, 16, parentHeader.mid(0x198, 16));  // parent's modification UUID
    f.seek(0);
    f.write(header);
    return vdiUuid(header, 0x188);
}

// A machine file as VirtualBox writes it after one snapshot: the base and the
// differencing image nested in the media registry, the snapshot's own
// attachment (the base) inside <Snapshot>, the machine's current one after.
QByteArray vboxFile(const QString& name, const QString& baseUuid, const QString& base, const QString& childUuid,
                    const QString& child)
{
    return ("<?xml version=\"1.0\"?>\n"
            "<VirtualBox xmlns=\"http://www.virtualbox.org/\" version=\"1.19-linux\">\n"
            "  <Machine uuid=\"{5d3c3f1e-0000-4000-8000-000000000001}\" name=\"" + name.toUtf8()
            + "\" OSType=\"Windows95\" currentSnapshot=\"{5d3c3f1e-0000-4000-8000-000000000002}\" "
              "snapshotFolder=\"Snapshots\">\n"
              "    <MediaRegistry>\n"
              "      <HardDisks>\n"
              "        <HardDisk uuid=\"" + baseUuid.toUtf8() + "\" location=\"" + base.toUtf8()
            + "\" format=\"VDI\" type=\"Normal\">\n"
              "          <HardDisk uuid=\"" + childUuid.toUtf8() + "\" location=\"" + child.toUtf8()
            + "\" format=\"VDI\"/>\n"
              "        </HardDisk>\n"
              "      </HardDisks>\n"
              "    </MediaRegistry>\n"
              "    <Snapshot uuid=\"{5d3c3f1e-0000-4000-8000-000000000002}\" name=\"Before the logo\">\n"
              "      <Hardware><Memory RAMSize=\"64\"/></Hardware>\n"
              "      <StorageControllers>\n"
              "        <StorageController name=\"IDE\" type=\"PIIX4\" PortCount=\"2\">\n"
              "          <AttachedDevice type=\"HardDisk\" hotpluggable=\"false\" port=\"0\" device=\"0\">\n"
              "            <Image uuid=\"" + baseUuid.toUtf8() + "\"/>\n"
              "          </AttachedDevice>\n"
              "        </StorageController>\n"
              "      </StorageControllers>\n"
              "    </Snapshot>\n"
              "    <Hardware><Memory RAMSize=\"64\"/><Boot><Order position=\"1\" device=\"HardDisk\"/></Boot></Hardware>\n"
              "    <StorageControllers>\n"
              "      <StorageController name=\"IDE\" type=\"PIIX4\" PortCount=\"2\">\n"
              "        <AttachedDevice type=\"HardDisk\" hotpluggable=\"false\" port=\"0\" device=\"0\">\n"
              "          <Image uuid=\"" + childUuid.toUtf8() + "\"/>\n"
              "        </AttachedDevice>\n"
              "        <AttachedDevice passthrough=\"false\" type=\"DVD\" port=\"1\" device=\"0\"/>\n"
              "      </StorageController>\n"
              "    </StorageControllers>\n"
              "  </Machine>\n"
              "</VirtualBox>\n");
}

// A libvirt domain as `virsh dumpxml` shows it after a disk-only snapshot:
// the overlay as the source, the image below as its backingStore.
QByteArray domainFile(const QString& name, const QString& leaf, const QString& parent)
{
    QByteArray backing;  // a domain defined while shut down names no chain
    if (!parent.isEmpty())
        backing = "        <backingStore type='file' index='1'>\n"
                  "          <format type='qcow2'/>\n"
                  "          <source file='" + parent.toUtf8() + "'/>\n"
                  "          <backingStore/>\n"
                  "        </backingStore>\n";
    return "<domain type='kvm'>\n"
           "  <name>" + name.toUtf8() + "</name>\n"
           "  <uuid>4dea22b3-1d52-d8f3-2516-782e98ab3fa0</uuid>\n"
           "  <memory unit='KiB'>65536</memory>\n"
           "  <os><type arch='i686' machine='pc'>hvm</type></os>\n"
           "  <devices>\n"
           "    <emulator>/usr/bin/qemu-system-i386</emulator>\n"
           "    <disk type='file' device='disk'>\n"
           "      <driver name='qemu' type='qcow2'/>\n"
           "      <source file='" + leaf.toUtf8() + "'/>\n" + backing +
           "      <target dev='hda' bus='ide'/>\n"
           "    </disk>\n"
           "    <disk type='file' device='cdrom'>\n"
           "      <source file='/iso/win98.iso'/>\n"
           "      <target dev='hdc' bus='ide'/>\n"
           "    </disk>\n"
           "  </devices>\n"
           "</domain>\n";
}

QStringList rowsOf(const QComboBox* box)
{
    QStringList rows;
    for (int i = 0; i < box->count(); ++i)
        rows.append(box->itemText(i));
    return rows;
}

}  // namespace

class TestDiskSearch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString home_;
    QString data_;
    QString prefix_;  // a Wine prefix with no drives
    QString table_;   // a mount table with no mounts: the run searches
    QString raw95_;   // raw disk: MSDOS.SYS naming C:\WINDOWS, WINDOWS\WIN.COM
    QString raw98_;   // raw disk: IO.SYS and WINDOWS\WIN.COM
    qint64 at_ = 0;   // partition offset of both

    // Points HOME and the XDG data folder at `home`; the configuration folder
    // stays the test's, as QSettings takes it once.
    void useHome(const QString& home)
    {
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + u"/.local/share"_qs));
    }

    // A home of its own holding one qcow2 with Windows 98 in libvirt's
    // folder, made the current one; its path.
    QString homeWithQcow(const QString& name)
    {
        const QString home = tmp_.filePath(name);
        const QString qcow = home + u"/.local/share/libvirt/images/win98.qcow2"_qs;
        if (!convert(raw98_, u"qcow2"_qs, qcow))
            return QString();
        useHome(home);
        return qcow;
    }

    // QEMU's real daemon behind a shell line of the test's (`first`), for
    // this test only.
    void daemonAfter(const QByteArray& first)
    {
        const QString script = tmp_.filePath(u"daemon-%1"_qs.arg(qHash(first)));
        Fixture::write(script, "#!/bin/sh\n" + first + "\nexec "
                                   + QFile::encodeName(QemuEngine().daemonProgram()) + " \"$@\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QemuEngine engine;
        engine.daemon = script;
        QemuEngine::set(engine);
    }

    QString qemuMissing() const
    {
        const QStringList missing = QemuEngine::current().missing();
        return missing.isEmpty() ? QString() : missing.join(u", "_qs);
    }

    // A home of its own with two machines holding Windows, each a raw disk:
    // 86Box's "Office 486" (win95.img, drive c: by path order) and a disk no
    // record names (win98.img, d:). The two images, made the current home.
    QStringList twoMachines(const QString& name, bool second = true)
    {
        const QString home = tmp_.filePath(name);
        QDir(home).removeRecursively();
        const QString box = home + u"/.local/share/86Box/Virtual Machines/Office 486"_qs;
        const QString loose = home + u"/VirtualBox VMs/Loose"_qs;
        QDir().mkpath(box);
        QDir().mkpath(loose);
        QStringList disks{box + u"/win95.img"_qs, loose + u"/win98.img"_qs};
        if (!QFile::copy(raw95_, disks.at(0)) || (second && !QFile::copy(raw98_, disks.at(1))))
            return {};
        Fixture::write(box + u"/86box.cfg"_qs, "[Hard disks]\nhdd_01_parameters = 63, 16, 32, 0, ide\n"
                                               "hdd_01_fn = win95.img\n");
        Fixture::write(tmp_.filePath(u"pics/sky.bmp"_qs), sky);
        useHome(home);
        return second ? disks : disks.mid(0, 1);
    }

private slots:
    void initTestCase()
    {
        home_ = tmp_.filePath(u"home"_qs);
        data_ = home_ + u"/.local/share"_qs;
        QDir().mkpath(home_);
        useHome(home_);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp_.filePath(u"config"_qs)));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp_.filePath(u"cache"_qs)));
        prefix_ = tmp_.filePath(u"prefix"_qs);
        QDir().mkpath(prefix_ + u"/dosdevices"_qs);
        table_ = tmp_.filePath(u"mountinfo"_qs);
        Fixture::write(table_, QByteArray());

        raw95_ = tmp_.filePath(u"win95.raw"_qs);
        at_ = makeWindowsDisk(raw95_, {msdosSys, false, true});
        QVERIFY(at_ > 0);
        raw98_ = tmp_.filePath(u"win98.raw"_qs);
        QCOMPARE(makeWindowsDisk(raw98_, {{}, true, true}), at_);
    }

    // Which FAT volumes hold Windows 9x, read through the engine.
    void windowsOrNot_data()
    {
        QTest::addColumn<QByteArray>("msdos");
        QTest::addColumn<bool>("ioSys");
        QTest::addColumn<bool>("winCom");
        QTest::addColumn<bool>("windows");
        // clang-format off
        QTest::newRow("MSDOS.SYS, its WinDir there") << msdosSys << false << false << true;
        QTest::newRow("WinDir elsewhere, missing") << QByteArray("[Paths]\r\nWinDir=D:\\WIN95\r\n") << false << true
                                                   << false;
        QTest::newRow("WinDir lower case") << QByteArray("[paths]\r\nwindir=c:\\windows\r\n") << false << false << true;
        QTest::newRow("DOS kernel MSDOS.SYS, IO.SYS, WIN.COM") << QByteArray(40000, '\x90') << true << true << true;
        QTest::newRow("IO.SYS and WIN.COM") << QByteArray() << true << true << true;
        QTest::newRow("IO.SYS, no WIN.COM") << QByteArray() << true << false << false;
        QTest::newRow("WIN.COM, no system files") << QByteArray() << false << true << false;
        // clang-format on
    }

    void windowsOrNot()
    {
        QFETCH(QByteArray, msdos);
        QFETCH(bool, ioSys);
        QFETCH(bool, winCom);
        QFETCH(bool, windows);
        const QString path = tmp_.filePath(u"look.img"_qs);
        QVERIFY(makeWindowsDisk(path, {msdos, ioSys, winCom}) > 0);
        const QByteArray before = bytesOf(path);
        QCOMPARE(lookIntoImage(path), windows ? ImageLook::Windows : ImageLook::Other);
        QVERIFY(bytesOf(path) == before);  // a look writes nothing
    }

    // The walk: only regular files named like images, each once, never into
    // a link to a folder, never past the depth; a FIFO, a socket, a folder
    // named like an image and a dangling link are passed over at once.
    void candidates()
    {
        const QString top = tmp_.filePath(u"walk"_qs);
        QDir().mkpath(top + u"/vm/Snapshots"_qs);
        QDir().mkpath(top + u"/a/b/c/d"_qs);
        QDir().mkpath(top + u"/folder.vdi"_qs);
        Fixture::write(top + u"/vm/disk.vdi"_qs, "x");
        Fixture::write(top + u"/vm/Snapshots/{1234}.vdi"_qs, "x");
        Fixture::write(top + u"/vm/notes.txt"_qs, "x");
        Fixture::write(top + u"/vm/empty.img"_qs, "");
        Fixture::write(top + u"/vm/Disk.IMG"_qs, "x");
        Fixture::write(top + u"/vm/split.vmdk"_qs, "x");
        Fixture::write(top + u"/vm/split-s001.vmdk"_qs, "x");
        Fixture::write(top + u"/vm/flat-flat.vmdk"_qs, "x");
        Fixture::write(top + u"/a/b/c/too-deep.img"_qs, "x");
        QFile::link(top + u"/vm/disk.vdi"_qs, top + u"/same.vdi"_qs);  // the same file again
        QFile::link(top, top + u"/vm/loop"_qs);                        // a loop of folders
        QFile::link(top + u"/gone"_qs, top + u"/dangling.img"_qs);
        QCOMPARE(::mkfifo(QFile::encodeName(top + u"/vm/hang.vdi"_qs).constData(), 0600), 0);
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray sockPath = QFile::encodeName(top + u"/vm/s.img"_qs);
        QVERIFY(size_t(sockPath.size()) < sizeof addr.sun_path);
        std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
        QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

        ImagePlaces places;
        places.folders = {top, top + u"/vm"_qs, tmp_.filePath(u"no-such-folder"_qs)};
        places.files = {top + u"/vm/hang.vdi"_qs, tmp_.filePath(u"no-such.img"_qs)};
        QStringList found;
        QVERIFY(endsInTime([&] { found = candidateImages(places); }));
        ::close(sock);
        for (QString& f : found)
            f = f.mid(top.size() + 1);
        QCOMPARE(found, (QStringList{u"vm/Disk.IMG"_qs, u"vm/Snapshots/{1234}.vdi"_qs, u"vm/disk.vdi"_qs,
                                     u"vm/split.vmdk"_qs}));
    }

    // VirtualBox's global configuration: registered disks (relative to its
    // folder or absolute, differencing ones nested), the default machine
    // folder and the folders of registered machines.
    void virtualBoxConfiguration()
    {
        const QString config = tmp_.filePath(u"vbox/VirtualBox.xml"_qs);
        Fixture::write(
            config, "<?xml version=\"1.0\"?>\n"
                    "<VirtualBox xmlns=\"http://www.virtualbox.org/\" version=\"1.12-linux\">\n"
                    "  <Global>\n"
                    "    <MachineRegistry>\n"
                    "      <MachineEntry uuid=\"{1}\" src=\"/srv/vms/Win95/Win95.vbox\"/>\n"
                    "    </MachineRegistry>\n"
                    "    <MediaRegistry>\n"
                    "      <HardDisks>\n"
                    "        <HardDisk uuid=\"{2}\" location=\"/srv/disks/win95.vdi\" format=\"VDI\" type=\"Normal\">\n"
                    "          <HardDisk uuid=\"{3}\" location=\"/srv/vms/Win95/Snapshots/{3}.vdi\" format=\"VDI\"/>\n"
                    "        </HardDisk>\n"
                    "        <HardDisk uuid=\"{4}\" location=\"HardDisks/old.vdi\" format=\"VDI\" type=\"Normal\"/>\n"
                    "      </HardDisks>\n"
                    "    </MediaRegistry>\n"
                    "    <SystemProperties defaultMachineFolder=\"/data/VirtualBox VMs\"/>\n"
                    "  </Global>\n"
                    "</VirtualBox>\n");
        QStringList folders;
        QCOMPARE(virtualBoxDisks(config, &folders),
                 (QStringList{u"/srv/disks/win95.vdi"_qs, u"/srv/vms/Win95/Snapshots/{3}.vdi"_qs,
                              tmp_.filePath(u"vbox/HardDisks/old.vdi"_qs)}));
        QCOMPARE(folders, (QStringList{u"/srv/vms/Win95"_qs, u"/data/VirtualBox VMs"_qs}));
        QVERIFY(virtualBoxDisks(tmp_.filePath(u"vbox/none.xml"_qs)).isEmpty());
        Fixture::write(tmp_.filePath(u"vbox/broken.xml"_qs), "<VirtualBox><HardDisk location=\"/x.vdi\"/><");
        QCOMPARE(virtualBoxDisks(tmp_.filePath(u"vbox/broken.xml"_qs)), QStringList{u"/x.vdi"_qs});
    }

    // Each emulator's records, written as its documentation shows them: the
    // machine's name, and each disk as the file it runs from with the files
    // under it, from the record or, where the record leaves the chain out,
    // from the images' own headers. CD-ROMs, absent devices and the
    // attachments kept in a snapshot are no disks.
    void emulatorRecords()
    {
        const QString home = tmp_.filePath(u"home-records"_qs);
        const UserFolders user{home, home + u"/.local/share"_qs, home + u"/.config"_qs, home + u"/etc"_qs};
        const QString vm = home + u"/VirtualBox VMs/Win95"_qs;
        Fixture::write(user.config + u"/VirtualBox/VirtualBox.xml"_qs,
                       "<?xml version=\"1.0\"?>\n<VirtualBox xmlns=\"http://www.virtualbox.org/\" version=\"1.12-linux\">\n"
                       "  <Global>\n    <MachineRegistry>\n"
                       "      <MachineEntry uuid=\"{5d3c3f1e-0000-4000-8000-000000000001}\" src=\""
                           + QFile::encodeName(vm) + "/Win95.vbox\"/>\n"
                       "    </MachineRegistry>\n  </Global>\n</VirtualBox>\n");
        Fixture::write(vm + u"/Win95.vbox"_qs, vboxFile(u"Win95"_qs, u"{1111aaaa-0000-4000-8000-000000000001}"_qs,
                                                        u"Win95.vdi"_qs, u"{2222BBBB-0000-4000-8000-000000000002}"_qs,
                                                        u"Snapshots/{2222bbbb-0000-4000-8000-000000000002}.vdi"_qs));

        // libvirt: a disk-only snapshot with its chain in the record, and a
        // system domain defined while shut down, whose overlay names its
        // backing file itself.
        const QString images = user.data + u"/libvirt/images"_qs;
        QVERIFY(convert(raw98_, u"qcow2"_qs, images + u"/win98.qcow2"_qs));
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, u"-b"_qs, u"win98.qcow2"_qs,
                                    u"-F"_qs, u"qcow2"_qs, images + u"/win98.snap1"_qs}));
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, u"-b"_qs, u"win98.snap1"_qs,
                                    u"-F"_qs, u"qcow2"_qs, images + u"/win98.snap2"_qs}));
        Fixture::write(user.config + u"/libvirt/qemu/win98.xml"_qs,
                       domainFile(u"win98"_qs, images + u"/win98.snap1"_qs, images + u"/win98.qcow2"_qs));
        Fixture::write(user.system + u"/libvirt/qemu/win98-system.xml"_qs,
                       domainFile(u"win98-system"_qs, images + u"/win98.snap2"_qs, QString()));

        // VMware: a delta after a snapshot, a CD-ROM, a disk taken out.
        const QString vmware = home + u"/vmware/Win98"_qs;
        QDir().mkpath(vmware);
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"vmdk"_qs, vmware + u"/Win98.vmdk"_qs,
                                    u"16M"_qs}));
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"vmdk"_qs, u"-b"_qs, u"Win98.vmdk"_qs,
                                    u"-F"_qs, u"vmdk"_qs, vmware + u"/Win98-000001.vmdk"_qs}));
        Fixture::write(vmware + u"/Win98.vmx"_qs, ".encoding = \"UTF-8\"\n"
                                                 "config.version = \"8\"\n"
                                                 "displayName = \"Windows 98 |22SE|22\"\n"
                                                 "guestOS = \"win98\"\n"
                                                 "ide0:0.present = \"TRUE\"\n"
                                                 "ide0:0.fileName = \"Win98-000001.vmdk\"\n"
                                                 "ide0:1.present = \"FALSE\"\n"
                                                 "ide0:1.fileName = \"Old.vmdk\"\n"
                                                 "ide1:0.present = \"TRUE\"\n"
                                                 "ide1:0.deviceType = \"cdrom-image\"\n"
                                                 "ide1:0.fileName = \"/iso/win98.iso\"\n");

        // 86Box: a machine folder of a manager's, one disk inside it, one elsewhere.
        Fixture::write(user.data + u"/86Box/Virtual Machines/My 486/86box.cfg"_qs,
                       "[General]\nvid_renderer = qt_software\n\n[Machine]\nmachine = ami486\n\n"
                       "[Hard disks]\nhdd_01_parameters = 17, 15, 980, 0, ide\nhdd_01_fn = win95.img\n"
                       "hdd_02_parameters = 63, 16, 1023, 0, ide\nhdd_02_fn = /srv/disks/data.img\n");
        // PCem: a configuration named as the machine.
        Fixture::write(home + u"/.pcem/configs/Pentium 133.cfg"_qs,
                       "model = p55t2p4\ncpu = 3\nhdc_sectors = 63\nhdc_heads = 16\nhdc_cylinders = 520\n"
                       "hdc_fn = /srv/pcem/win95.img\nhdd_fn = \n");

        const EmulatorFinds finds = readEmulatorRecords(user);
        QStringList got;
        for (const MachineRecord& m : finds.machines)
            for (const MachineDisk& d : m.disks)
                got.append(m.emulator + u"|"_qs + m.name + u"|"_qs + QStringList(QStringList{d.leaf} + d.parents)
                                                                          .join(u" < "_qs)
                                                                          .replace(home, u"~"_qs));
        QStringList want{
                          u"86Box|My 486|~/.local/share/86Box/Virtual Machines/My 486/win95.img"_qs,
                          u"86Box|My 486|/srv/disks/data.img"_qs,
                          u"PCem|Pentium 133|/srv/pcem/win95.img"_qs,
                          u"VMware|Windows 98 \"SE\"|~/vmware/Win98/Win98-000001.vmdk < ~/vmware/Win98/Win98.vmdk"_qs,
                          u"VirtualBox|Win95|~/VirtualBox VMs/Win95/Snapshots/{2222bbbb-0000-4000-8000-000000000002}.vdi"
                          " < ~/VirtualBox VMs/Win95/Win95.vdi"_qs,
                          u"libvirt|win98-system|~/.local/share/libvirt/images/win98.snap2 < "
                          "~/.local/share/libvirt/images/win98.snap1 < ~/.local/share/libvirt/images/win98.qcow2"_qs,
                          u"libvirt|win98|~/.local/share/libvirt/images/win98.snap1 < "
                          "~/.local/share/libvirt/images/win98.qcow2"_qs,
                      };
        got.sort();
        want.sort();
        QCOMPARE(got, want);
        QVERIFY(finds.folders.contains(home + u"/VirtualBox VMs"_qs));
        QVERIFY(finds.folders.contains(home + u"/.pcem"_qs));

        // What is built on a file, for a write into it to be refused.
        const auto children = [&](const QString& path) {
            QStringList text;
            for (const RecordedChild& c : recordedChildren(path, finds.machines))
                text.append(QFileInfo(c.path).fileName() + u" of "_qs + c.machine + u" ("_qs + c.emulator + u")"_qs);
            text.sort();
            return text;
        };
        QCOMPARE(children(images + u"/win98.qcow2"_qs),
                 (QStringList{u"win98.snap1 of win98 (libvirt)"_qs, u"win98.snap1 of win98-system (libvirt)"_qs,
                              u"win98.snap2 of win98-system (libvirt)"_qs}));
        QCOMPARE(children(images + u"/win98.snap2"_qs), QStringList{});  // a leaf
        QFile::link(vmware + u"/Win98.vmdk"_qs, tmp_.filePath(u"link.vmdk"_qs));
        QCOMPARE(children(tmp_.filePath(u"link.vmdk"_qs)), QStringList{u"Win98-000001.vmdk of Windows 98 \"SE\" (VMware)"_qs});
    }

    // The disks on the command lines of this user's QEMU processes, read
    // from a /proc made here.
    void qemuCommandLines()
    {
        const QString proc = tmp_.filePath(u"proc"_qs);
        const auto process = [&](const QString& pid, const QByteArray& cmdline, const QString& cwd) {
            QDir().mkpath(proc + u"/"_qs + pid);
            Fixture::write(proc + u"/"_qs + pid + u"/cmdline"_qs, cmdline);
            QFile::link(cwd, proc + u"/"_qs + pid + u"/cwd"_qs);
        };
        const auto line = [](const QList<QByteArray>& args) { return args.join('\0') + '\0'; };
        process(u"100"_qs,
                line({"qemu-system-i386", "-m", "64", "-hda", "/vm/a.img", "-drive",
                      "if=ide,file=/vm/b,,c.qcow2,format=qcow2", "-cdrom", "/iso/w95.iso"}),
                u"/"_qs);
        process(u"101"_qs, line({"/usr/bin/qemu-system-x86_64", "-enable-kvm", "win98.img"}), u"/home/me/vm"_qs);
        process(u"102"_qs, line({"bash", "/vm/not-qemu.img"}), u"/"_qs);
        process(u"self"_qs, line({"qemu-system-i386", "/vm/self.img"}), u"/"_qs);
        QDir().mkpath(proc + u"/103"_qs);  // a process that has ended: no cmdline
        QStringList found = qemuCommandLineImages(proc);
        found.sort();
        QCOMPARE(found, (QStringList{u"/home/me/vm/win98.img"_qs, u"/vm/a.img"_qs, u"/vm/b,c.qcow2"_qs}));
    }

    // The fixture home: a VirtualBox machine with a dynamic VDI holding
    // Windows 95, libvirt's folder with a qcow2 holding Windows 98 and one
    // with no FAT at all, and a VMware folder with a raw disk holding DOS
    // alone. Exactly the two Windows disks become drives, c: and d: in the
    // order of their paths, found after the window is up; a write through d:
    // lands in its image alone.
    void disksOfVirtualMachines()
    {
        if (const QString missing = qemuMissing(); !missing.isEmpty())
            QSKIP(qPrintable(u"the QEMU formats need qemu-storage-daemon and FUSE; missing here: "_qs + missing));
        const QString vdi = home_ + u"/VirtualBox VMs/Win95/Win95.vdi"_qs;
        const QString qcow = data_ + u"/libvirt/images/win98.qcow2"_qs;
        const QString blank = data_ + u"/libvirt/images/blank.qcow2"_qs;
        const QString dos = home_ + u"/vmware/DOS/dos.img"_qs;
        QVERIFY(convert(raw95_, u"vdi"_qs, vdi));
        QVERIFY(convert(raw98_, u"qcow2"_qs, qcow));
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, blank, u"16M"_qs}));
        QDir().mkpath(QFileInfo(dos).absolutePath());
        QVERIFY(makeWindowsDisk(dos, {}) > 0);
        const QByteArray qcowBefore = bytesOf(qcow);
        const QByteArray blankBefore = bytesOf(blank);
        const QByteArray dosBefore = bytesOf(dos);
        Fixture::write(tmp_.filePath(u"pics/sky.bmp"_qs), sky);

        auto scripted = std::make_unique<ScriptedDialogs>();
        ScriptedDialogs& dialogs = *scripted;
        Context ctx(std::move(scripted), prefix_, QString(), table_);
        QCOMPARE(ctx.fs().drives().size(), 1);  // z: alone until the search has run
        ctx.form1().load();
        ctx.form1().Option5->click();  // English
        ctx.findDisksSoon();
        QVERIFY(!ctx.disks().finished());  // the window is not held up
        QTRY_VERIFY_WITH_TIMEOUT(ctx.disks().finished(), 60000);
        QVERIFY(!ctx.fs().searchesForImages());

        QStringList drives;
        for (const DosDrive& d : ctx.fs().drives())
            drives.append(driveText(ctx.state(), d));
        QCOMPARE(drives, (QStringList{u"c: [win98.qcow2, Windows 95 disk found]"_qs,
                                      u"d: [Win95.vdi, Windows 95 disk found]"_qs, u"z: [/]"_qs}));
        ctx.form1().Option4->click();  // Slovak
        ctx.form3().load();
        QCOMPARE(rowsOf(ctx.form3().Drive1),
                 (QStringList{u"c: [win98.qcow2, nájdený disk Windows 95]"_qs,
                              u"d: [Win95.vdi, nájdený disk Windows 95]"_qs, u"z: [/]"_qs, u"Obraz disku…"_qs}));
        ctx.form3().unload();

        // Win95.vdi chosen of the two is C:, and the wait logo goes to its
        // Windows folder.
        ctx.form1().Option2->setChecked(true);
        ctx.state().source = ctx.fs().dosPathOf(tmp_.filePath(u"pics/sky.bmp"_qs));
        dialogs.choiceAnswers.enqueue(1);
        dialogs.answerInputs({u"c:\\WINDOWS"_qs});
        ctx.logos().putlogo();
        QCOMPARE(dialogs.shown.size(), 2);  // which Windows, the folder; no error
        const QString back = tmp_.filePath(u"back.raw"_qs);
        QFile::remove(back);
        QVERIFY(ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"raw"_qs, vdi, back}));
        QCOMPARE(fileIn(back, at_, u"::/WINDOWS/LOGOW.SYS"_qs), sky);
        QVERIFY(fsckClean(back, at_));
        QVERIFY(bytesOf(qcow) == qcowBefore);
        QVERIFY(bytesOf(blank) == blankBefore);
        QVERIFY(bytesOf(dos) == dosBefore);
    }

    // Machines with snapshots, as their emulators leave them: libvirt's
    // disk-only snapshot win98.snap1 over win98.qcow2, a VMware delta over its
    // parent beside a second Windows disk of the same machine, and a
    // VirtualBox machine running from a differencing VDI in Snapshots/. Each
    // machine's disk is one drive, the file it runs from, named by the
    // machine; no parent is a drive. A write through the libvirt drive goes
    // into the overlay and leaves its parent as it was. Without the domain's
    // record the same files name no machine.
    void machinesAsDrives()
    {
        if (const QString missing = qemuMissing(); !missing.isEmpty())
            QSKIP(qPrintable(u"the QEMU formats need qemu-storage-daemon and FUSE; missing here: "_qs + missing));
        const QString home = tmp_.filePath(u"home-machines"_qs);
        const QString data = home + u"/.local/share"_qs;
        const QString images = data + u"/libvirt/images"_qs;
        QVERIFY(convert(raw98_, u"qcow2"_qs, images + u"/win98.qcow2"_qs));
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, u"-b"_qs, u"win98.qcow2"_qs,
                                    u"-F"_qs, u"qcow2"_qs, images + u"/win98.snap1"_qs}));
        const QString domain = tmp_.filePath(u"config/libvirt/qemu/win98.xml"_qs);
        Fixture::write(domain, domainFile(u"win98"_qs, images + u"/win98.snap1"_qs, images + u"/win98.qcow2"_qs));

        const QString vmware = home + u"/vmware/Win98"_qs;
        QVERIFY(convert(raw98_, u"vmdk"_qs, vmware + u"/Win98.vmdk"_qs));
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"vmdk"_qs, u"-b"_qs, u"Win98.vmdk"_qs,
                                    u"-F"_qs, u"vmdk"_qs, vmware + u"/Win98-000001.vmdk"_qs}));
        QVERIFY(convert(raw95_, u"vmdk"_qs, vmware + u"/Second.vmdk"_qs));
        Fixture::write(vmware + u"/Win98.vmx"_qs, "displayName = \"Windows 98\"\n"
                                                 "ide0:0.present = \"TRUE\"\n"
                                                 "ide0:0.fileName = \"Win98-000001.vmdk\"\n"
                                                 "ide0:1.present = \"TRUE\"\n"
                                                 "ide0:1.fileName = \"Second.vmdk\"\n");

        const QString vm = home + u"/VirtualBox VMs/Win95"_qs;
        QVERIFY(convert(raw95_, u"vdi"_qs, vm + u"/Win95.vdi"_qs));
        const QString baseUuid = vdiUuid(bytesOf(vm + u"/Win95.vdi"_qs), 0x188);
        const QString childUuid = makeDifferencingVdi(vm + u"/Win95.vdi"_qs, vm + u"/Snapshots/child.vdi"_qs);
        QVERIFY(!childUuid.isEmpty());
        const QString child = u"Snapshots/"_qs + childUuid + u".vdi"_qs;
        QVERIFY(QFile::rename(vm + u"/Snapshots/child.vdi"_qs, vm + u"/"_qs + child));
        Fixture::write(vm + u"/Win95.vbox"_qs, vboxFile(u"Win95"_qs, baseUuid, u"Win95.vdi"_qs, childUuid, child));

        QMap<QString, QByteArray> before;
        for (const QString& f : {images + u"/win98.qcow2"_qs, vmware + u"/Win98.vmdk"_qs, vm + u"/Win95.vdi"_qs,
                                 vm + u"/"_qs + child})
            before.insert(f, bytesOf(f));
        Fixture::write(tmp_.filePath(u"pics/sky.bmp"_qs), sky);
        useHome(home);

        const QString snapshotWords = u"d: [Win95 (VirtualBox): %1.vdi: "_qs.arg(childUuid);
        {
            auto scripted = std::make_unique<ScriptedDialogs>();
            ScriptedDialogs& dialogs = *scripted;
            Context ctx(std::move(scripted), prefix_, QString(), table_);
            ctx.form1().load();
            ctx.form1().Option5->click();  // English
            ctx.findDisksNow();
            QStringList drives;
            for (const DosDrive& d : ctx.fs().drives())
                drives.append(driveText(ctx.state(), d));
            QCOMPARE(drives.size(), 5);
            QCOMPARE(drives.at(0), u"c: [win98 (libvirt): win98.snap1, Windows 95 disk found]"_qs);
            QVERIFY2(drives.at(1).startsWith(snapshotWords), qPrintable(drives.at(1)));
            QCOMPARE(drives.mid(2), (QStringList{u"e: [Windows 98 (VMware): Second.vmdk, Windows 95 disk found]"_qs,
                                                 u"f: [Windows 98 (VMware): Win98-000001.vmdk, Windows 95 disk found]"_qs,
                                                 u"z: [/]"_qs}));
            ctx.form3().load();
            QCOMPARE(rowsOf(ctx.form3().Drive1).mid(0, 1), QStringList{drives.at(0)});
            ctx.form3().unload();

            // The wait logo through c: lands in the overlay. The machines
            // whose disks can take it are asked about.
            ctx.form1().Option2->setChecked(true);
            ctx.state().source = ctx.fs().dosPathOf(tmp_.filePath(u"pics/sky.bmp"_qs));
            dialogs.choiceAnswers.enqueue(0);
            dialogs.answerInputs({u"c:\\WINDOWS"_qs});
            ctx.logos().putlogo();
            QCOMPARE(dialogs.shown.size(), 2);  // which Windows, the folder; no error
            QCOMPARE(dialogs.shown.first().items, (QStringList{drives.at(0), drives.at(2), drives.at(3)}));
        }
        const QString back = tmp_.filePath(u"back-overlay.raw"_qs);
        QFile::remove(back);
        QVERIFY(ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"raw"_qs, images + u"/win98.snap1"_qs, back}));
        QCOMPARE(fileIn(back, at_, u"::/WINDOWS/LOGOW.SYS"_qs), sky);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(bytesOf(it.key()) == it.value(), qPrintable(it.key()));

        // Without the domain's record, no drive is named by libvirt's machine.
        QVERIFY(QFile::remove(domain));
        {
            DosFileServices fs(prefix_, QString(), table_);
            fs.addFoundDisks();
            for (const DosDrive& d : fs.drives())
                QVERIFY2(!d.description().contains(u"(libvirt)"_qs), qPrintable(d.description()));
        }
        useHome(home_);
    }

    // With no record at all, a parent that a child is built on is still no
    // drive: the child found by its content is, whatever its name.
    void chainsByContentAlone()
    {
        if (const QString missing = qemuMissing(); !missing.isEmpty())
            QSKIP(qPrintable(u"the QEMU formats need qemu-storage-daemon and FUSE; missing here: "_qs + missing));
        const QString home = tmp_.filePath(u"home-content"_qs);
        const QString images = home + u"/.local/share/libvirt/images"_qs;
        QVERIFY(convert(raw98_, u"qcow2"_qs, images + u"/win98.qcow2"_qs));
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, u"-b"_qs, u"win98.qcow2"_qs,
                                    u"-F"_qs, u"qcow2"_qs, images + u"/win98.snap1"_qs}));
        const QString vmware = home + u"/vmware/Win98"_qs;
        QVERIFY(convert(raw98_, u"vmdk"_qs, vmware + u"/Win98.vmdk"_qs));
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"vmdk"_qs, u"-b"_qs, u"Win98.vmdk"_qs,
                                    u"-F"_qs, u"vmdk"_qs, vmware + u"/Win98-000001.vmdk"_qs}));
        useHome(home);
        {
            SharedState english;
            english.lang = u"eng"_qs;
            DosFileServices fs(prefix_, QString(), table_);
            fs.addFoundDisks();
            QStringList drives;
            for (const DosDrive& d : fs.drives())
                drives.append(driveText(english, d));
            QCOMPARE(drives, (QStringList{u"c: [win98.snap1, Windows 95 disk found]"_qs,
                                          u"d: [Win98-000001.vmdk, Windows 95 disk found]"_qs, u"z: [/]"_qs}));
        }
        useHome(home_);
    }

    // A snapshot that only the machine's record ties to its parent, in a
    // folder of its own: the parent is still never written, and the overlay,
    // whose backing file lies outside its folder, is opened because the
    // record registers that chain.
    void recordedChildElsewhere()
    {
        if (const QString missing = qemuMissing(); !missing.isEmpty())
            QSKIP(qPrintable(u"the QEMU formats need qemu-storage-daemon and FUSE; missing here: "_qs + missing));
        const QString home = tmp_.filePath(u"home-elsewhere"_qs);
        const QString images = home + u"/.local/share/libvirt/images"_qs;
        const QString snaps = home + u"/.local/share/libvirt/snapshots"_qs;
        const QString parent = images + u"/win98.qcow2"_qs;
        const QString leaf = snaps + u"/win98.snap1"_qs;
        QVERIFY(convert(raw98_, u"qcow2"_qs, parent));
        QVERIFY(QDir().mkpath(snaps));
        QVERIFY(ok(u"qemu-img"_qs, {u"create"_qs, u"-q"_qs, u"-f"_qs, u"qcow2"_qs, u"-b"_qs, parent, u"-F"_qs,
                                    u"qcow2"_qs, leaf}));
        const QString domain = tmp_.filePath(u"config/libvirt/qemu/win98.xml"_qs);
        Fixture::write(domain, domainFile(u"win98"_qs, leaf, parent));
        Fixture::write(tmp_.filePath(u"pics/sky.bmp"_qs), sky);
        const QByteArray before = bytesOf(parent);
        useHome(home);

        const auto install = [&](const QString& driveC) {
            auto scripted = std::make_unique<ScriptedDialogs>();
            ScriptedDialogs& dialogs = *scripted;
            Context ctx(std::move(scripted), prefix_, driveC, table_);
            ctx.form1().load();
            ctx.form1().Option5->click();  // English
            ctx.form1().Option1->setChecked(true);
            ctx.state().source = ctx.fs().dosPathOf(tmp_.filePath(u"pics/sky.bmp"_qs));
            ctx.logos().putlogo();
            return dialogs.shown.isEmpty() ? QString() : dialogs.shown.constLast().text;
        };
        const QString refused = install(parent);
        QVERIFY2(refused.contains(u"win98.snap1"_qs), qPrintable(refused));
        QCOMPARE(bytesOf(parent), before);

        QCOMPARE(install(leaf), QString());
        QCOMPARE(bytesOf(parent), before);
        const QString back = tmp_.filePath(u"back-elsewhere.raw"_qs);
        QFile::remove(back);
        QVERIFY(ok(u"qemu-img"_qs, {u"convert"_qs, u"-O"_qs, u"raw"_qs, leaf, back}));
        QCOMPARE(fileIn(back, at_, u"::/LOGO.SYS"_qs), sky);
        QVERIFY(QFile::remove(domain));
        useHome(home_);
    }

    // A look through QEMU is made on the worker: a daemon slow to answer
    // holds up no window, and the image is found once it answers.
    void slowDaemonHoldsUpNoWindow()
    {
        if (const QString missing = qemuMissing(); !missing.isEmpty())
            QSKIP(qPrintable(u"the QEMU formats need qemu-storage-daemon and FUSE; missing here: "_qs + missing));
        QVERIFY(!homeWithQcow(u"home-slow"_qs).isEmpty());
        daemonAfter("sleep 2");  // two seconds late

        {
            Context ctx(std::make_unique<ScriptedDialogs>(), prefix_, QString(), table_);
            ctx.form1().load();
            ctx.findDisksSoon();
            QElapsedTimer clock, since;
            clock.start();
            since.start();
            qint64 longest = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                longest = std::max(longest, since.restart());
            });
            tick.start(10);
            QTRY_VERIFY_WITH_TIMEOUT(ctx.disks().finished(), 60000);
            QVERIFY2(clock.elapsed() >= 2000, "the daemon was not the slow one");
            QVERIFY2(longest < 1000, qPrintable(u"the window did not answer for %1 ms"_qs.arg(longest)));
            QVERIFY(ctx.fs().drive(u'c'));
            QCOMPARE(ctx.fs().drive(u'c')->description(), u"c: [win98.qcow2]"_qs);
        }
        QemuEngine::set(QemuEngine{});
        useHome(home_);
    }

    // Closing the window while the search's worker waits for a daemon that
    // never answers (nor heeds SIGTERM) ends at once, and the daemon with it.
    void closingWhileADaemonIsDeaf()
    {
        QVERIFY(!homeWithQcow(u"home-deaf"_qs).isEmpty());
        const QString started = tmp_.filePath(u"deaf-started"_qs);
        const QString script = tmp_.filePath(u"deaf-daemon"_qs);
        Fixture::write(script,
                       "#!/bin/sh\necho $$ >" + QFile::encodeName(started) + "\ntrap '' TERM\nexec sleep 600\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QemuEngine engine;
        engine.daemon = script;
        QemuEngine::set(engine);
        if (const QString missing = qemuMissing(); !missing.isEmpty()) {
            QemuEngine::set(QemuEngine{});
            useHome(home_);
            QSKIP(qPrintable(u"a look through QEMU needs FUSE; missing here: "_qs + missing));
        }
        QElapsedTimer closing;
        {
            Context ctx(std::make_unique<ScriptedDialogs>(), prefix_, QString(), table_);
            ctx.form1().load();
            ctx.findDisksSoon();
            QTRY_VERIFY_WITH_TIMEOUT(!bytesOf(started).isEmpty(), 30000);
            closing.start();
        }
        const qint64 took = closing.elapsed();
        QemuEngine::set(QemuEngine{});
        useHome(home_);
        qInfo("closed in %lld ms", took);
        // Not a measure of speed: the start waited 30 s for the daemon, and
        // its stop 15 s more.
        QVERIFY2(took < 5000, qPrintable(u"closing took %1 ms"_qs.arg(took)));
        const pid_t daemon = pid_t(bytesOf(started).trimmed().toLong());
        QVERIFY(daemon > 0);
        QVERIFY2(::kill(daemon, 0) != 0, "the daemon outlived the search");
    }

    // An image that is a drive already (a dosdevices entry) is not looked
    // into again: a look would hold it while the user writes to it.
    void mappedImageNotLookedIntoAgain()
    {
        if (const QString missing = qemuMissing(); !missing.isEmpty())
            QSKIP(qPrintable(u"the QEMU formats need qemu-storage-daemon and FUSE; missing here: "_qs + missing));
        const QString qcow = homeWithQcow(u"home-mapped"_qs);
        QVERIFY(!qcow.isEmpty());
        const QString prefix = tmp_.filePath(u"prefix-mapped"_qs);
        QDir().mkpath(prefix + u"/dosdevices"_qs);
        QVERIFY(QFile::link(qcow, prefix + u"/dosdevices/d:"_qs));
        const QString starts = tmp_.filePath(u"daemon-starts"_qs);
        daemonAfter("echo x >>" + QFile::encodeName(starts));  // each start marked
        {
            Context ctx(std::make_unique<ScriptedDialogs>(), prefix, QString(), table_);
            const QByteArray before = bytesOf(starts);
            ctx.findDisksNow();
            QCOMPARE(bytesOf(starts), before);  // no look through QEMU at all
            QVERIFY(!ctx.fs().drive(u'c'));
            QCOMPARE(ctx.fs().drive(u'd')->origin, DosDrive::Origin::Dosdevices);
        }
        {
            // --list's road leaves it out as well.
            DosFileServices fs(prefix, QString(), table_);
            const QByteArray before = bytesOf(starts);
            fs.addFoundDisks();
            QCOMPARE(bytesOf(starts), before);
            QVERIFY(!fs.drive(u'c'));
        }
        QemuEngine::set(QemuEngine{});
        useHome(home_);
    }

    // Nothing is looked for when the argument names the disk, nor twice in a
    // run; the blocking entry point adds what a search finds.
    void searchOncePerRun()
    {
        const QString emptyHome = tmp_.filePath(u"home-once"_qs);
        QDir().mkpath(emptyHome + u"/VirtualBox VMs/Win98"_qs);
        useHome(emptyHome);
        QFile::copy(raw98_, emptyHome + u"/VirtualBox VMs/Win98/win98.img"_qs);

        DosFileServices withArgument(prefix_, raw95_, table_);
        QVERIFY(!withArgument.searchesForImages());
        withArgument.addFoundDisks();
        QCOMPARE(withArgument.drives().size(), 2);  // c: and z:

        DosFileServices fs(prefix_, QString(), table_);
        QVERIFY(fs.searchesForImages());
        fs.addFoundDisks();
        QVERIFY(!fs.searchesForImages());
        QCOMPARE(fs.drive(u'c')->description(), u"c: [win98.img]"_qs);
        QCOMPARE(fs.drive(u'c')->origin, DosDrive::Origin::Found);
        QFile::copy(raw95_, emptyHome + u"/VirtualBox VMs/Win98/win95.img"_qs);
        fs.addFoundDisks();  // the run has searched: nothing new
        QVERIFY(!fs.drive(u'd'));
        useHome(home_);
    }

    // "Disk image…" through Qt's own file box: the path typed and accepted,
    // the image becomes the next free letter, selected, and comes back at the
    // next start; Escape leaves the drive as it was; once the image has
    // gone, the next start drops it without a word and forgets it.
    void chosenThroughTheFileBox()
    {
        const QString emptyHome = tmp_.filePath(u"home-empty"_qs);
        QDir().mkpath(emptyHome);
        useHome(emptyHome);
        const QString chosen = tmp_.filePath(u"chosen/win95.img"_qs);
        QDir().mkpath(QFileInfo(chosen).absolutePath());
        QVERIFY(QFile::copy(raw95_, chosen));

        // Types the path into the box and accepts it, or Escape for none, for
        // as long as the box is up.
        const auto answer = [](const QString& path) {
            return [path](QFileDialog* box) {
                auto* name = box->findChild<QLineEdit*>(u"fileNameEdit"_qs);
                if (path.isEmpty() || !name) {
                    box->reject();
                    return;
                }
                name->setFocus();
                name->setText(path);
                QMetaObject::invokeMethod(box, "accept");
            };
        };
        {
            auto boxes = std::make_unique<QtDialogs>();
            Context ctx(std::move(boxes), prefix_, QString(), table_);
            ctx.form1().load();
            ctx.form1().Option5->click();  // English
            ctx.form3().load();
            DriveListBox* list = ctx.form3().Drive1;
            QCOMPARE(rowsOf(list), (QStringList{u"z: [/]"_qs, u"Disk image…"_qs}));

            {
                AnswerBox<QFileDialog> escape(answer(QString()));
                list->setCurrentIndex(list->count() - 1);
                QVERIFY2(escape.done(), qPrintable(escape.why()));
            }
            QCOMPARE(list->currentText(), u"z: [/]"_qs);
            QCOMPARE(ctx.fs().drives().size(), 1);

            {
                AnswerBox<QFileDialog> choose(answer(chosen));
                list->setCurrentIndex(list->count() - 1);
                QVERIFY2(choose.done(), qPrintable(choose.why()));
            }
            QCOMPARE(rowsOf(list), (QStringList{u"c: [win95.img]"_qs, u"z: [/]"_qs, u"Disk image…"_qs}));
            QCOMPARE(list->currentText(), u"c: [win95.img]"_qs);
            QCOMPARE(ctx.form3().Dir1->path(), u"c:\\"_qs);
            QVERIFY(ctx.form3().File1->count() > 0);  // MSDOS.SYS
        }
        QCOMPARE(chosenimages::remembered(), QStringList{chosen});
        QVERIFY(QFileInfo::exists(tmp_.filePath(u"config/morvanta/morvanta.conf"_qs)));
        {
            Context again(std::make_unique<ScriptedDialogs>(), prefix_, QString(), table_);
            again.findDisksNow();
            QCOMPARE(again.fs().drive(u'c')->description(), u"c: [win95.img]"_qs);
            QCOMPARE(again.fs().drive(u'c')->origin, DosDrive::Origin::Chosen);
        }
        {
            // --list's road: the file services alone, without the window.
            DosFileServices fs(prefix_, QString(), table_);
            fs.addFoundDisks();
            QVERIFY(fs.drive(u'c'));
            QCOMPARE(fs.drive(u'c')->description(), u"c: [win95.img]"_qs);
        }
        QVERIFY(QFile::remove(chosen));
        {
            auto scripted = std::make_unique<ScriptedDialogs>();
            ScriptedDialogs& dialogs = *scripted;
            Context gone(std::move(scripted), prefix_, QString(), table_);
            gone.form1().load();
            gone.form3().load();
            QCOMPARE(gone.fs().drives().size(), 1);
            QVERIFY(dialogs.shown.isEmpty());
        }
        QVERIFY(chosenimages::remembered().isEmpty());
        useHome(home_);
    }

    // A remembered qcow2 comes back as a drive at once, its view started when
    // it is read; without QEMU's daemon it comes back saying what is missing.
    void rememberedQemuImage()
    {
        const QString emptyHome = tmp_.filePath(u"home-qemu"_qs);
        QDir().mkpath(emptyHome);
        useHome(emptyHome);
        const QString qcow = tmp_.filePath(u"remembered/win98.qcow2"_qs);
        QVERIFY(convert(raw98_, u"qcow2"_qs, qcow));
        chosenimages::remember(qcow);
        {
            QemuEngine engine;
            engine.daemon = u"no-such-qemu-storage-daemon"_qs;
            QemuEngine::set(engine);
            Context ctx(std::make_unique<ScriptedDialogs>(), prefix_, QString(), table_);
            ctx.findDisksNow();
            QemuEngine::set(QemuEngine{});
            const DosDrive* c = ctx.fs().drive(u'c');
            QVERIFY(c);
            QVERIFY(!c->ready);
            QCOMPARE(c->details.value(0), QString::fromLatin1(QemuEngine::DaemonPart));
        }
        if (const QString missing = qemuMissing(); missing.isEmpty()) {
            Context ctx(std::make_unique<ScriptedDialogs>(), prefix_, QString(), table_);
            ctx.findDisksNow();
            const DosDrive* c = ctx.fs().drive(u'c');
            QVERIFY(c && c->ready);
            QCOMPARE(c->origin, DosDrive::Origin::Chosen);
            QVERIFY(ctx.fs().list(u"c:\\WINDOWS"_qs).value.files.contains(u"WIN.COM"_qs));
        }
        chosenimages::forget(qcow);
        useHome(home_);
    }

    // An image gets the letter it already has: found and remembered too,
    // chosen again, or chosen by a link to it.
    void anImageKeepsItsLetter()
    {
        const QString image = tmp_.filePath(u"same/win95.img"_qs);
        QDir().mkpath(QFileInfo(image).absolutePath());
        QVERIFY(QFile::copy(raw95_, image));
        const QString link = tmp_.filePath(u"same/link.img"_qs);
        QVERIFY(QFile::link(image, link));
        chosenimages::remember(image);
        {
            DosFileServices fs(prefix_, QString(), table_);
            fs.addFoundImages({image});
            fs.addChosenImages();
            for (const QString& chosen : {image, link}) {
                const Result<QChar> again = fs.addChosenImage(chosen);
                QVERIFY(again.ok());
                QCOMPARE(again.value, u'c');
            }
            QCOMPARE(fs.drives().size(), 2);  // c: and z:
            QCOMPARE(fs.drive(u'c')->origin, DosDrive::Origin::Found);
        }
        chosenimages::forget(image);
    }

    // A choice that gives no usable drive: a box that says why, the drive as
    // it was, and the image neither kept in the list nor remembered.
    void chosenButUnusable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // "" for a path that is not there
        QTest::addColumn<QString>("why");         // what the box says after the image's name
        const QString noFat = u"Disk not ready (no FAT file system found)"_qs;
        QTest::newRow("not a disk image") << u"notes.img"_qs << QByteArray("no disk at all") << noFat;
        QTest::newRow("a file of zeros") << u"zeros.img"_qs << QByteArray(1 << 20, '\0') << noFat;
        QTest::newRow("gone before it was opened") << u"gone.img"_qs << QByteArray() << u"File not found"_qs;
    }

    void chosenButUnusable()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        const QString path = tmp_.filePath(u"bad/"_qs + name);
        if (!content.isEmpty())
            Fixture::write(path, content);
        Fixture fx;
        fx.start();
        fx.ctx->form1().Option5->click();  // English
        fx.ctx->form3().load();
        DriveListBox* list = fx.ctx->form3().Drive1;
        const QString before = list->currentText();
        const int drives = fx.ctx->fs().drives().size();
        fx.dialogs->fileAnswers.enqueue(path);
        list->setCurrentIndex(list->count() - 1);
        QCOMPARE(fx.dialogs->shown.size(), 2);
        QCOMPARE(fx.dialogs->shown.at(0).kind, ScriptedDialogs::Shown::File);
        QCOMPARE(fx.dialogs->shown.at(0).title, u"Disk image - Morvanta"_qs);
        QVERIFY(fx.dialogs->shown.at(0).text.startsWith(u"Disk images (*.img *.ima *.dsk *.raw *.hdi *.qcow2 "_qs));
        QCOMPARE(fx.dialogs->shown.at(1).title, u"Error!"_qs);
        QCOMPARE(fx.dialogs->shown.at(1).text, u"The disk image %1 cannot be used as a drive.\n\n%2"_qs.arg(path, why));
        QCOMPARE(list->currentText(), before);
        QCOMPARE(rowsOf(list).filter(name).size(), 0);
        QCOMPARE(fx.ctx->fs().drives().size(), drives);
        QVERIFY(!chosenimages::remembered().contains(path));
    }

    // Two machines with Windows: the first install asks which Windows gets
    // the logo (waiting for the search first), lists them by their drive
    // names, and the answer decides where the logo lands: the chosen disk is
    // C: and the Windows folder prompt's C: too; the other disk stays byte for
    // byte as it was and keeps a letter of its own. A picture on the chosen
    // disk is still found under its new letter. Cancel writes nothing.
    void whichWindows_data()
    {
        QTest::addColumn<int>("answer");  // -1: Cancel
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("waiting");         // the waiting logo, in C:\WINDOWS
        QTest::addColumn<bool>("pictureOnDisk");  // d:\SKY.BMP, on win98.img
        QTest::newRow("the first, English") << 0 << true << false << false;
        QTest::newRow("the second, Slovak") << 1 << false << false << false;
        QTest::newRow("the second, waiting logo, picture on it") << 1 << true << true << true;
        QTest::newRow("cancelled") << -1 << true << false << false;
        QTest::newRow("cancelled, Slovak, waiting logo") << -1 << false << true << false;
    }
    void whichWindows()
    {
        QFETCH(int, answer);
        QFETCH(bool, english);
        QFETCH(bool, waiting);
        QFETCH(bool, pictureOnDisk);
        const QStringList disks = twoMachines(u"home-which"_qs);
        QCOMPARE(disks.size(), 2);
        if (pictureOnDisk)
            QVERIFY(put(disks.at(1), at_, u"::/SKY.BMP"_qs, sky));
        const QByteArray before[2]{bytesOf(disks.at(0)), bytesOf(disks.at(1))};

        auto scripted = std::make_unique<ScriptedDialogs>();
        ScriptedDialogs& dialogs = *scripted;
        Context ctx(std::move(scripted), prefix_, QString(), table_);
        ctx.form1().load();
        (english ? ctx.form1().Option5 : ctx.form1().Option4)->click();
        (waiting ? ctx.form1().Option2 : ctx.form1().Option1)->setChecked(true);
        ctx.state().source =
            pictureOnDisk ? u"d:\\SKY.BMP"_qs : ctx.fs().dosPathOf(tmp_.filePath(u"pics/sky.bmp"_qs));
        dialogs.choiceAnswers.enqueue(answer < 0 ? std::nullopt : std::optional<int>(answer));
        if (waiting && answer >= 0)
            dialogs.answerInputs({u"C:\\WINDOWS"_qs});
        ctx.logos().putlogo();  // the search has not run yet

        QVERIFY(!dialogs.shown.isEmpty());
        const ScriptedDialogs::Shown box = dialogs.shown.first();
        QCOMPARE(box.kind, ScriptedDialogs::Shown::Choice);
        QCOMPARE(box.title, english ? u"Setup"_qs : u"Nastavenie"_qs);
        QCOMPARE(box.text, english ? u"Which Windows gets the logo?"_qs : u"Ktorý Windows dostane logo?"_qs);
        const QString found = english ? u"Windows 95 disk found"_qs : u"nájdený disk Windows 95"_qs;
        QCOMPARE(box.items, (QStringList{u"c: [Office 486 (86Box): win95.img, %1]"_qs.arg(found),
                                         u"d: [win98.img, %1]"_qs.arg(found)}));
        // Nothing else: no error, and after Cancel not even the folder prompt.
        QVERIFY2(dialogs.shown.size() == (waiting && answer >= 0 ? 2 : 1), qPrintable(dialogs.shown.last().text));
        if (answer < 0) {
            for (int i : {0, 1})
                QVERIFY2(bytesOf(disks.at(i)) == before[i], qPrintable(disks.at(i)));
            QCOMPARE(ctx.fs().drive(u'c')->root, disks.at(0));
            useHome(home_);
            return;
        }
        const int other = 1 - answer;
        QCOMPARE(fileIn(disks.at(answer), at_, waiting ? u"::/WINDOWS/LOGOW.SYS"_qs : u"::/LOGO.SYS"_qs), sky);
        QVERIFY(fsckClean(disks.at(answer), at_));
        QVERIFY2(bytesOf(disks.at(other)) == before[other], qPrintable(disks.at(other)));
        QCOMPARE(ctx.fs().drive(u'c')->root, disks.at(answer));
        QCOMPARE(ctx.fs().drive(u'd')->root, disks.at(other));
        useHome(home_);
    }

    // The question comes once a run, with the first install or removal:
    // cancelled, it comes again; answered, never again. The picker's lists
    // show the disk they showed under its new letter.
    void whichWindowsOncePerRun()
    {
        const QStringList disks = twoMachines(u"home-once"_qs);
        QCOMPARE(disks.size(), 2);
        const QByteArray old = bitmap(320, 400, Qt::red);
        for (const QString& disk : disks)
            QVERIFY(put(disk, at_, u"::/LOGO.SYS"_qs, old));
        const QByteArray first = bytesOf(disks.at(0));

        auto scripted = std::make_unique<ScriptedDialogs>();
        ScriptedDialogs& dialogs = *scripted;
        Context ctx(std::move(scripted), prefix_, QString(), table_);
        ctx.form1().load();
        ctx.form1().Option5->click();  // English
        ctx.form1().Option1->setChecked(true);
        ctx.form3().load();
        QVERIFY(!ctx.form3().Drive1->setDrive(u"d:"_qs).failed());
        QVERIFY(!ctx.form3().Dir1->setPath(u"d:\\WINDOWS"_qs).failed());

        dialogs.choiceAnswers.enqueue(std::nullopt);
        ctx.logos().droplogo();
        dialogs.choiceAnswers.enqueue(1);
        ctx.logos().droplogo();
        QCOMPARE(dialogs.shown.size(), 2);
        for (const ScriptedDialogs::Shown& shown : dialogs.shown)
            QCOMPARE(shown.kind, ScriptedDialogs::Shown::Choice);
        QCOMPARE(fileIn(disks.at(1), at_, u"::/LOGO.SYS"_qs), QByteArray());
        QVERIFY(bytesOf(disks.at(0)) == first);
        QCOMPARE(ctx.form3().Drive1->drive(), u"c: [win98.img, Windows 95 disk found]"_qs);
        QCOMPARE(ctx.form3().Dir1->path(), u"c:\\WINDOWS"_qs);
        QCOMPARE(ctx.form3().File1->path(), u"c:\\WINDOWS"_qs);
        QCOMPARE(rowsOf(ctx.form3().Drive1).mid(0, 2),
                 (QStringList{u"c: [win98.img, Windows 95 disk found]"_qs,
                              u"d: [Office 486 (86Box): win95.img, Windows 95 disk found]"_qs}));
        ctx.form3().unload();

        ctx.state().source = ctx.fs().dosPathOf(tmp_.filePath(u"pics/sky.bmp"_qs));
        ctx.logos().putlogo();
        QCOMPARE(dialogs.shown.size(), 2);  // not asked again
        QCOMPARE(fileIn(disks.at(1), at_, u"::/LOGO.SYS"_qs), sky);
        QVERIFY(bytesOf(disks.at(0)) == first);
        useHome(home_);
    }

    // One Windows disk found: nothing is asked, the logo goes to it.
    void oneWindowsAsksNothing()
    {
        const QStringList disks = twoMachines(u"home-one"_qs, false);
        QCOMPARE(disks.size(), 1);
        auto scripted = std::make_unique<ScriptedDialogs>();
        ScriptedDialogs& dialogs = *scripted;
        Context ctx(std::move(scripted), prefix_, QString(), table_);
        ctx.form1().load();
        ctx.form1().Option1->setChecked(true);
        ctx.state().source = ctx.fs().dosPathOf(tmp_.filePath(u"pics/sky.bmp"_qs));
        ctx.logos().putlogo();
        QCOMPARE(dialogs.shown.size(), 0);
        QCOMPARE(fileIn(disks.at(0), at_, u"::/LOGO.SYS"_qs), sky);
        useHome(home_);
    }
};

QTEST_MAIN(TestDiskSearch)
#include "tst_disksearch.moc"
