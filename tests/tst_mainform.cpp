// The main window: start state, languages, the BETA box, geometry, tab order
// and the keyboard rules of the option buttons.

#include <QAccessible>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTimer>

#include "fixture.h"
#include "modalbox.h"
#include "ui/qtdialogs.h"
#include "widgets/twips.h"

namespace {

const QStringList slovakTexts{u"Štartovacie"_qs, u"Čakacie"_qs, u"Vypínacie"_qs,     u"Všetky"_qs,
                              u"Originál"_qs,    u"Minulé"_qs,  u"Nové / Žiadne"_qs, u"O  p r o g r a m e"_qs};
const QStringList englishTexts{u"Starting"_qs, u"Waiting"_qs,  u"Shutdown"_qs,   u"All"_qs,
                               u"Original"_qs, u"Previous"_qs, u"New / None"_qs, u"A b o u t"_qs};

QStringList captions(MainForm& f)
{
    return {f.Option1->text(),  f.Option2->text(),  f.Option3->text(),  f.Option6->text(),
            f.Command1->text(), f.Command2->text(), f.Command3->text(), f.Command4->text()};
}

QStringList fixedCaptions(MainForm& f)
{
    return {f.caption(), f.Frame1->title(), f.Frame2->title(), f.Option4->text(), f.Option5->text()};
}

// Where the style draws an option button's circle and words; the rest of its
// rectangle is empty.
QRect wordsOf(OptionButton* option)
{
    QStyleOptionButton look;
    look.initFrom(option);
    look.text = option->text();
    return option->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &look, option);
}

}  // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void startState();
    void switchingLanguages();
    void betaBox_data();
    void betaBox();
    void geometryAndTabOrder_data();
    void geometryAndTabOrder();
    void windowShape();
    void keyboardSelectsLanguage();
    void clickAnywhereInTheRectangleSelects_data();
    void clickAnywhereInTheRectangleSelects();
    void clickOnTheSelectedOptionKeepsIt_data();
    void clickOnTheSelectedOptionKeepsIt();
    void standardButtonsSpeakTheLanguage_data();
    void standardButtonsSpeakTheLanguage();
    void inputBoxTellsCancelFromAnEmptyAnswer_data();
    void inputBoxTellsCancelFromAnEmptyAnswer();
    void boxTextIsSizedInPoints();
    void framesAreNamedGroupsForAssistiveTechnology();
    void closingEndsTheProgram();
};

void TestMainForm::startState()
{
    Fixture fx;
    MainForm& f = fx.start();
    QVERIFY(QTest::qWaitForWindowExposed(f.window()));
    QCOMPARE(f.caption(), u"    M o r v a n t a"_qs);
    QCOMPARE(captions(f), slovakTexts);
    QCOMPARE(fx.ctx->state().lang, u"slov"_qs);
    QCOMPARE(fx.ctx->state().windir, QString());
    QVERIFY(f.Option1->isChecked());
    QCOMPARE(f.logoChoice(), LogoChoice::Starting);
    QCOMPARE(f.window()->focusWidget(), f.Option1.data());
    QVERIFY(!f.Option4->isChecked());
    QVERIFY(!f.Option5->isChecked());
    // Centred, whatever the screen; the window frame is not known yet when
    // the position is set, so allow for its width.
    const double frame = 4 * twips::perPixel;
    QVERIFY(qAbs(f.left() - (twips::screenWidth() - f.width()) / 2) <= frame);
    QVERIFY(qAbs(f.top() - (twips::screenHeight() - f.height()) / 2) <= frame);
}

void TestMainForm::switchingLanguages()
{
    Fixture fx;
    MainForm& f = fx.start();
    const QStringList fixed = fixedCaptions(f);

    f.Option5->click();
    QCOMPARE(fx.ctx->state().lang, u"eng"_qs);
    QCOMPARE(captions(f), englishTexts);
    QCOMPARE(fixedCaptions(f), fixed);

    f.Option4->click();
    QCOMPARE(fx.ctx->state().lang, u"slov"_qs);
    QCOMPARE(captions(f), slovakTexts);
    QCOMPARE(fixedCaptions(f), fixed);

    // A click on the language already in force sets its texts again.
    f.Option3->setText(u"x"_qs);
    f.Option4->click();
    QCOMPARE(captions(f), slovakTexts);
    f.Option5->click();
    f.Command4->setText(u"x"_qs);
    f.Option5->click();
    QCOMPARE(captions(f), englishTexts);
    // The logo choice is another group and stays.
    QVERIFY(f.Option1->isChecked());
}

