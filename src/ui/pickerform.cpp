#include "ui/pickerform.h"

#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QToolButton>

#include "widgets/twips.h"
#include "ui/bootpreview.h"
#include "ui/context.h"

PickerForm::PickerForm(Context& ctx)
    : Form("Form3")
    , ctx_(ctx)
{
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
    QObject::connect(bootPreview, &BootPreview::makeReady, [this] { makeReady(); });

    QObject::connect(Drive1, &DriveListBox::Change, [this] { drive1Change(); });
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
    Drive1->refresh();
    Dir1->refresh();
    File1->refresh();
    PictureS->bringToFront();
    olddrive = Drive1->drive();
    oldpath = Dir1->path();
}

void PickerForm::formUnload()
{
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

void PickerForm::dir1Change()
{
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
    dropCopy();
    state.source = Dir1->path() + QLatin1Char('\\') + File1->fileName();
    PictureBox* placeholder = englishInForce(state) ? Picture2.data() : Picture1.data();
    placeholder->sendToBack();
    bootPreview->clear();
    const Result<Picture> loaded = ctx_.pictures().load(state.source);
    fileBytes_ = loaded.value.bytes;
    if (loaded.ok())
        PictureS->setPicture(loaded.value.image, loaded.value.kind);
    if (loaded.ok() && PictureS->pictureKind() == Picture::Bitmap) {
        state.valid = fileValid_ = true;
        bootPreview->showing(loaded.value.image, loaded.value.bytes, state.source);
        return;
    }
    state.valid = fileValid_ = false;
    const QByteArray format = loaded.ok() ? QByteArray() : logo::pictureFormat(fileBytes_);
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

void PickerForm::makeReady()
{
    SharedState& state = ctx_.state();
    logo::MakeOptions how = makeOptions;
    // Only the start-up logo turns its palette.
    how.movingBar = how.movingBar && ctx_.form1().logoChoice() == LogoChoice::Starting;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Result<QByteArray> made = logo::makeReady(fileBytes_, how);
    const Result<Picture> shown = made.ok() ? PictureLoader::fromBytes(made.value) : Result<Picture>{{}, made.err};
    QApplication::restoreOverrideCursor();
    if (!shown.ok()) {
        dropCopy();
        bootPreview->cannotMake(shown.err);
        return;
    }
    state.readyCopy = made.value;
    state.valid = true;
    PictureS->setPicture(shown.value.image, shown.value.kind);
    PictureS->bringToFront();
    bootPreview->showingCopy(shown.value.image, made.value, state.source, options());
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
    if (!ctx_.state().valid)
        return;
    ctx_.logos().putlogo();
    unload();
}
