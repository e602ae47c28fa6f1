#pragma once
// Form3, the picture picker: browse drives and folders, preview a file, then
// install it (O K), remove logos (None) or leave (Cancel).

#include "picture/makeready.h"
#include "widgets/controls.h"
#include "widgets/form.h"
#include "widgets/lists.h"

class BootPreview;
class Context;
class QMenu;

class PickerForm : public Form {
public:
    explicit PickerForm(Context& ctx);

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

protected:
    void create(FormWindow& window) override;
    void formLoad() override;
    void formUnload() override;

private:
    void setTexts(const QString (&texts)[8]);
    void drive1Change();
    void dir1Change();
    void file1Click();
    void ok();
    // A ready copy of the clicked file, in memory, shown and armed for O K.
    void makeReady();
    void dropCopy();
    QMenu* options();

    QByteArray fileBytes_;    // the clicked file as read, for a copy of it
    bool fileValid_ = false;  // what the file itself gave valid

    Context& ctx_;
};
