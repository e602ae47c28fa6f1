/*
 * Builds Form1's controls, labels them in Slovak or English, and routes its buttons. The two
 * language options store the language in the shared state and relabel the window; Command1 and
 * Command2 show the beta note, Command3 opens the picker and Command4 the About window. Loading
 * starts in Slovak with windir cleared, and unloading quits the application. logoChoice reads the
 * four logo options for the other windows, and stepAside and comeBack hide and disable this window
 * while another one is open.
 */
#include "ui/mainform.h"

#include <QCoreApplication>
#include <QIcon>

#include "widgets/twips.h"
#include "ui/context.h"

MainForm::MainForm(Context& ctx)
    : Form("Form1")
    , ctx_(ctx)
{
}

void MainForm::create(FormWindow& w)
{
    setButtons(Buttons::MinimiseAndClose);
    setClientSize(5175, 4500);
    QPalette palette = w.palette();
    // A fixed grey face instead of the desktop theme's; the window paints it itself because
    // autoFillBackground is set below.
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
    w.setPalette(palette);
    w.setAutoFillBackground(true);
    w.setWindowIcon(QIcon(QStringLiteral(":/morvanta.ico")));

    // Frame2 is made first so it lies behind the four logo options, which
    // belong to the window itself and only look framed.
    Frame2 = new Frame(&w, "Frame2", {240, 240, 4335, 1695}, QStringLiteral("Logo"));
    // Disabling Frame2 leaves the logo options usable, because they are children of the window and
    // not of the frame.
    Frame2->setEnabled(false);
    Option1 = new OptionButton(&w, "Option1", {600, 480, 1335, 375});
    Option2 = new OptionButton(&w, "Option2", {600, 960, 1335, 375});
    Option3 = new OptionButton(&w, "Option3", {600, 1440, 1335, 375});
    Option6 = new OptionButton(&w, "Option6", {3000, 960, 1335, 375});
    Command1 = new CommandButton(&w, "Command1", {120, 2280, 1575, 375});
    Command2 = new CommandButton(&w, "Command2", {1920, 2280, 1455, 375});
    Command3 = new CommandButton(&w, "Command3", {3600, 2280, 1455, 375});
    Frame1 = new Frame(&w, "Frame1", {120, 2880, 4935, 615}, QStringLiteral("Language / Jazyk"));
    // These two options are placed by coordinates inside Frame1, not inside the window.
    Option4 = new OptionButton(Frame1, "Option4", {120, 240, 1455, 255}, QStringLiteral("Slovensky"));
    Option5 = new OptionButton(Frame1, "Option5", {2280, 240, 1935, 255}, QStringLiteral("English"));
    Command4 = new CommandButton(&w, "Command4", {120, 3720, 4935, 615});
    // The logo options only lie in Frame2; a screen reader still names it as their group.
    for (OptionButton* option : {Option1.data(), Option2.data(), Option3.data(), Option6.data()})
        option->setGroupFrame(Frame2);
    // Frame2 is made first but comes last here, so tabbing follows the options and buttons rather
    // than the creation order.
    setTabOrder({Option1, Option2, Option3, Option6, Command1, Command2, Command3, Frame1, Option4, Option5, Command4,
                 Frame2});

    // Each language option stores its code, "eng" or "slov", in the shared state, where the picker
    // reads it to choose its own texts, and then relabels this window.
    QObject::connect(Option5, &OptionButton::Click, [this] {
        ctx_.state().lang = QStringLiteral("eng");
        english();
    });
    QObject::connect(Option4, &OptionButton::Click, [this] {
        ctx_.state().lang = QStringLiteral("slov");
        slovak();
    });
    // Original and Previous both only show the beta note; neither of them changes a logo.
    QObject::connect(Command1, &QPushButton::clicked, [this] { betanote(ctx_.dialogs(), ctx_.state()); });
    QObject::connect(Command2, &QPushButton::clicked, [this] { betanote(ctx_.dialogs(), ctx_.state()); });
    QObject::connect(Command3, &QPushButton::clicked, [this] { openPicker(); });
    QObject::connect(Command4, &QPushButton::clicked, [this] { openAbout(); });
}

void MainForm::formLoad()
{
    // Load always starts in Slovak, whichever language was in force before, and clears windir.
    slovak();
    ctx_.state().windir = QString();
    ctx_.state().lang = QStringLiteral("slov");
    setCaption(QStringLiteral("    M o r v a n t a"));
    // Centred before show, so the window first appears in its place.
    centreOnScreen();
    show();
}

void MainForm::formUnload()
{
    // The main window is the program: closing it ends the run.
    QCoreApplication::quit();
}

void MainForm::setTexts(const QString (&texts)[8])
{
    // The array order is Option1, Option2, Option3, Option6, then Command1 to Command4, and both
    // english and slovak fill it in that order.
    window();
    Option1->setText(texts[0]);
    Option2->setText(texts[1]);
    Option3->setText(texts[2]);
    Option6->setText(texts[3]);
    Command1->setText(texts[4]);
    Command2->setText(texts[5]);
    Command3->setText(texts[6]);
    Command4->setText(texts[7]);
}

void MainForm::english()
{
    setTexts({u"Starting"_qs, u"Waiting"_qs, u"Shutdown"_qs, u"All"_qs, u"Original"_qs, u"Previous"_qs,
              u"New / None"_qs, u"A b o u t"_qs});
}

void MainForm::slovak()
{
    setTexts({u"Štartovacie"_qs, u"Čakacie"_qs, u"Vypínacie"_qs, u"Všetky"_qs, u"Originál"_qs, u"Minulé"_qs,
              u"Nové / Žiadne"_qs, u"O  p r o g r a m e"_qs});
}

LogoChoice MainForm::logoChoice()
{
    window();
    // When no option is checked the result is None.
    if (Option1->isChecked())
        return LogoChoice::Starting;
    if (Option2->isChecked())
        return LogoChoice::Waiting;
    if (Option3->isChecked())
        return LogoChoice::Shutdown;
    if (Option6->isChecked())
        return LogoChoice::All;
    return LogoChoice::None;
}

void MainForm::stepAside()
{
    // Hidden first and then disabled; comeBack reverses these steps, enabling before showing.
    hide();
    setEnabled(false);
}

void MainForm::comeBack()
{
    setEnabled(true);
    show();
}

void MainForm::openPicker()
{
    // Reading the picker's height loads it, and its Load hides this window
    // before the position is set.
    PickerForm& form3 = ctx_.form3();
    form3.centreOnScreen();
    form3.show();
}

void MainForm::openAbout() { ctx_.form2().show(); }
