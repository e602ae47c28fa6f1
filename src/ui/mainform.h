#pragma once
// Form1, the main window: which logo to work on, the language, and the way to
// the picker and the About window. Loaded once, at start, for the whole run.

#include "logos/logos.h"
#include "widgets/controls.h"
#include "widgets/form.h"

class Context;

class MainForm : public Form {
public:
    explicit MainForm(Context& ctx);

    void english();
    void slovak();
    // The logo option selected right now, Starting tested first.
    LogoChoice logoChoice();
    // While the picker or the About window is open this window is hidden and
    // takes no input; it comes back as it was when they unload.
    void stepAside();
    void comeBack();

    QPointer<OptionButton> Option1, Option2, Option3, Option6;
    QPointer<CommandButton> Command1, Command2, Command3, Command4;
    QPointer<Frame> Frame1, Frame2;
    QPointer<OptionButton> Option4, Option5;

protected:
    void create(FormWindow& window) override;
    void formLoad() override;
    void formUnload() override;

private:
    void setTexts(const QString (&texts)[8]);
    void openPicker();
    void openAbout();

    Context& ctx_;
};
