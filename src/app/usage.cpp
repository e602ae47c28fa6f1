#include "app/usage.h"

namespace usage {

QList<Words> synopsis()
{
    return {
        {u"[FOLDER | IMAGE]"_qs, u"[PRIEČINOK | OBRAZ]"_qs},
        {u"--install starting|waiting|shutdown PICTURE [--as-is | MAKE-LOGO OPTIONS] [--windir DIR] "
         "[FOLDER | IMAGE]"_qs,
         u"--install starting|waiting|shutdown OBRÁZOK [--as-is | VOĽBY MAKE-LOGO] [--windir PRIEČINOK] "
         "[PRIEČINOK | OBRAZ]"_qs},
        {u"--remove starting|waiting|shutdown|all [--windir DIR] [FOLDER | IMAGE]"_qs,
         u"--remove starting|waiting|shutdown|all [--windir PRIEČINOK] [PRIEČINOK | OBRAZ]"_qs},
        {u"--list [--windir DIR] [FOLDER | IMAGE]"_qs, u"--list [--windir PRIEČINOK] [PRIEČINOK | OBRAZ]"_qs},
        {u"--check FILE..."_qs, u"--check SÚBOR..."_qs},
        {u"--make-logo SOURCE DEST [--fit|--fill|--stretch] [--background COLOUR] [--no-dither] "
         "[--moving-bar]"_qs,
         u"--make-logo ZDROJ CIEĽ [--fit|--fill|--stretch] [--background FARBA] [--no-dither] "
         "[--moving-bar]"_qs},
        {u"--help | --version"_qs, u"--help | --version"_qs},
    };
}

Words summary()
{
    return {u"replace or remove the start-up and shut-down logos of Windows 95"_qs,
            u"nahradí alebo odstráni úvodné a záverečné logá Windows 95"_qs};
}

QList<Section> sections()
{
    QList<Section> all;

    all.append(Section{
        u"DESCRIPTION"_qs,
        {u"Description"_qs, u"Popis"_qs},
        {u"Morvanta puts a picture of your choice in place of the three full-screen logos of Windows 95, or removes "
         "them: the start-up logo C:\\LOGO.SYS and the two shut-down screens LOGOW.SYS (\"please wait\") and "
         "LOGOS.SYS (\"you can now turn off\") in the Windows folder. A logo is a 320 x 400 Windows bitmap with 256 "
         "colours; Windows shows it stretched to the 4:3 screen.\n\n"
         "Without a mode it opens its window, where the pictures of the current folder are shown as Windows would "
         "show them, and \"Make it ready\" turns any picture into a logo. The window speaks Slovak or English, "
         "switched at run time.\n\n"
         "Drive C: is a folder (a mounted Windows 95 disk: a card, a partition) or a virtual machine's disk image. "
         "The other drive letters come from Wine's $WINEPREFIX/dosdevices. With no argument, every Windows 95 disk "
         "that is mounted, and every one in a disk image found in the default folders of VirtualBox (~/VirtualBox VMs "
         "and the disks VirtualBox.xml registers), libvirt (~/.local/share/libvirt/images, /var/lib/libvirt/images), "
         "GNOME Boxes (~/.local/share/gnome-boxes/images), VMware (~/vmware), 86Box (~/.local/share/86Box) and PCem "
         "(~/.pcem) or named by a running QEMU, gets the next free letter from C: on. When several are found, the "
         "window's first install or removal asks which Windows gets the logo, and that disk is drive C: for the rest "
         "of the run. Any other image can be chosen in the picker with \"Disk image…\"; those chosen are "
         "remembered.\n\n"
         "A disk image is written to only while no virtual machine has it open; shut the machine down first. "
         "--install, --remove, --list, --check and --make-logo need no display."_qs,
         u"Morvanta nahradí tri celoobrazovkové logá Windows 95 obrázkom podľa tvojho výberu alebo ich odstráni: "
         "štartovacie logo C:\\LOGO.SYS a dve záverečné obrazovky LOGOW.SYS („čakajte, prosím“) a LOGOS.SYS („teraz "
         "môžete vypnúť“) v priečinku Windows. Logo je bitmapa Windows 320 x 400 s 256 farbami; Windows ju ukáže "
         "roztiahnutú na obrazovku 4:3.\n\n"
         "Bez režimu otvorí svoje okno, kde sú obrázky aktuálneho priečinka ukázané tak, ako by ich ukázali Windows, "
         "a „Upraviť pre Windows“ urobí z hocijakého obrázka logo. Okno hovorí po slovensky alebo po anglicky; "
         "jazyk sa prepína za behu.\n\n"
         "Jednotka C: je priečinok (pripojený disk Windows 95: karta, oddiel) alebo obraz disku virtuálneho "
         "počítača. Ostatné písmená jednotiek berie z $WINEPREFIX/dosdevices vo Wine. Bez argumentu dostane ďalšie voľné "
         "písmeno od C: každý pripojený disk Windows 95 a každý v obraze disku nájdenom v predvolených priečinkoch "
         "VirtualBoxu (~/VirtualBox VMs a disky, ktoré uvádza VirtualBox.xml), libvirt (~/.local/share/libvirt/images, "
         "/var/lib/libvirt/images), GNOME Boxes (~/.local/share/gnome-boxes/images), VMware (~/vmware), 86Boxu "
         "(~/.local/share/86Box) a PCem (~/.pcem) alebo uvedenom v bežiacom QEMU. Keď sa ich nájde viac, prvá "
         "inštalácia alebo odstránenie v okne sa spýta, ktorý Windows dostane logo, a ten disk je jednotkou C: do "
         "konca behu. Hocijaký iný obraz sa dá vybrať vo výbere voľbou „Obraz disku…“; vybrané si program "
         "zapamätá.\n\n"
         "Do obrazu disku sa zapisuje, len kým ho nemá otvorený žiadny virtuálny počítač; najprv ho vypni. "
         "--install, --remove, --list, --check a --make-logo nepotrebujú displej."_qs},
        {},
        false});

    all.append(Section{
        u"OPTIONS"_qs,
        {u"Options"_qs, u"Voľby"_qs},
        {},
        {
            {QString(),
             {u"FOLDER"_qs, u"PRIEČINOK"_qs},
             {u"a mounted Windows 95 disk (a card, a partition): drive C: for this run"_qs,
              u"pripojený disk Windows 95 (karta, oddiel): jednotka C: pre tento beh"_qs}},
            {QString(),
             {u"IMAGE"_qs, u"OBRAZ"_qs},
             {u"a virtual machine's disk image: drive C: for this run (see Disk images)"_qs,
              u"obraz disku virtuálneho počítača: jednotka C: pre tento beh (pozri Obrazy diskov)"_qs}},
            {u"--install"_qs,
             {u"starting|waiting|shutdown PICTURE"_qs, u"starting|waiting|shutdown OBRÁZOK"_qs},
             {u"put PICTURE in place of a logo and exit: starting is C:\\LOGO.SYS, waiting LOGOW.SYS and shutdown "
              "LOGOS.SYS in the Windows folder. A picture that is not ready (PNG, JPEG, a bitmap of the wrong kind) "
              "is made ready first with the defaults of --make-logo, whose options it takes, and one line says so. "
              "With no FOLDER or IMAGE, on the Windows 95 disk found as --list finds them; when several are "
              "found, none is taken: it lists them and exits with status 2, and the disk is given as the last "
              "argument"_qs,
              u"dá OBRÁZOK na miesto loga a skončí: starting je C:\\LOGO.SYS, waiting LOGOW.SYS a shutdown LOGOS.SYS "
              "v priečinku Windows. Obrázok, ktorý nie je pripravený (PNG, JPEG, bitmapa nesprávneho druhu), najprv "
              "upraví s predvoľbami --make-logo, ktorého voľby berie, a povie to jedným riadkom. Bez PRIEČINKA "
              "alebo OBRAZU na disku Windows 95, ktorý nájde ako --list; keď ich nájde viac, nevezme žiadny: "
              "vypíše ich a skončí s kódom 2 a disk sa zadá ako posledný argument"_qs}},
            {u"--as-is"_qs,
             {},
             {u"with --install: install the file exactly as given, even if Windows will not show it"_qs,
              u"s --install: nainštaluje súbor presne taký, aký je, aj keď ho Windows neukážu"_qs}},
            {u"--remove"_qs,
             {u"starting|waiting|shutdown|all"_qs, u"starting|waiting|shutdown|all"_qs},
             {u"delete a logo, or all three, and exit; Windows then shows its own. The disk as for --install"_qs,
              u"vymaže logo alebo všetky tri a skončí; Windows potom ukážu svoje. Disk ako pri --install"_qs}},
            {u"--windir"_qs,
             {u"DIR"_qs, u"PRIEČINOK"_qs},
             {u"the Windows folder as a DOS path (C:\\WINDOWS); by default the one C:\\MSDOS.SYS names"_qs,
              u"priečinok Windows ako cesta DOS (C:\\WINDOWS); predvolený je ten, ktorý uvádza C:\\MSDOS.SYS"_qs}},
            {u"--list"_qs,
             {u"[FOLDER | IMAGE]"_qs, u"[PRIEČINOK | OBRAZ]"_qs},
             {u"for each of the three logos, its DOS path and either \"none (Windows shows its own)\" or its size "
              "and what --check says of it; with no argument, of every disk found. Exit status 0, or 1 when a disk "
              "cannot be read"_qs,
              u"pre každé z troch log jeho cestu DOS a buď „žiadne (Windows ukážu svoje)“, alebo jeho veľkosť a to, "
              "čo o ňom povie --check; bez argumentu pre každý nájdený disk. Návratový kód 0, alebo 1, keď sa disk "
              "nedá prečítať"_qs}},
            {u"--check"_qs,
             {u"FILE..."_qs, u"SÚBOR..."_qs},
             {u"say of each file whether Windows 95 shows it as a logo, or why not; exit status 0 when all are "
              "ready, 1 otherwise"_qs,
              u"povie o každom súbore, či ho Windows 95 ukážu ako logo, alebo prečo nie; návratový kód 0, keď sú "
              "všetky pripravené, inak 1"_qs}},
            {u"--make-logo"_qs,
             {u"SOURCE DEST"_qs, u"ZDROJ CIEĽ"_qs},
             {u"make any picture (BMP, PNG, JPEG, GIF, WebP, TIFF) a ready logo in DEST: 320 x 400, 256 colours, "
              "scaled for the 4:3 boot screen. Exit status 0 when written, 1 when it cannot be (the reason on "
              "standard error)"_qs,
              u"urobí z hocijakého obrázka (BMP, PNG, JPEG, GIF, WebP, TIFF) pripravené logo v CIELI: 320 x 400, "
              "256 farieb, upravené pre štartovaciu obrazovku 4:3. Návratový kód 0, keď je zapísané, 1, keď sa "
              "nedá (dôvod na štandardnom chybovom výstupe)"_qs}},
            {u"--fit"_qs,
             {},
             {u"show the whole picture on the --background colour (the default)"_qs,
              u"ukáže celý obrázok na farbe --background (predvolené)"_qs}},
            {u"--fill"_qs,
             {},
             {u"fill the screen and crop what is left over"_qs, u"vyplní obrazovku a prebytok oreže"_qs}},
            {u"--stretch"_qs, {}, {u"squeeze the picture to the screen"_qs, u"natiahne obrázok na obrazovku"_qs}},
            {u"--background"_qs,
             {u"COLOUR"_qs, u"FARBA"_qs},
             {u"the colour around a fitted picture: #rrggbb or a name such as black (the default)"_qs,
              u"farba okolo vloženého obrázka: #rrggbb alebo názov ako black (predvolená)"_qs}},
            {u"--no-dither"_qs, {}, {u"flat colours, without dithering"_qs, u"čisté farby bez rozptylu"_qs}},
            {u"--moving-bar"_qs,
             {},
             {u"add a colour bar that turns as the start-up logo's does"_qs,
              u"pridá farebný pás, ktorý sa otáča ako pri štartovacom logu"_qs}},
            {u"--help"_qs, {}, {u"show this text and exit (also -h)"_qs, u"ukáže tento text a skončí (aj -h)"_qs}},
            {u"--version"_qs, {}, {u"show the version and exit"_qs, u"ukáže verziu a skončí"_qs}},
        },
        true});

    all.append(Section{
        u"EXIT STATUS"_qs,
        {u"Exit status"_qs, u"Návratový kód"_qs},
        {},
        {
            {u"0"_qs, {}, {u"done"_qs, u"hotovo"_qs}},
            {u"1"_qs,
             {},
             {u"an operation failed or the disk given is in use, --check found a file that is not ready, or there "
              "is no display"_qs,
              u"operácia zlyhala alebo zadaný disk sa používa, --check našiel súbor, ktorý nie je pripravený, alebo "
              "chýba displej"_qs}},
            {u"2"_qs,
             {},
             {u"an argument it cannot use, or several Windows 95 disks found and none given"_qs,
              u"argument, ktorý sa nedá použiť, alebo sa našlo viac diskov Windows 95 a žiadny nebol "
              "zadaný"_qs}},
        },
        true});

    all.append(Section{
        u"ENVIRONMENT"_qs,
        {u"Environment"_qs, u"Prostredie"_qs},
        {},
        {
            {u"WINEPREFIX"_qs,
             {},
             {u"the Wine prefix whose dosdevices folder maps the drive letters (~/.wine when not set)"_qs,
              u"prefix Wine, ktorého priečinok dosdevices určuje písmená jednotiek (~/.wine, keď nie je nastavený)"_qs}},
            {u"LC_ALL"_qs,
             {},
             {u"the first of LC_ALL, LC_MESSAGES and LANG that is set chooses the language: Slovak for sk, else "
              "English"_qs,
              u"prvá nastavená z premenných LC_ALL, LC_MESSAGES a LANG určuje jazyk: slovenčina pre sk, inak angličtina"_qs}},
            {u"LC_MESSAGES"_qs, {}, {u"see LC_ALL"_qs, u"pozri LC_ALL"_qs}},
            {u"LANG"_qs, {}, {u"see LC_ALL"_qs, u"pozri LC_ALL"_qs}},
            {u"XDG_RUNTIME_DIR"_qs,
             {},
             {u"an image QEMU serves is mounted in its folder morvanta while in use ($TMPDIR/morvanta-UID when not "
              "set)"_qs,
              u"obraz, ktorý sprístupňuje QEMU, sa počas práce pripojí do jeho priečinka morvanta "
              "($TMPDIR/morvanta-UID, keď nie je nastavená)"_qs}},
            {u"MORVANTA_SEARCH"_qs,
             {},
             {u"off: the window looks for no Windows disk, mounted or in a virtual machine's image, and offers no "
              "image chosen in an earlier run (the demo of ./run sets it)"_qs,
              u"off: okno nehľadá žiadny disk Windows, ani pripojený, ani v obraze virtuálneho počítača, a neponúkne "
              "obraz vybraný v predchádzajúcom behu (nastavuje ju ukážka ./run)"_qs}},
            {u"DISPLAY"_qs,
             {},
             {u"the X display for the window; the modes that exit need none"_qs,
              u"displej X pre okno; režimy, ktoré skončia, žiadny nepotrebujú"_qs}},
            {u"WAYLAND_DISPLAY"_qs,
             {},
             {u"the Wayland display for the window, instead of DISPLAY"_qs,
              u"displej Waylandu pre okno, namiesto DISPLAY"_qs}},
        },
        true});

    all.append(Section{
        u"FILES"_qs,
        {u"Files"_qs, u"Súbory"_qs},
        {},
        {
            {u"$WINEPREFIX/dosdevices"_qs,
             {},
             {u"each entry c:, d: and so on links to a folder or a disk image; Z: is / unless an entry names it. The "
              "argument takes the place of c: for this run"_qs,
              u"každá položka c:, d: a ďalšie odkazuje na priečinok alebo obraz disku; Z: je /, ak ho položka "
              "neurčuje inak. Argument pre tento beh nahradí c:"_qs}},
            {u"~/.config/morvanta/morvanta.conf"_qs,
             {},
             {u"the disk images chosen with \"Disk image…\", which come back as drives while they exist"_qs,
              u"obrazy diskov vybrané voľbou „Obraz disku…“, ktoré sa vrátia ako jednotky, kým existujú"_qs}},
            {u"C:\\MSDOS.SYS"_qs,
             {},
             {u"names the Windows folder (WinDir=) and whether the start-up logo is shown (Logo=)"_qs,
              u"uvádza priečinok Windows (WinDir=) a to, či sa ukazuje štartovacie logo (Logo=)"_qs}},
        },
        false});

    all.append(Section{
        u"DISK IMAGES"_qs,
        {u"Disk images"_qs, u"Obrazy diskov"_qs},
        {u"Raw images (.img, .raw, a whole disk or one FAT partition), fixed VHD, fixed VDI, flat VMDK and HDI are "
         "read and written by Morvanta itself. qcow2, QED, VHDX, Parallels, dynamic VDI and VHD and sparse VMDK "
         "are served by QEMU's qemu-storage-daemon (Debian package qemu-system-common) over FUSE (fusermount3, "
         "package fuse3, and /dev/fuse); without them Morvanta says so and everything else still works, or convert "
         "the image with qemu-img convert -O raw. Only FAT file systems are read and written. A block device "
         "(/dev/sdb, /dev/loop0) that the user may open is taken as a raw image and opened exclusively, so one "
         "that is mounted is refused with its mount point; otherwise mount it (udisksctl mount -b DEVICE) and give "
         "the folder. A disk the user may not write says that it is read-only."_qs,
         u"Surové obrazy (.img, .raw, celý disk alebo jeden oddiel FAT), pevné VHD, pevné VDI, ploché VMDK a HDI "
         "číta a zapisuje Morvanta sám. qcow2, QED, VHDX, Parallels, dynamické VDI a VHD a riedke VMDK sprístupňuje "
         "qemu-storage-daemon z QEMU (balík Debianu qemu-system-common) cez FUSE (fusermount3, balík fuse3, a "
         "/dev/fuse); bez nich to Morvanta povie a všetko ostatné funguje ďalej, alebo obraz preveď príkazom "
         "qemu-img convert -O raw. Číta a zapisuje len súborové systémy FAT. Blokové zariadenie (/dev/sdb, "
         "/dev/loop0), ktoré smieš otvoriť, sa berie ako surový obraz a otvára sa výlučne, takže pripojené sa "
         "odmietne s uvedením miesta pripojenia; inak ho pripoj (udisksctl mount -b ZARIADENIE) a zadaj priečinok. "
         "Disk, do ktorého nesmieš zapisovať, povie, že je len na čítanie."_qs},
        {},
        true});

    all.append(Section{u"EXAMPLES"_qs,
                       {u"Examples"_qs, u"Príklady"_qs},
                       {u"Open the window on a virtual machine's disk:\n"
                        "  morvanta ~/vm/win95.qcow2\n\n"
                        "Put a photo in place of the start-up logo, made ready on the way:\n"
                        "  morvanta --install starting sunrise.png --fill ~/vm/win95.qcow2\n\n"
                        "Give Windows back its own shut-down screens:\n"
                        "  morvanta --remove all ~/vm/win95.qcow2\n\n"
                        "See which logos the disk holds:\n"
                        "  morvanta --list ~/vm/win95.qcow2\n\n"
                        "Ask whether Windows would show some bitmaps:\n"
                        "  morvanta --check *.bmp\n\n"
                        "Make a logo of a photo, to look at before it is installed:\n"
                        "  morvanta --make-logo sunrise.png logo.sys --background navy"_qs,
                        u"Otvorí okno nad diskom virtuálneho počítača:\n"
                        "  morvanta ~/vm/win95.qcow2\n\n"
                        "Dá fotografiu na miesto štartovacieho loga a cestou ju upraví:\n"
                        "  morvanta --install starting vychod.png --fill ~/vm/win95.qcow2\n\n"
                        "Vráti Windows ich vlastné záverečné obrazovky:\n"
                        "  morvanta --remove all ~/vm/win95.qcow2\n\n"
                        "Ukáže, ktoré logá disk má:\n"
                        "  morvanta --list ~/vm/win95.qcow2\n\n"
                        "Zistí, či by Windows niektoré bitmapy ukázali:\n"
                        "  morvanta --check *.bmp\n\n"
                        "Urobí z fotografie logo, aby sa dalo pozrieť pred inštaláciou:\n"
                        "  morvanta --make-logo vychod.png logo.sys --background navy"_qs},
                       {},
                       false});

    return all;
}

QStringList wrap(const QString& text, int width, int indent)
{
    const QString pad(indent, u' ');
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(u"  "_qs) || line.isEmpty()) {
            lines.append(line.isEmpty() ? QString() : pad + line);
            continue;
        }
        QString current;
        for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
            if (!current.isEmpty() && indent + current.size() + 1 + word.size() > width) {
                lines.append(pad + current);
                current.clear();
            }
            current += (current.isEmpty() ? QString() : u" "_qs) + word;
        }
        if (!current.isEmpty())
            lines.append(pad + current);
    }
    return lines;
}