void TestMainForm::betaBox_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    const QString en = u"This version is without managing"_qs, sk = u"Táto verzia nepodporuje správu"_qs;
    QTest::newRow("Original, Slovak") << false << "Command1" << sk << u"BETA hlásenie"_qs;
    QTest::newRow("Previous, Slovak") << false << "Command2" << sk << u"BETA hlásenie"_qs;
    QTest::newRow("Original, English") << true << "Command1" << en << u"BETA message"_qs;
    QTest::newRow("Previous, English") << true << "Command2" << en << u"BETA message"_qs;
}

void TestMainForm::betaBox()
{
    QFETCH(bool, english);
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, title);
    Fixture fx;
    MainForm& f = fx.start();
    if (english)
        f.Option5->click();
    const QStringList before = captions(f);
    bool blocked = false;
    fx.dialogs->whileShown = [&](const ScriptedDialogs::Shown&) { blocked = f.isVisible() && f.isEnabled(); };

    f.window()->findChild<QPushButton*>(button)->click();

    QCOMPARE(fx.dialogs->shown.size(), 1);
    const auto& box = fx.dialogs->shown.first();
    QCOMPARE(box.kind, ScriptedDialogs::Shown::Message);
    QCOMPARE(box.text, text);
    QCOMPARE(box.title, title);
    QCOMPARE(box.buttons, int(Dialogs::OkOnly));
    QVERIFY(blocked);
    QCOMPARE(captions(f), before);
    QVERIFY(f.Option1->isChecked());
    QVERIFY(!fx.ctx->form2().isLoaded() && !fx.ctx->form3().isLoaded());
}

void TestMainForm::geometryAndTabOrder_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("tab");
    auto row = [](const char* name, const char* parent, int l, int t, int w, int h, int tab) {
        QTest::newRow(name) << QString::fromLatin1(parent) << twips::rect(l, t, w, h) << tab;
    };
    row("Option1", "Form1", 600, 480, 1335, 375, 0);
    row("Option2", "Form1", 600, 960, 1335, 375, 1);
    row("Option3", "Form1", 600, 1440, 1335, 375, 2);
    row("Option6", "Form1", 3000, 960, 1335, 375, 3);
    row("Command1", "Form1", 120, 2280, 1575, 375, 4);
    row("Command2", "Form1", 1920, 2280, 1455, 375, 5);
    row("Command3", "Form1", 3600, 2280, 1455, 375, 6);
    row("Frame1", "Form1", 120, 2880, 4935, 615, 7);
    row("Option4", "Frame1", 120, 240, 1455, 255, 8);
    row("Option5", "Frame1", 2280, 240, 1935, 255, 9);
    row("Command4", "Form1", 120, 3720, 4935, 615, 10);
    row("Frame2", "Form1", 240, 240, 4335, 1695, 11);
}

void TestMainForm::geometryAndTabOrder()
{
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    QFETCH(int, tab);
    Fixture fx;
    MainForm& f = fx.start();
    auto* control = f.window()->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->geometry(), rect);
    QCOMPARE(f.tabOrder().indexOf(QPointer<QWidget>(control)), tab);
}

void TestMainForm::windowShape()
{
    Fixture fx;
    MainForm& f = fx.start();
    FormWindow* w = f.window();
    QCOMPARE(w->size(), QSize(345, 300));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    const Qt::WindowFlags flags = w->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    for (auto* button : w->findChildren<QPushButton*>())
        QVERIFY(!button->isDefault() && !button->autoDefault());
    // Frame2 is disabled and lies behind the logo options, which stay usable
    // and belong to the window.
    QVERIFY(!f.Frame2->isEnabled());
    const QObjectList& stack = w->children();
    for (auto* option : {f.Option1.data(), f.Option2.data(), f.Option3.data(), f.Option6.data()}) {
        QCOMPARE(option->parentWidget(), w);
        QVERIFY(option->isEnabled());
        QVERIFY(stack.indexOf(f.Frame2.data()) < stack.indexOf(option));
    }
    QVERIFY(!w->windowIcon().isNull());
}

