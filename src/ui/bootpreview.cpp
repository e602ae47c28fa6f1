#include "ui/bootpreview.h"

#include "picture/makeready.h"
#include "core/readinesswords.h"
#include "picture/readiness.h"
#include "ui/context.h"
#include "widgets/controls.h"

BootPreview::BootPreview(Context& ctx, PictureBox& preview)
    : QObject(&preview)
    , ctx_(ctx)
    , preview_(preview)
    , band_(new ReadinessBand(&preview))
    , animation_(new PaletteAnimation(this))
{
    animation_->watch(preview.window());
    connect(animation_, &PaletteAnimation::stepped, this, &BootPreview::step);
    connect(&preview, &PictureBox::DblClick, this, &BootPreview::openBootView);
    connect(band_, &ReadinessBand::buttonClicked, this, &BootPreview::makeReady);
}

namespace {

QString makeReadyText(const SharedState& state)
{
    return byLanguage(state, u"Make it ready"_qs, u"Upraviť pre Windows"_qs);
}

}  // namespace

BootPreview::~BootPreview()
{
    animation_->stop();
    if (bootView_)
        bootView_->close();
}

void BootPreview::clear()
{
    animation_->stop();
    band_->say({});
    image_ = QImage();
    fileName_.clear();
}

void BootPreview::show(const QImage& image, QByteArrayView bytes, const QString& dosPath)
{
    clear();
    image_ = image;
    fileName_ = dosPath.section(QLatin1Char('\\'), -1);
    const logo::Readiness readiness = logo::readiness(bytes);
    // Only the start-up logo animates.
    if (ctx_.form1().logoChoice() == LogoChoice::Starting && readiness.animated())
        animation_->start(image, readiness.firstAnimated);
}

void BootPreview::showing(const QImage& image, QByteArrayView bytes, const QString& dosPath)
{
    show(image, bytes, dosPath);
    const logo::Readiness readiness = logo::readiness(bytes);
    // Only the start-up logo can be switched off in C:\MSDOS.SYS; that alone
    // is nothing a copy of the picture would change.
    const bool starting = ctx_.form1().logoChoice() == LogoChoice::Starting;
    const QString words = readinessWords(ctx_.state(), readiness, starting && startupLogoOff());
    band_->say(words, readiness.reasons.isEmpty() ? QString() : makeReadyText(ctx_.state()));
}

void BootPreview::showingOther(const QByteArray& format)
{
    clear();
    band_->say(byLanguage(ctx_.state(), u"%1 picture: Windows 95 takes only bitmaps."_qs,
                          u"Obrázok %1: Windows 95 berie len bitmapy."_qs)
                   .arg(logo::formatName(format)),
               makeReadyText(ctx_.state()));
}

void BootPreview::showingCopy(const QImage& image, QByteArrayView bytes, const QString& dosPath, QMenu* options)
{
    show(image, bytes, dosPath);
    band_->say(byLanguage(ctx_.state(), u"Ready copy of %1: O K installs it; the file stays as it is."_qs,
                          u"Upravená kópia %1: O K ju nainštaluje; súbor zostane, aký je."_qs)
                   .arg(fileName_),
               byLanguage(ctx_.state(), u"Options"_qs, u"Možnosti"_qs), options);
    // The moving bar is along the bottom, where the band would hide it.
    if (animation_->isSet())
        band_->moveToTop();
    emit copyShown();
}

void BootPreview::making(int percent)
{
    band_->say(makingReadyWords(ctx_.state(), percent), byLanguage(ctx_.state(), u"Stop"_qs, u"Zastaviť"_qs));
}

void BootPreview::cannotMake(const Err& err)
{
    const QString reason = reasonText(ctx_.state(), err);
    band_->say(byLanguage(ctx_.state(), u"This picture cannot be made ready: %1."_qs,
                          u"Tento obrázok sa nedá upraviť: %1."_qs)
                   .arg(reason.isEmpty() ? errorName(ctx_.state(), err.number) : reason));
}

void BootPreview::step(const QList<QRgb>& colours)
{
    const QRect area = animation_->area();
    preview_.setPictureColours(colours, area);
    if (bootView_)
        bootView_->setColours(colours, area);
}

void BootPreview::openBootView()
{
    if (image_.isNull() || bootView_)
        return;
    QImage shown = image_;
    if (animation_->isSet())
        shown.setColorTable(animation_->colours());
    bootView_ = new BootView(shown, fileName_, preview_.window()->screen());
    bootView_->showFullScreen();
    bootView_->activateWindow();
}

bool BootPreview::startupLogoOff()
{
    if (logoOff_ < 0) {
        // Missing or unreadable says nothing: Windows then shows its logo.
        const Result<QByteArray> msdos = ctx_.fs().readFile(QStringLiteral("c:\\msdos.sys"));
        logoOff_ = msdos.ok() && logo::startupLogoOff(msdos.value) ? 1 : 0;
    }
    return logoOff_ == 1;
}
