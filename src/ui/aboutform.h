#pragma once
// Form2, the About window: the product name, what it does, and a credit.
// No buttons; its close box brings the main window back.

#include "widgets/controls.h"
#include "widgets/form.h"

class Context;

class AboutForm : public Form {
public:
    explicit AboutForm(Context& ctx);

    void engl();
    void slov();

    QPointer<Label> Label1, Label2, Label3, Label6, Label7, Label8, Label4, Label5;

protected:
    void create(FormWindow& window) override;
    void formLoad() override;
    void formUnload() override;

private:
    void setTexts(const QString (&texts)[6]);

    Context& ctx_;
};
