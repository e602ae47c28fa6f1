#include "ui/pickerform.h"

#include "dos/imagesearch.h"

#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QThread>
#include <QToolButton>
#include <atomic>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "widgets/twips.h"
#include "ui/bootpreview.h"
#include "ui/context.h"

// One ready copy made on a thread of its own, from its own copies of the bytes
// and the options: it touches no widget and no shared state. Stopping it only
// asks; it ends at the next point the work looks.
class ReadyJob : public QThread {
    Q_OBJECT
public:
    ReadyJob(const QByteArray& bytes, const logo::MakeOptions& how)
        : bytes_(bytes)
        , how_(how)
    {
    }

    void stop() { stop_ = true; }

    // Once it has finished: the copy, and the copy as the preview shows it.
    Result<QByteArray> made;
    Result<Picture> shown;

signals:
    void progressed(int percent);

protected:
    void run() override
    {
#ifdef Q_OS_LINUX
        // Below the window's thread, so that on a busy machine the window
        // still answers at once; Qt's priorities do nothing here.
        (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
#endif
        int said = -1;
        made = logo::makeReady(bytes_, how_, [this, &said](int percent) {
            if (stop_)
                return false;
            if (percent != said)
                emit progressed(said = percent);
            return true;
        });
        if (made.ok() && !stop_)
            shown = PictureLoader::fromBytes(made.value);
    }

private:
    const QByteArray bytes_;
    const logo::MakeOptions how_;
    std::atomic<bool> stop_ = false;
};

PickerForm::PickerForm(Context& ctx)
    : Form("Form3")
    , ctx_(ctx)
{
}

PickerForm::~PickerForm()
{
    // Told to stop, each ends at its next look; none may outlive the run.
    for (const QPointer<ReadyJob>& job : std::as_const(jobs_))
        if (job)
            job->stop();
    for (const QPointer<ReadyJob>& job : std::as_const(jobs_)) {
        if (!job)
            continue;
        job->wait();
        delete job.data();
    }
}

void PickerForm::create(FormWindow& w)
{
    setButtons(Buttons::CloseOnly);
    setClientSize(7560, 6555);
    w.setWindowIcon(QIcon(QStringLiteral(":/picker.ico")));

    PictureS = new PictureBox(&w, "PictureS", {2640, 120, 4860, 6030});
    bootPreview = new BootPreview(ctx_, *PictureS);
    Drive1 = new DriveListBox(&w, "Drive1", {120, 120, 2415, 315}, ctx_.fs(),
                              [this](const DosDrive& d) { return driveText(ctx_.state(), d); });
    Dir1 = new DirListBox(&w, "Dir1", {120, 480, 2415, 1830}, ctx_.fs());
    File1 = new FileListBox(&w, "File1", {120, 2400, 2415, 2400}, ctx_.fs());
    File1->setPathUnread(Dir1->path());  // Load reads it
    Command1 = new CommandButton(&w, "Command1", {1680, 5040, 615, 1215}, QStringLiteral("O K"));
    Command2 = new CommandButton(&w, "Command2", {120, 5040, 1335, 495});
    Command3 = new CommandButton(&w, "Command3", {120, 5760, 1335, 495});
    Picture2 = new PictureBox(&w, "Picture2", {2640, 120, 4860, 6030});
    Picture2->setPicture(QImage(QStringLiteral(":/nobmp_en.bmp")), 1);
    Picture1 = new PictureBox(&w, "Picture1", {2640, 120, 4860, 6030});
    Picture1->setPicture(QImage(QStringLiteral(":/nobmp_sk.bmp")), 1);
    Label1 = new Label(&w, "Label1", {2640, 6240, 4815, 255});
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setFont(twips::font(QStringLiteral("Courier New"), 9, true));
    // The band's button comes right after the preview it belongs to.
    setTabOrder({PictureS, bootPreview->band()->button(), Drive1, Dir1, File1, Command1, Command2, Command3, Picture2,
                 Picture1, Label1});
    QObject::connect(bootPreview, &BootPreview::makeReady, [this] { bandPressed(); });

    Drive1->setExtraEntry([this] { return byLanguage(ctx_.state(), u"Disk image…"_qs, u"Obraz disku…"_qs); });
    QObject::connect(Drive1, &DriveListBox::Change, [this] { drive1Change(); });
    QObject::connect(Drive1, &DriveListBox::ExtraChosen, [this] { chooseImage(); });
    QObject::connect(Dir1, &DirListBox::Change, [this] { dir1Change(); });
    QObject::connect(Dir1, &DirListBox::KeyPress, [this](int code) {
        if (code == 13)
            dir1Change();
    });
    QObject::connect(File1, &FileListBox::Click, [this] { file1Click(); });
    QObject::connect(File1, &FileListBox::DblClick, [this] { ok(); });
    QObject::connect(File1, &FileListBox::KeyPress, [this](int code) {
        if (code == 13)
            ok();
    });
    QObject::connect(Command1, &QPushButton::clicked, [this] { ok(); });
    QObject::connect(Command2, &QPushButton::clicked, [this] {
        ctx_.logos().droplogo();
        unload();
    });
    QObject::connect(Command3, &QPushButton::clicked, [this] { unload(); });
}

void PickerForm::formLoad()
{
    ctx_.form1().stepAside();
    if (englishInForce(ctx_.state()))
        englishe();
    else
        slovakish();
    // The disks found belong in the list from the start.
    ctx_.findDisksNow();
    Drive1->refresh();
    Dir1->refresh();
    File1->refresh();
    PictureS->bringToFront();
    olddrive = Drive1->drive();
    oldpath = Dir1->path();
}

void PickerForm::formUnload()
{
    stopMaking();
    dropCopy();
    bootPreview->clear();
    ctx_.form1().comeBack();
}

void PickerForm::setTexts(const QString (&texts)[8])
{
    SharedState& state = ctx_.state();
    setCaption(texts[0]);
    Label1->setText(texts[1]);
    state.alltitle = texts[2];
    state.allmsg = texts[3];
    state.delmsg = texts[4];
    state.deltitle = texts[5];
    Command3->setText(texts[6]);
    Command2->setText(texts[7]);
}

void PickerForm::englishe()
{
    setTexts({u"Select - Morvanta"_qs, u"Picture must be 320 x 400 Windows BMP."_qs, u"Error"_qs,
              u"This function doesn't work with \"All\" option"_qs, u"Are you sure removing all logos?"_qs,
              u"Message"_qs, u"Cancel"_qs, u"None"_qs});
}

void PickerForm::slovakish()
{
    setTexts({u"Výber - Morvanta"_qs, u"Obrázok musí byť Windows BMP 320 x 400."_qs, u"Chyba"_qs,
              u"Táto funkcia nepracuje s nastavením \"Všetky\""_qs, u"Si si istý, že chceš zmazať všetky logá?"_qs,
              u"Hlásenie"_qs, u"Zrušiť"_qs, u"Žiadne"_qs});
}

void PickerForm::drive1Change()
{
    if (makingReady()) {
        stopMaking();
        showFile();
    }
    const QString drive = Drive1->drive();
    const Err err = Dir1->setPath(drive);
    if (err.failed()) {
        ioerror(ctx_.dialogs(), ctx_.state());
        // Back to a drive the list accepted before; it is still listed.
        (void)Drive1->setDrive(olddrive);
        Drive1->refresh();
        return;
    }
    olddrive = Drive1->drive();
}

void PickerForm::drivesAdded()
{
    if (isLoaded() && Drive1)
        Drive1->refresh();
}

void PickerForm::driveCMoved(QChar was)
{
    if (!isLoaded() || !Drive1)
        return;
    const QString dir = DosFileServices::afterDriveC(Dir1->path(), was);
    Drive1->refresh();
    // Each step is a change the lists act on as if the user made it.
    (void)Drive1->setDrive(dir.left(2));
    (void)Dir1->setPath(dir);
}

void PickerForm::chooseImage()
{
    const SharedState& s = ctx_.state();
    const std::optional<QString> path = ctx_.dialogs().fileBox(
        byLanguage(s, u"Disk image - Morvanta"_qs, u"Obraz disku - Morvanta"_qs),
        byLanguage(s, u"Disk images (%1);;All files (*)"_qs, u"Obrazy diskov (%1);;Všetky súbory (*)"_qs)
            .arg(imagePatterns()));
    if (!path || path->isEmpty())
        return;
    // Opening an image QEMU serves starts its daemon.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Result<QChar> added = ctx_.fs().addChosenImage(*path);
    QApplication::restoreOverrideCursor();
    if (!added.ok()) {
        // Not the drive box's I/O error: the box that chose it says why.
        failure(ctx_.dialogs(), s,
                byLanguage(s, u"The disk image %1 cannot be used as a drive."_qs,
                           u"Obraz disku %1 sa nedá použiť ako jednotka."_qs)
                    .arg(*path),
                added.err);
        return;
    }
    Drive1->refresh();
    // Chosen like any drive: an image that cannot be read takes the usual way back.
    (void)Drive1->setDrive(QString(added.value) + QLatin1Char(':'));
}

void PickerForm::dir1Change()
{
    if (makingReady()) {
        stopMaking();
        showFile();
    }
    const QString path = Dir1->path();
    const Err err = File1->setPath(path);
    if (err.failed()) {
        ioerror(ctx_.dialogs(), ctx_.state());
        // Back to the last folder that was read; if it has gone too, the
        // refresh below keeps what the list shows.
        (void)Dir1->setPath(oldpath);
        Dir1->refresh();
        return;
    }
    oldpath = Dir1->path();
}

void PickerForm::file1Click()
{
    SharedState& state = ctx_.state();
    stopMaking();
    dropCopy();
    state.source = Dir1->path() + QLatin1Char('\\') + File1->fileName();
    file_ = ctx_.pictures().load(state.source);
    showFile();
}

void PickerForm::showFile()
{
    SharedState& state = ctx_.state();
    PictureBox* placeholder = englishInForce(state) ? Picture2.data() : Picture1.data();
    placeholder->sendToBack();
    bootPreview->clear();
    const Result<Picture>& loaded = file_;
    if (loaded.ok())
        PictureS->setPicture(loaded.value.image, loaded.value.kind);
    if (loaded.ok() && PictureS->pictureKind() == Picture::Bitmap) {
        state.valid = fileValid_ = true;
        bootPreview->showing(loaded.value.image, loaded.value.bytes, state.source);
        return;
    }
    state.valid = fileValid_ = false;
    const QByteArray format = loaded.ok() ? QByteArray() : logo::pictureFormat(loaded.value.bytes);
    if (!format.isEmpty() && format != "bmp") {
        // The placeholder's picture in the preview, so that the band over it
        // can name the format and offer a copy.
        PictureS->takePictureFrom(*placeholder);
        bootPreview->showingOther(format);
        return;
    }
    placeholder->bringToFront();
    PictureS->takePictureFrom(*placeholder);
}

bool PickerForm::makingReady() const { return job_ != nullptr; }

int PickerForm::conversionsLeft() const
{
    return int(std::count_if(jobs_.cbegin(), jobs_.cend(),
                             [](const QPointer<ReadyJob>& job) { return job && !job->isFinished(); }));
}

void PickerForm::bandPressed()
{
    if (!makingReady()) {
        makeReady();
        return;
    }
    stopMaking();
    showFile();
}

void PickerForm::makeReady()
{
    stopMaking();
    SharedState& state = ctx_.state();
    // The copy shown so far is not the one asked for now: until the new one
    // is made there is nothing for O K to install.
    dropCopy();
    state.valid = false;
    logo::MakeOptions how = makeOptions;
    // Only the start-up logo turns its palette.
    how.movingBar = how.movingBar && ctx_.form1().logoChoice() == LogoChoice::Starting;

    auto* job = new ReadyJob(file_.value.bytes, how);
    job_ = job;
    jobs_.removeAll(nullptr);
    jobs_.append(job);
    // The window is the receiver: a copy that ends after it has gone reaches nothing.
    QObject::connect(job, &ReadyJob::progressed, window(), [this, job](int percent) {
        if (job == job_)
            bootPreview->making(percent);
    });
    QObject::connect(job, &QThread::finished, window(), [this, job] { madeReady(job); });
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
    bootPreview->making(0);
    job->start(QThread::LowPriority);
}

void PickerForm::madeReady(ReadyJob* job)
{
    if (job != job_)
        return;  // stopped: what it made is not wanted
    job_ = nullptr;
    SharedState& state = ctx_.state();
    const Result<Picture> shown = job->made.ok() ? job->shown : Result<Picture>{{}, job->made.err};
    const bool install = okWaiting_;
    okWaiting_ = false;
    if (!shown.ok()) {
        state.valid = fileValid_;
        bootPreview->cannotMake(shown.err);
        return;
    }
    state.readyCopy = job->made.value;
    state.valid = true;
    PictureS->setPicture(shown.value.image, shown.value.kind);
    PictureS->bringToFront();
    bootPreview->showingCopy(shown.value.image, job->made.value, state.source, options());
    if (install)
        ok();
}

void PickerForm::stopMaking()
{
    okWaiting_ = false;
    if (!job_)
        return;
    job_->stop();
    job_ = nullptr;
    ctx_.state().valid = fileValid_;
}

void PickerForm::dropCopy()
{
    if (ctx_.state().readyCopy.isEmpty())
        return;
    ctx_.state().readyCopy.clear();
    ctx_.state().valid = fileValid_;
}

QMenu* PickerForm::options()
{
    // Made afresh each time, in the language in force; the window owns it.
    // The old one may be the very menu whose action asked for a new copy.
    if (optionsMenu)
        optionsMenu->deleteLater();
    optionsMenu = new QMenu(window());
    optionsMenu->setObjectName(QStringLiteral("makeReadyOptions"));
    const SharedState& s = ctx_.state();
    auto* fits = new QActionGroup(optionsMenu);
    const std::pair<logo::Fit, QString> ways[] = {
        {logo::Fit::Fit, byLanguage(s, u"Fit: the whole picture"_qs, u"Prispôsobiť: celý obrázok"_qs)},
        {logo::Fit::Fill, byLanguage(s, u"Fill: cropped to the screen"_qs, u"Vyplniť: orezaný na obrazovku"_qs)},
        {logo::Fit::Stretch, byLanguage(s, u"Stretch to the screen"_qs, u"Roztiahnuť na obrazovku"_qs)},
    };
    for (const auto& [fit, text] : ways) {
        QAction* action = optionsMenu->addAction(text);
        action->setCheckable(true);
        action->setChecked(makeOptions.fit == fit);
        fits->addAction(action);
        QObject::connect(action, &QAction::triggered, [this, fit = fit] {
            makeOptions.fit = fit;
            makeReady();
        });
    }
    optionsMenu->addSeparator();
    QAction* dither = optionsMenu->addAction(byLanguage(s, u"Dithering"_qs, u"Rozptyl farieb (dithering)"_qs));
    dither->setCheckable(true);
    dither->setChecked(makeOptions.dither);
    QObject::connect(dither, &QAction::toggled, [this](bool on) {
        makeOptions.dither = on;
        makeReady();
    });
    QAction* bar = optionsMenu->addAction(byLanguage(s, u"Moving colour bar (start-up logo)"_qs,
                                                     u"Pohyblivý farebný pruh (štartovacie logo)"_qs));
    bar->setCheckable(true);
    const bool starting = ctx_.form1().logoChoice() == LogoChoice::Starting;
    bar->setEnabled(starting);
    bar->setChecked(starting && makeOptions.movingBar);
    QObject::connect(bar, &QAction::toggled, [this](bool on) {
        makeOptions.movingBar = on;
        makeReady();
    });
    return optionsMenu;
}

void PickerForm::ok()
{
    if (ctx_.form1().Option6->isChecked()) {
        ctx_.dialogs().messageBox(ctx_.state().allmsg, Dialogs::OkOnly, ctx_.state().alltitle);
        return;
    }
    if (makingReady()) {
        // The copy the user asked for is what O K installs, once it is made.
        okWaiting_ = true;
        return;
    }
    if (!ctx_.state().valid)
        return;
    ctx_.logos().putlogo();
    unload();
}

#include "pickerform.moc"
