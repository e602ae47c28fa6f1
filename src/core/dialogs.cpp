#include "core/dialogs.h"

int ScriptedDialogs::messageBox(const QString& text, int buttons, const QString& title)
{
    shown.append({Shown::Message, title, text, buttons});
    if (whileShown)
        whileShown(shown.last());
    return messageAnswers.isEmpty() ? Ok : messageAnswers.dequeue();
}

std::optional<QString> ScriptedDialogs::inputBox(const QString& prompt, const QString& title)
{
    shown.append({Shown::Input, title, prompt, OkCancel});
    if (whileShown)
        whileShown(shown.last());
    if (inputAnswers.isEmpty())
        qFatal("scripted input box \"%s\" has no answer queued", qPrintable(prompt));
    return inputAnswers.dequeue();
}

std::optional<QString> ScriptedDialogs::fileBox(const QString& title, const QString& filter)
{
    shown.append({Shown::File, title, filter, OkCancel});
    if (whileShown)
        whileShown(shown.last());
    return fileAnswers.isEmpty() ? std::nullopt : fileAnswers.dequeue();
}

std::optional<int> ScriptedDialogs::choiceBox(const QString& prompt, const QString& title, const QStringList& items)
{
    shown.append({Shown::Choice, title, prompt, OkCancel, items});
    if (whileShown)
        whileShown(shown.last());
    return choiceAnswers.isEmpty() ? std::nullopt : choiceAnswers.dequeue();
}
