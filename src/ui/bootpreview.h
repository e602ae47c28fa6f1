#pragma once
// What the picker's preview tells beyond the picture: whether Windows 95 will
// show it (the band), how the start-up logo moves (palette rotation), and the
// picture as it looks at boot (a double-click opens it over the whole screen).

#include <QByteArrayView>
#include <QImage>
#include <QObject>
#include <QPointer>

#include "ui/bootview.h"
#include "base/err.h"
#include "ui/readinessband.h"

class Context;
class PictureBox;
class QMenu;

class BootPreview : public QObject {
    Q_OBJECT
public:
    // Lives as long as the preview box it adds to.
    BootPreview(Context& ctx, PictureBox& preview);
    ~BootPreview() override;

    // The preview shows no file of the user's: a new click begins, or the
    // placeholder is in front.
    void clear();
    // The preview shows this bitmap, loaded from these bytes at this DOS path.
    // Where the band says why Windows will not show it, it offers to make it
    // ready (makeReady).
    void showing(const QImage& image, QByteArrayView bytes, const QString& dosPath);
    // The preview shows the placeholder for a picture in another format ("png"),
    // with the same offer.
    void showingOther(const QByteArray& format);
    // The preview shows the ready copy of the file at dosPath; the band says
    // what O K will do and offers the options.
    void showingCopy(const QImage& image, QByteArrayView bytes, const QString& dosPath, QMenu* options);
    // The copy could not be made: why, in the band.
    void cannotMake(const Err& err);
    // A copy is being made: how far it has got, and a button that stops it
    // (makeReady again).
    void making(int percent);

    // The picture as it looks at boot, over the whole screen; only for a
    // bitmap the preview shows.
    void openBootView();

    ReadinessBand* band() const { return band_; }
    PaletteAnimation* animation() const { return animation_; }
    BootView* bootView() const { return bootView_; }

signals:
    void makeReady();
    // The preview has taken a ready copy (showingCopy).
    void copyShown();

private:
    bool startupLogoOff();
    void show(const QImage& image, QByteArrayView bytes, const QString& dosPath);
    void step(const QList<QRgb>& colours);

    Context& ctx_;
    PictureBox& preview_;
    ReadinessBand* band_;
    PaletteAnimation* animation_;
    QPointer<BootView> bootView_;
    QImage image_;
    QString fileName_;
    int logoOff_ = -1;  // C:\MSDOS.SYS's Logo=0, read once an opening; -1 not yet
};
