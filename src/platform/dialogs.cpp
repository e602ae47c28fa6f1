#include "platform/dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

QtDialogs::QtDialogs(std::function<QString()> locale)
    : locale_(std::move(locale))
{
}

QtDialogs::~QtDialogs()
{
    if (translator_ && QCoreApplication::instance())
        QCoreApplication::removeTranslator(translator_);
    delete translator_;
}

void QtDialogs::applyLocale()
{
    const QString wanted = locale_ ? locale_() : QString();
    if (wanted == installed_)
        return;
    if (translator_) {
        QCoreApplication::removeTranslator(translator_);
        delete translator_;
        translator_ = nullptr;
    }
    installed_ = wanted;
    if (wanted.isEmpty() || wanted.startsWith(QLatin1String("en")))
        return;
    auto* translator = new QTranslator;
    if (translator->load(QLatin1String("qtbase_") + wanted,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        translator_ = translator;
    } else {
        delete translator;  // untranslated buttons are better than none
    }
}

int QtDialogs::messageBox(const QString& text, int buttons, const QString& title)
{
    applyLocale();
    QMessageBox box(QMessageBox::NoIcon, title, text,
                    buttons == OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(buttons == OkCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? Ok : Cancel;
}


QString QtDialogs::inputBox(const QString& prompt, const QString& title)
{
    applyLocale();
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.textValue();
}

int ScriptedDialogs::messageBox(const QString& text, int buttons, const QString& title)
{
    shown.append({Shown::Message, title, text, buttons});
    if (whileShown)
        whileShown(shown.last());
    return messageAnswers.isEmpty() ? Ok : messageAnswers.dequeue();
}

QString ScriptedDialogs::inputBox(const QString& prompt, const QString& title)
{
    shown.append({Shown::Input, title, prompt, OkCancel});
    if (whileShown)
        whileShown(shown.last());
    if (inputAnswers.isEmpty())
        qFatal("scripted input box \"%s\" has no answer queued", qPrintable(prompt));
    return inputAnswers.dequeue();
}