void TestMainForm::keyboardSelectsLanguage()
{
    Fixture fx;
    MainForm& f = fx.start();
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    fx.ctx->state().lang = u"eng"_qs;
    f.english();

    // Tab from "New / None" skips the frame and lands on the language group,
    // whose first button is its stop while none is selected.
    f.Command3->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(f.Command3, Qt::Key_Tab);
    QCOMPARE(f.window()->focusWidget(), f.Option4.data());
    QVERIFY(f.Option4->isChecked());
    QCOMPARE(fx.ctx->state().lang, u"slov"_qs);
    QCOMPARE(captions(f), slovakTexts);

    QTest::keyClick(f.Option4, Qt::Key_Right);
    QVERIFY(f.Option5->isChecked());
    QCOMPARE(captions(f), englishTexts);

    // Tab leaves the group for the next stop, and from the logo group's
    // selected button to the first command button.
    QTest::keyClick(f.Option5, Qt::Key_Tab);
    QCOMPARE(f.window()->focusWidget(), f.Command4.data());
    f.Option1->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(f.Option1, Qt::Key_Tab);
    QCOMPARE(f.window()->focusWidget(), f.Command1.data());
    QVERIFY(f.Option1->isChecked());
}

void TestMainForm::clickAnywhereInTheRectangleSelects_data()
{
    QTest::addColumn<QString>("name");
    // In English, where the words are short and most of each rectangle is empty.
    for (const char* name : {"Option1", "Option2", "Option3", "Option6", "Option4", "Option5"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// As on Windows, an option button takes a click anywhere in its rectangle,
// also right of its words, and it is one Click.
void TestMainForm::clickAnywhereInTheRectangleSelects()
{
    QFETCH(QString, name);
    Fixture fx;
    MainForm& f = fx.start();
    QVERIFY(QTest::qWaitForWindowExposed(f.window()));
    f.Option5->click();
    auto* option = f.window()->findChild<OptionButton*>(name);
    QVERIFY(option);
    // Start with the other button of its group selected.
    OptionButton* other = option->parentWidget() == f.Frame1 ? (option == f.Option4 ? f.Option5 : f.Option4)
                                                             : (option == f.Option1 ? f.Option2 : f.Option1);
    other->click();
    QVERIFY(!option->isChecked());

    // Halfway between the end of the words and the right edge.
    const QRect words = wordsOf(option);
    const QPoint at((words.right() + option->width()) / 2, option->height() / 2);
    QVERIFY2(at.x() > words.right() + 2 && at.x() < option->width(),
             qPrintable(u"%1 of %2"_qs.arg(words.right()).arg(option->width())));

    QSignalSpy clicks(option, &OptionButton::Click);
    QTest::mouseClick(option, Qt::LeftButton, {}, at);
    QVERIFY(option->isChecked());
    QVERIFY(!other->isChecked());
    QCOMPARE(clicks.size(), 1);
    if (option == f.Option4 || option == f.Option5) {
        QCOMPARE(fx.ctx->state().lang, option == f.Option5 ? u"eng"_qs : u"slov"_qs);
        QCOMPARE(captions(f), option == f.Option5 ? englishTexts : slovakTexts);
    }
    // Outside the rectangle it is not the button's.
    QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(other->width() + 3, other->height() / 2));
    QVERIFY(option->isChecked());
    QVERIFY(!other->isChecked());
}

void TestMainForm::clickOnTheSelectedOptionKeepsIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("how");
    for (const char* name : {"Option1", "Option6", "Option5"})
        for (const char* how : {"mouse on the words", "mouse right of the words", "space bar"})
            QTest::addRow("%s, %s", name, how) << QString::fromLatin1(name) << QString::fromLatin1(how);
}

// A click on the selected option leaves it selected, and it is a Click all
// the same: clicking the language in force sets its texts again. The other
// group, inside a frame, is no part of it.
void TestMainForm::clickOnTheSelectedOptionKeepsIt()
{
    QFETCH(QString, name);
    QFETCH(QString, how);
    Fixture fx;
    MainForm& f = fx.start();
    QVERIFY(QTest::qWaitForWindowExposed(f.window()));
    f.Option5->click();
    auto* option = f.window()->findChild<OptionButton*>(name);
    QVERIFY(option);
    option->click();
    QVERIFY(option->isChecked());
    const LogoChoice choice = f.logoChoice();
    f.Option3->setText(u"x"_qs);

    QSignalSpy clicks(option, &OptionButton::Click);
    const QRect words = wordsOf(option);
    if (how == u"mouse on the words"_qs)
        QTest::mouseClick(option, Qt::LeftButton, {}, words.center());
    else if (how == u"mouse right of the words"_qs)
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(option->width() - 2, option->height() / 2));
    else
        QTest::keyClick(option, Qt::Key_Space);

    QVERIFY(option->isChecked());
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(f.logoChoice(), choice);
    QVERIFY(f.Option5->isChecked());
    QVERIFY(!f.Option4->isChecked());
    QCOMPARE(fx.ctx->state().lang, u"eng"_qs);
    if (option == f.Option5)
        QCOMPARE(captions(f), englishTexts);
}

void TestMainForm::standardButtonsSpeakTheLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("input");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("message, Slovak") << false << false << QStringList{u"OK"_qs, u"Zrušiť"_qs};
    QTest::newRow("input, Slovak") << false << true << QStringList{u"OK"_qs, u"Zrušiť"_qs};
    QTest::newRow("message, English") << true << false << QStringList{u"OK"_qs, u"Cancel"_qs};
    QTest::newRow("input, English") << true << true << QStringList{u"OK"_qs, u"Cancel"_qs};
}

void TestMainForm::standardButtonsSpeakTheLanguage()
{
    QFETCH(bool, english);
    QFETCH(bool, input);
    QFETCH(QStringList, buttons);
    QtDialogs dialogs([english] { return english ? u"en"_qs : u"sk"_qs; });
    QStringList seen;
    // Answer the box from inside its own event loop, once it is up.
    AnswerBox<QDialog> cancel([&](QDialog* box) {
        if (!qobject_cast<QMessageBox*>(box) && !qobject_cast<QInputDialog*>(box))
            return;
        seen.clear();
        QPushButton* button = nullptr;
        for (auto* b : box->findChildren<QPushButton*>()) {
            seen << b->text().remove(QLatin1Char('&'));
            if (seen.last() == buttons.last())
                button = b;
        }
        if (button)
            button->click();
        else
            box->close();
    });
    if (input)
        QVERIFY(!dialogs.inputBox(u"prompt"_qs, u"title"_qs).has_value());
    else
        QCOMPARE(dialogs.messageBox(u"text"_qs, Dialogs::OkCancel, u"title"_qs), int(Dialogs::Cancel));
    QVERIFY2(cancel.done(), qPrintable(cancel.why()));
    seen.sort();
    QStringList expected = buttons;
    expected.sort();
    QCOMPARE(seen, expected);
}

void TestMainForm::closingEndsTheProgram()
{
    Fixture fx;
    MainForm& f = fx.start();
    QVERIFY(QTest::qWaitForWindowExposed(f.window()));
    // The event loop ends when the window closes; the fallback timer would
    // end it with another code if it did not.
    QTimer::singleShot(0, f.window(), &QWidget::close);
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!f.isLoaded());
}

void TestMainForm::inputBoxTellsCancelFromAnEmptyAnswer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answered");
    QTest::newRow("O K with nothing typed") << u"ok"_qs << true;
    QTest::newRow("Cancel") << u"cancel"_qs << false;
    QTest::newRow("Escape") << u"escape"_qs << false;
    QTest::newRow("close box") << u"close"_qs << false;
}

