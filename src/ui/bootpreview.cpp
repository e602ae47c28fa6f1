#include "ui/bootpreview.h"

#include "dos/readiness.h"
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
}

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

void BootPreview::showing(const QImage& image, QByteArrayView bytes, const QString& dosPath)
{
    clear();
    image_ = image;
    fileName_ = dosPath.section(QLatin1Char('\\'), -1);
    const logo::Readiness readiness = logo::readiness(bytes);
    // Only the start-up logo animates, and only it can be switched off in C:\MSDOS.SYS.
    const bool starting = ctx_.form1.logoChoice() == LogoChoice::Starting;
    band_->say(readinessWords(ctx_.state, readiness, starting && startupLogoOff()));
    if (starting && readiness.animated())
        animation_->start(image, readiness.firstAnimated);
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
        const Result<QByteArray> msdos = ctx_.fs.readFile(QStringLiteral("c:\\msdos.sys"));
        logoOff_ = msdos.ok() && logo::startupLogoOff(msdos.value) ? 1 : 0;
    }
    return logoOff_ == 1;
}