QString helpText(bool slovak)
{
    constexpr int width = 79;
    constexpr int column = 13;
    QStringList lines;
    const QString usageWord = slovak ? u"Použitie: "_qs : u"Usage: "_qs;
    const QString blank(usageWord.size(), u' ');
    bool first = true;
    for (const Words& line : synopsis()) {
        // Long forms go on under their first argument.
        // A bracketed group stays whole.
        QString text = line.in(slovak);
        int depth = 0;
        for (QChar& c : text) {
            depth += c == u'[' ? 1 : c == u']' ? -1 : 0;
            if (depth > 0 && c == u' ')
                c = QChar(0x00a0);
        }
        QStringList cut = wrap(text, width, usageWord.size() + 9);
        for (QString& l : cut)
            l.replace(QChar(0x00a0), u' ');
        cut.first().replace(0, usageWord.size() + 9, (first ? usageWord : blank) + u"morvanta "_qs);
        lines.append(cut);
        first = false;
    }
    QString summaryLine = summary().in(slovak);
    summaryLine[0] = summaryLine[0].toUpper();
    lines.append(summaryLine + u"."_qs);
    for (const Section& section : sections()) {
        if (!section.inHelp)
            continue;
        lines.append(QString());
        lines.append(section.title.in(slovak) + u":"_qs);
        if (!section.text.in(slovak).isEmpty())
            lines.append(wrap(section.text.in(slovak), width, 2));
        for (const Entry& entry : section.entries) {
            QStringList head{entry.term, entry.args.in(slovak)};
            head.removeAll(QString());
            const QString headLine = u"  "_qs + head.join(u' ');
            QStringList text = wrap(entry.text.in(slovak), width, column);
            if (headLine.size() < column - 1 && !text.isEmpty())
                text.first().replace(0, headLine.size(), headLine);
            else
                lines.append(headLine);
            lines.append(text);
        }
    }
    lines.append(QString());
    lines.append(slovak ? u"Viac v manuálovej stránke: man morvanta"_qs : u"More in the manual page: man morvanta"_qs);
    return lines.join(u'\n') + u'\n';
}

QString versionText(bool slovak, const QString& version)
{
    if (slovak)
        return u"morvanta %1\n"
               "Copyright © 2026 vývojári programu Morvanta\n"
               "Licencia GPLv3+: GNU GPL verzie 3 alebo neskoršej <https://gnu.org/licenses/gpl.html>.\n"
               "Toto je slobodný softvér: môžeš ho meniť a šíriť ďalej.\n"
               "NIE JE NA NEHO ŽIADNA ZÁRUKA v rozsahu, ktorý povoľuje zákon.\n"_qs.arg(version);
    return u"morvanta %1\n"
           "Copyright (C) 2026 Morvanta developers\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n"_qs.arg(version);
}

}  // namespace usage
