#pragma once
// Form3, the picture picker: browse drives and folders, preview a file, then
// install it (O K), remove logos (None) or leave (Cancel).

#include "widgets/controls.h"
#include "widgets/form.h"
#include "widgets/lists.h"

class BootPreview;
class Context;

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

    Context& ctx_;
};
