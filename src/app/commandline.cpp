#include "app/commandline.h"

#include <QFileInfo>

#include <array>
#include <cerrno>
#include <optional>

#include "app/convertcli.h"
#include "images/diskimage.h"
#include "host/diskuse.h"
#include "dos/winsearch.h"
#include "app/usage.h"
#include "core/foreignwords.h"
#include "core/state.h"

namespace {

CommandLine refuse(const QString& english, const QString& slovak)
{
    CommandLine c;
    c.action = CommandLine::Action::Refuse;
    c.refusal = english;
    c.refusalSlovak = slovak;
    return c;
}

// A block device is a raw disk for our own engine, as an image file is; one
// the kernel has, or this user may not open, is refused with what to do.
CommandLine takeDevice(CommandLine c, const QString& path)
{
    const DeviceAccess access = deviceAccess(path);
    switch (access.kind) {
    case DeviceAccess::Kind::Free:
        break;
    case DeviceAccess::Kind::NoRight:
        // A whole disk is mounted by its partition: the first, Windows 95's C:.
        if (const QStringList partitions = partitionsOf(path); !partitions.isEmpty())
            return refuse(u"cannot use \"%1\" for drive C (no permission to open the device: mount its partition "
                          "with udisksctl mount -b %2 and give the folder it is mounted at as the disk)"_qs.arg(
                              path, partitions.first()),
                          u"„%1“ sa nedá použiť ako jednotka C (nemáš právo otvoriť zariadenie: pripoj jeho oddiel "
                          "príkazom udisksctl mount -b %2 a ako disk zadaj priečinok, kam sa pripojil)"_qs.arg(
                              path, partitions.first()));
        return refuse(u"cannot use \"%1\" for drive C (no permission to open the device: mount it with "
                      "udisksctl mount -b %1 and give the folder it is mounted at as the disk)"_qs.arg(path),
                      u"„%1“ sa nedá použiť ako jednotka C (nemáš právo otvoriť zariadenie: pripoj ho príkazom "
                      "udisksctl mount -b %1 a ako disk zadaj priečinok, kam sa pripojil)"_qs.arg(path));
    case DeviceAccess::Kind::Mounted:
        return refuse(u"cannot use \"%1\" for drive C (it is mounted at \"%2\": give that folder as the disk "
                      "instead)"_qs.arg(path, access.mountPoints.first()),
                      u"„%1“ sa nedá použiť ako jednotka C (je pripojený v „%2“: ako disk zadaj radšej tento "
                      "priečinok)"_qs.arg(path, access.mountPoints.first()));
    case DeviceAccess::Kind::Busy:
        return refuse(u"cannot use \"%1\" for drive C (the system is using it: it is mounted, or part of a RAID "
                      "or LVM volume)"_qs.arg(path),
                      u"„%1“ sa nedá použiť ako jednotka C (používa ho systém: je pripojený alebo je súčasťou "
                      "zväzku RAID či LVM)"_qs.arg(path));
    case DeviceAccess::Kind::Failed:
        if (access.error == ENOMEDIUM)  // a card reader with no card in it
            return refuse(u"cannot use \"%1\" for drive C (there is no card or disk in the device)"_qs.arg(path),
                          u"„%1“ sa nedá použiť ako jednotka C (v zariadení nie je karta ani disk)"_qs.arg(path));
        return refuse(u"cannot use \"%1\" for drive C (the device cannot be opened: %2)"_qs.arg(
                          path, systemReason(access.error)),
                      u"„%1“ sa nedá použiť ako jednotka C (zariadenie sa nedá otvoriť: %2)"_qs.arg(
                          path, systemWords(SharedState{}, systemReason(access.error))));
    }
    return c;
}

// A disk that another program has: the operation fails (exit status 1) as a
// write into it would.
CommandLine inUse(const QString& path, const Err& err)
{
    const auto line = [&](const SharedState& state, const QString& words) {
        return words.arg(path, QString::number(err.number), errorName(state, err.number), reasonText(state, err));
    };
    SharedState english;
    english.lang = u"eng"_qs;
    CommandLine c = refuse(line(english, u"cannot use \"%1\" for drive C: Error %2: %3 (%4)"_qs),
                           line(SharedState{}, u"„%1“ sa nedá použiť ako jednotka C: Chyba %2: %3 (%4)"_qs));
    c.refusalStatus = 1;
    return c;
}

// The folder or disk image for c:, or why it cannot be one.
CommandLine takeDisk(CommandLine c, const QString& path)
{
    const QFileInfo info(path);
    c.driveC = path;
    if (!path.isEmpty() && info.isDir()) {
        if (!hasDosSystemFiles(path)) {
            c.warning = u"warning: \"%1\" holds neither IO.SYS nor MSDOS.SYS at its root, so it may be no "
                        "Windows 95 disk; it is drive C: all the same"_qs.arg(path);
            c.warningSlovak = u"upozornenie: „%1“ nemá v koreňovom priečinku IO.SYS ani MSDOS.SYS, takže to "
                              "asi nie je disk Windows 95; jednotkou C: je aj tak"_qs.arg(path);
        }
        return c;
    }
    if (!path.isEmpty() && isBlockDevice(path))
        return takeDevice(c, path);
    if (!path.isEmpty() && looksLikeDiskImage(path))
        return c;
    // Not opened at all while another program holds a lease on it: the open
    // would break that lease.
    if (!path.isEmpty() && info.isFile())
        if (const QList<DiskHolder> holders = leaseHoldersOf(path); !holders.isEmpty())
            return inUse(path, holders.first().refusal());
    if (path.isEmpty() || !info.exists())
        return refuse(u"cannot use \"%1\" for drive C (no such folder or file)"_qs.arg(path),
                      u"„%1“ sa nedá použiť ako jednotka C (taký priečinok ani súbor neexistuje)"_qs.arg(path));
    return refuse(u"cannot use \"%1\" for drive C (neither a folder nor a disk image)"_qs.arg(path),
                  u"„%1“ sa nedá použiť ako jednotka C (nie je to priečinok ani obraz disku)"_qs.arg(path));
}

CommandLine seeHelp(const QString& english, const QString& slovak)
{
    return refuse(english + u" (see morvanta --help)"_qs, slovak + u" (pozri morvanta --help)"_qs);
}

// --install WHICH PICTURE [--windir DIR] [--as-is | MAKE-LOGO OPTIONS] [DISK],
// --remove WHICH [--windir DIR] [DISK] and --list [--windir DIR] [DISK].
CommandLine readLogoCommand(const QStringList& arguments)
{
    CommandLine c;
    QStringList paths;
    bool options = true;
    bool windirGiven = false;
    MakeLogoOptions made;
    const auto twoModes = [] {
        return seeHelp(u"--install, --remove and --list go one at a time, each once"_qs,
                       u"--install, --remove a --list sa zadávajú po jednom, každé raz"_qs);
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        const auto value = [&](const QString& option) -> std::optional<QString> {
            if (a.startsWith(option + QLatin1Char('=')))
                return a.mid(option.size() + 1);
            if (i + 1 < arguments.size())
                return arguments.at(++i);
            return std::nullopt;
        };
        if (options && a == u"--"_qs) {
            options = false;
        } else if (options
                   && (a == u"--install"_qs || a == u"--remove"_qs || a.startsWith(u"--install="_qs)
                       || a.startsWith(u"--remove="_qs))) {
            const bool install = a.startsWith(u"--install"_qs);
            const QString option = install ? u"--install"_qs : u"--remove"_qs;
            if (c.action != CommandLine::Action::Run)
                return twoModes();
            const std::optional<QString> which = value(option);
            static const QStringList names{u"starting"_qs, u"waiting"_qs, u"shutdown"_qs, u"all"_qs};
            const qsizetype at = which ? names.indexOf(*which) : -1;
            if (at < 0 || (install && at == 3))
                return seeHelp(u"%1 takes %2"_qs.arg(option, install ? u"starting, waiting or shutdown"_qs
                                                                     : u"starting, waiting, shutdown or all"_qs),
                               u"%1 potrebuje %2"_qs.arg(option, install
                                                                     ? u"starting, waiting alebo shutdown"_qs
                                                                     : u"starting, waiting, shutdown alebo all"_qs));
            c.action = install ? CommandLine::Action::Install : CommandLine::Action::Remove;
            c.logo = std::array{LogoChoice::Starting, LogoChoice::Waiting, LogoChoice::Shutdown, LogoChoice::All}[at];
        } else if (options && a == u"--list"_qs) {
            if (c.action != CommandLine::Action::Run)
                return twoModes();
            c.action = CommandLine::Action::List;
        } else if (options && a == u"--as-is"_qs) {
            c.asIs = true;
        } else if (options && (a == u"--windir"_qs || a.startsWith(u"--windir="_qs))) {
            const std::optional<QString> dir = value(u"--windir"_qs);
            if (!dir || dir->isEmpty())
                return seeHelp(u"--windir takes the Windows folder as a DOS path (C:\\WINDOWS)"_qs,
                               u"--windir potrebuje priečinok Windows ako cestu DOS (C:\\WINDOWS)"_qs);
            c.windir = *dir;
            windirGiven = true;
        } else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            switch (made.read(arguments, i)) {
            case MakeLogoOptions::Read::Taken:
                break;
            case MakeLogoOptions::Read::Wrong:
                return seeHelp(made.wrong, made.wrongSlovak);
            case MakeLogoOptions::Read::NotMine:
                return seeHelp(u"unknown option \"%1\""_qs.arg(a), u"neznáma voľba „%1“"_qs.arg(a));
            }
        } else {
            paths.append(a);
        }
    }
    const bool install = c.action == CommandLine::Action::Install;
    const bool list = c.action == CommandLine::Action::List;
    const QString making = made.given.value(0);
    if (!install && (c.asIs || !making.isEmpty()))
        return seeHelp(u"%1 goes with --install only"_qs.arg(c.asIs ? u"--as-is"_qs : making),
                       u"%1 patrí len k --install"_qs.arg(c.asIs ? u"--as-is"_qs : making));
    if (c.asIs && !making.isEmpty())
        return seeHelp(u"--as-is installs the picture as it is, so %1 has no use with it"_qs.arg(making),
                       u"--as-is nainštaluje obrázok taký, aký je, takže %1 sa s ním nepoužíva"_qs.arg(making));
    c.make = made.options;
    if (install) {
        if (paths.isEmpty())
            return seeHelp(u"--install needs the picture to install"_qs,
                           u"--install potrebuje obrázok, ktorý má nainštalovať"_qs);
        c.picture = paths.takeFirst();
    }
    if (list && paths.size() > 1)
        return seeHelp(u"--list takes one folder or disk image at most, but %1 were given"_qs.arg(paths.size()),
                       (paths.size() < 5
                            ? u"--list berie najviac jeden priečinok alebo obraz disku, no zadané boli %1"_qs
                            : u"--list berie najviac jeden priečinok alebo obraz disku, no zadaných bolo %1"_qs)
                           .arg(paths.size()));
    if (paths.size() > 1)
        return seeHelp(u"one folder or disk image at most after the %1, but %2 were given"_qs
                           .arg(install ? u"picture"_qs : u"logo"_qs)
                           .arg(paths.size()),
                       u"po %1 najviac jeden priečinok alebo obraz disku, no zadané boli %2"_qs
                           .arg(install ? u"obrázku"_qs : u"logu"_qs)
                           .arg(paths.size()));
    if (windirGiven && c.logo == LogoChoice::Starting)
        return seeHelp(u"--windir has no use with the start-up logo, which is C:\\LOGO.SYS"_qs,
                       u"--windir sa so štartovacím logom nepoužíva, to je C:\\LOGO.SYS"_qs);
    return paths.isEmpty() ? c : takeDisk(c, paths.first());
}

}  // namespace

