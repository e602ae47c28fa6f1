#pragma once
// Form3, the picture picker: browse drives and folders, preview a file, then
// install it (O K), remove logos (None) or leave (Cancel).

#include "picture/makeready.h"
#include "picture/picture.h"
#include "widgets/controls.h"
#include "widgets/form.h"
#include "widgets/lists.h"

class BootPreview;
class Context;
class QMenu;
class ReadyJob;

class PickerForm : public Form {
public:
    explicit PickerForm(Context& ctx);
    // Waits for the copies still being made, which have been told to stop.
    ~PickerForm() override;

    void englishe();
    void slovakish();

    QPointer<PictureBox> PictureS;
    QPointer<DriveListBox> Drive1;
    QPointer<DirListBox> Dir1;
    QPointer<FileListBox> File1;
    QPointer<CommandButton> Command1, Command2, Command3;
    QPointer<PictureBox> Picture2, Picture1;
    QPointer<Label> Label1;

    // The readiness band, the start-up animation and the boot view of PictureS.
    QPointer<BootPreview> bootPreview;

    // The last drive and folder the lists accepted.
    QString olddrive;
    QString oldpath;

    // How a ready copy is made; kept for the run.
    logo::MakeOptions makeOptions;
    // The menu of those options that the band offers beside a ready copy.
    QPointer<QMenu> optionsMenu;

    // A ready copy is being made for the preview.
    bool makingReady() const;
    // Copies still being made, the stopped ones too, until each has ended.
    int conversionsLeft() const;

    // Drives were added to the file services (the search found disks).
    void drivesAdded();
    // The disk that was drive `was` became C:: the lists show the same disks
    // and folders under their new letters.
    void driveCMoved(QChar was);

protected:
    void create(FormWindow& window) override;
    void formLoad() override;
    void formUnload() override;

private:
    void setTexts(const QString (&texts)[8]);
    void drive1Change();
    // The drive list's "Disk image…": the file box, then the image as a drive.
    void chooseImage();
    void dir1Change();
    void file1Click();
    void ok();
    // The band's button: a ready copy of the clicked file, made off the
    // window's thread, then shown and armed for O K; pressed again, it stops.
    void bandPressed();
    // A copy made afresh the way makeOptions says; any copy being made stops.
    void makeReady();
    void madeReady(ReadyJob* job);
    // Stops the copy being made, if any: what it makes is never shown.
    void stopMaking();
    // The clicked file as it was shown before any copy of it.
    void showFile();
    void dropCopy();
    QMenu* options();

    Result<Picture> file_;    // the clicked file as loaded; its bytes, as read, for a copy
    bool fileValid_ = false;  // what the file itself gave valid
    QPointer<ReadyJob> job_;  // the copy being made for the preview
    QList<QPointer<ReadyJob>> jobs_;  // every copy still being made
    bool okWaiting_ = false;  // O K was pressed while the copy was being made

    Context& ctx_;
};
