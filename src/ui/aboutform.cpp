#include "ui/aboutform.h"

#include <QIcon>

#include "widgets/twips.h"
#include "ui/context.h"

namespace {

// Colours as the old &H00BBGGRR& values give them.
const QColor lightBlue(0x80, 0x80, 0xFF);
const QColor red(0xFF, 0x00, 0x00);
const QColor yellow(0xFF, 0xFF, 0x00);
const QColor white(0xFF, 0xFF, 0xFF);

Label* makeLabel(QWidget* parent, const char* name, TwipsRect r, const QColor& colour, Qt::Alignment align,
                 const QFont& font, const QString& text = {})
{
    auto* label = new Label(parent, name, r, text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    label->setAlignment(align | Qt::AlignTop);
    label->setFont(font);
    label->setMargin(0);
    label->setIndent(0);
    return label;
}

}  // namespace

AboutForm::AboutForm(Context& ctx)
    : Form("Form2")
    , ctx_(ctx)
{
}

void AboutForm::create(FormWindow& w)
{
    setButtons(Buttons::CloseOnly);
    setClientSize(5175, 1860);
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, Qt::black);
    w.setPalette(palette);
    w.setAutoFillBackground(true);
    w.setWindowIcon(QIcon(QStringLiteral(":/about.ico")));
    w.setPicture(QImage(QStringLiteral(":/about.bmp")));

    const QString times = QStringLiteral("Times New Roman");
    const QString arial = QStringLiteral("Arial");
    Label1 = makeLabel(&w, "Label1", {3240, 240, 1935, 495}, lightBlue, Qt::AlignLeft, twips::font(times, 20.25, true),
                       QStringLiteral("Morvanta"));
    Label2 = makeLabel(&w, "Label2", {3000, 840, 2175, 255}, red, Qt::AlignHCenter,
                       twips::font(arial, 8.25, true, true));
    Label3 = makeLabel(&w, "Label3", {3120, 1200, 2055, 255}, red, Qt::AlignHCenter,
                       twips::font(arial, 8.25, true, true));
    Label6 = makeLabel(&w, "Label6", {120, 120, 975, 375}, white, Qt::AlignRight, twips::font(times, 11.25, true));
    Label7 = makeLabel(&w, "Label7", {1080, 120, 375, 375}, lightBlue, Qt::AlignHCenter,
                       twips::font(times, 11.25, true));
    Label8 = makeLabel(&w, "Label8", {1440, 120, 1095, 375}, red, Qt::AlignLeft, twips::font(times, 11.25, true));
    Label4 = makeLabel(&w, "Label4", {3360, 1560, 255, 255}, yellow, Qt::AlignLeft, twips::font(arial, 12, true),
                       QStringLiteral("\u00A9"));
    Label5 = makeLabel(&w, "Label5", {3600, 1560, 1335, 255}, yellow, Qt::AlignLeft, twips::font(arial, 9.75),
                       QStringLiteral("Morvanta 2026"));
}

void AboutForm::formLoad()
{
    ctx_.form1().stepAside();
    if (englishInForce(ctx_.state()))
        engl();
    else
        slov();
    centreOnScreen();
}

void AboutForm::formUnload() { ctx_.form1().comeBack(); }

void AboutForm::setTexts(const QString (&texts)[6])
{
    setCaption(texts[0]);
    Label2->setText(texts[1]);
    Label3->setText(texts[2]);
    Label6->setText(texts[3]);
    Label7->setText(texts[4]);
    Label8->setText(texts[5]);
}

void AboutForm::engl()
{
    setTexts({u"    A b o u t  -  Morvanta"_qs, u"Changing and Managing"_qs, u"all Win95 Logos"_qs, u"Product"_qs,
              u"of"_qs, u"Slovakia"_qs});
}

void AboutForm::slov()
{
    setTexts({u"    O  p r o g r a m e  -  Morvanta"_qs, u"Zmena a správa"_qs, u"všetkých lóg pre Win95"_qs,
              u"Produkt"_qs, u"zo"_qs, u"Slovenska"_qs});
}