CommandLine readCommandLine(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (a == u"--"_qs)
            break;
        if (a.startsWith(u"--install"_qs) || a.startsWith(u"--remove"_qs) || a == u"--list"_qs)
            return readLogoCommand(arguments);
    }
    QStringList paths;
    bool options = true;
    for (const QString& a : arguments) {
        if (options && a == u"--"_qs) {
            options = false;
        } else if (options && (a == u"--help"_qs || a == u"-h"_qs)) {
            CommandLine c;
            c.action = CommandLine::Action::Help;
            return c;
        } else if (options && a == u"--version"_qs) {
            CommandLine c;
            c.action = CommandLine::Action::Version;
            return c;
        } else if (options && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return seeHelp(u"unknown option \"%1\""_qs.arg(a), u"neznáma voľba „%1“"_qs.arg(a));
        } else {
            paths.append(a);
        }
    }
    if (paths.size() > 1)
        return refuse(
            u"one folder or disk image at most, but %1 were given (see morvanta --help)"_qs.arg(paths.size()),
            (paths.size() < 5
                 ? u"najviac jeden priečinok alebo obraz disku, no zadané boli %1 (pozri morvanta --help)"_qs
                 : u"najviac jeden priečinok alebo obraz disku, no zadaných bolo %1 (pozri morvanta --help)"_qs)
                .arg(paths.size()));
    if (paths.isEmpty())
        return {};
    return takeDisk({}, paths.first());
}

QString helpText(bool slovak) { return usage::helpText(slovak); }

QString versionText(bool slovak) { return usage::versionText(slovak, QStringLiteral(MORVANTA_VERSION)); }
