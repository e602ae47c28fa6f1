#pragma once
// A window in the old style: loaded on first use of any of its properties or
// on show (the widget is made and the Load handler runs, once per load),
// unloaded by the program or by the close box (the Unload handler runs and the
// widget goes). Each load starts fresh. Geometry is in twips.

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class Form;

// The top-level widget of a loaded form.
class FormWindow : public QWidget {
    Q_OBJECT
public:
    explicit FormWindow(Form& form);

    // The window's own picture, drawn at its size from the top left corner.
    void setPicture(const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    Form& form_;
    QImage picture_;
};

class Form {
public:
    enum class Buttons { MinimiseAndClose, CloseOnly };

    explicit Form(const char* name);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    bool isLoaded() const { return window_ != nullptr; }
    void load();
    void unload();

    // Everything below loads the form first, as any use of a property does.
    FormWindow* window();
    void show();  // modeless
    void hide();
    void setEnabled(bool enabled);
    bool isEnabled();
    bool isVisible();
    QString caption();
    void setCaption(const QString& text);

    double top();
    double left();
    double width();
    double height();
    void setTop(double twips);
    void setLeft(double twips);
    // In the middle of the screen (loads the form, as reading its size does).
    void centreOnScreen();

    // The tab order of the controls; the first control that can take the
    // focus gets it when the window is shown. Option buttons of one group are
    // a single stop: the selected one, or the first when none is.
    const QList<QPointer<QWidget>>& tabOrder() const { return tabOrder_; }
    bool moveFocus(bool next);

protected:
    // Makes the controls inside a fresh window.
    virtual void create(FormWindow& window) = 0;
    virtual void formLoad() {}
    virtual void formUnload() {}

    void setClientSize(int widthTwips, int heightTwips);
    void setButtons(Buttons buttons);
    void setTabOrder(std::initializer_list<QWidget*> controls);

private:
    friend class FormWindow;
    void unloadFromCloseBox();
    void drop(bool hide);
    bool isTabStop(QWidget* control) const;
    void rememberFocus();

    QString name_;
    FormWindow* window_ = nullptr;
    QList<QPointer<QWidget>> tabOrder_;
    QPointer<QWidget> lastFocus_;
};