void TestMainForm::inputBoxTellsCancelFromAnEmptyAnswer()
{
    QFETCH(QString, how);
    QFETCH(bool, answered);
    QtDialogs dialogs([] { return u"en"_qs; });
    AnswerBox<QInputDialog> close([&](QInputDialog* box) {
        if (how == u"ok"_qs || how == u"cancel"_qs) {
            const QString text = how == u"ok"_qs ? u"OK"_qs : u"Cancel"_qs;
            for (auto* b : box->findChildren<QPushButton*>())
                if (b->text().remove(QLatin1Char('&')) == text)
                    b->click();
        } else if (how == u"escape"_qs) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            box->close();
        }
    });
    const std::optional<QString> answer = dialogs.inputBox(u"prompt"_qs, u"title"_qs);
    QVERIFY2(close.done(), qPrintable(close.why()));
    QCOMPARE(answer.has_value(), answered);
    if (answered)
        QCOMPARE(*answer, QString());
}

// A box's text in points, the size the forms' pixels stand for at 96 DPI:
// at another font DPI a pixel size is drawn wider than its metrics say, and
// the end of the box's longest line was cut off.
void TestMainForm::boxTextIsSizedInPoints()
{
    const QFont before = QApplication::font();
    QApplication::setFont(twips::font(u"Arial"_qs, 8.25));
    QtDialogs dialogs([] { return u"sk"_qs; });
    QFont seen;
    AnswerBox<QMessageBox> close([&](QMessageBox* box) {
        if (auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_qs))
            seen = label->font();
        box->close();
    });
    dialogs.messageBox(u"„/dev/sdb“ sa nedá použiť ako jednotka C (nie je to priečinok ani obraz disku)"_qs,
                       Dialogs::OkOnly, u"Morvanta"_qs);
    QApplication::setFont(before);
    QVERIFY2(close.done(), qPrintable(close.why()));
    QCOMPARE(seen.pixelSize(), -1);
    QCOMPARE(seen.pointSizeF(), 8.25);
    QCOMPARE(seen.family(), u"Arial"_qs);
}

// What a screen reader is given: two named groupings, the language buttons
// inside theirs, and the logo options labelled by the disabled "Logo" frame.
void TestMainForm::framesAreNamedGroupsForAssistiveTechnology()
{
    Fixture fx;
    MainForm& f = fx.start();
    QAccessibleInterface* language = QAccessible::queryAccessibleInterface(f.Frame1);
    QAccessibleInterface* logo = QAccessible::queryAccessibleInterface(f.Frame2);
    QVERIFY(language && logo);
    QCOMPARE(language->role(), QAccessible::Grouping);
    QCOMPARE(language->text(QAccessible::Name), u"Language / Jazyk"_qs);
    QCOMPARE(logo->role(), QAccessible::Grouping);
    QCOMPARE(logo->text(QAccessible::Name), u"Logo"_qs);
    QVERIFY(logo->state().disabled);
    QCOMPARE(logo->rect(), QRect(f.Frame2->mapToGlobal(QPoint(0, 0)), f.Frame2->size()));

    QList<QObject*> inLanguage;
    for (int i = 0; i < language->childCount(); ++i)
        inLanguage << language->child(i)->object();
    QCOMPARE(inLanguage, (QList<QObject*>{f.Option4, f.Option5}));

    const auto labelsOf = [](QWidget* w) {
        QList<QObject*> out;
        for (const auto& [iface, rel] : QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label))
            out << iface->object();
        return out;
    };
    for (OptionButton* option : {f.Option1.data(), f.Option2.data(), f.Option3.data(), f.Option6.data()}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(option);
        QCOMPARE(iface->role(), QAccessible::RadioButton);
        QCOMPARE(iface->text(QAccessible::Name), option->text());
        QCOMPARE(iface->state().checked, option->isChecked());
        QCOMPARE(labelsOf(option), QList<QObject*>{f.Frame2});
        QVERIFY(!iface->state().disabled);  // the frame is disabled, the options are not
    }
    QCOMPARE(labelsOf(f.Option5), QList<QObject*>{f.Frame1});
    QList<QObject*> labelled;
    for (const auto& [iface, rel] : logo->relations(QAccessible::Labelled))
        labelled << iface->object();
    QCOMPARE(labelled.size(), 4);

    // The press action selects, as a click does.
    QAccessibleInterface* english = QAccessible::queryAccessibleInterface(f.Option5);
    english->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(f.Option5->isChecked());
    QCOMPARE(f.Option1->text(), u"Starting"_qs);
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
