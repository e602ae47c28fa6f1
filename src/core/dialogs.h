#pragma once
// The modal boxes: a message box, a text-input box, a choice from a list and a
// file box, as a seam of plain strings. The real ones are Qt's (ui/qtdialogs.h);
// the scripted ones answer from a queue and record what the user would have seen.

#include <QList>
#include <QQueue>
#include <QStringList>
#include <QString>
#include <functional>
#include <optional>

class Dialogs {
public:
    enum Buttons { OkOnly = 0, OkCancel = 1 };
    enum Answer { Ok = 1, Cancel = 2 };

    virtual ~Dialogs() = default;
    // Returns Ok or Cancel.
    virtual int messageBox(const QString& text, int buttons, const QString& title) = 0;
    // The text entered (possibly empty), or nothing when the box was
    // cancelled: Cancel, Escape or the close box.
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title) = 0;
    // The desktop's box for opening one existing file: its path, or nothing
    // when it was cancelled. `filter` as QFileDialog takes it ("Name (*.a *.b);;...").
    virtual std::optional<QString> fileBox(const QString& title, const QString& filter) = 0;
    // One of `items` (its index; the first is offered), or nothing when the
    // box was cancelled.
    virtual std::optional<int> choiceBox(const QString& prompt, const QString& title, const QStringList& items) = 0;
};

class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        enum Kind { Message, Input, File, Choice } kind;
        QString title;
        QString text;
        int buttons;             // for a message box
        QStringList items = {};  // for a choice box
    };

    int messageBox(const QString& text, int buttons, const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title) override;
    // Shown with the filter as its text; answered from fileAnswers, Cancel when none is queued.
    std::optional<QString> fileBox(const QString& title, const QString& filter) override;
    // Answered from choiceAnswers; Cancel when none is queued, so a question
    // a test did not expect writes nothing.
    std::optional<int> choiceBox(const QString& prompt, const QString& title, const QStringList& items) override;

    // Answers given in order; a message box with no queued answer is answered
    // OK. An input box with none stops the test: a prompt that keeps coming
    // back would otherwise never end. std::nullopt answers an input box with
    // Cancel.
    QQueue<int> messageAnswers;
    QQueue<std::optional<QString>> inputAnswers;
    QQueue<std::optional<QString>> fileAnswers;
    QQueue<std::optional<int>> choiceAnswers;
    void answerInputs(const QStringList& texts)
    {
        for (const QString& text : texts)
            inputAnswers.enqueue(text);
    }
    QList<Shown> shown;
    // Runs while a box is "open", before it is answered.
    std::function<void(const Shown&)> whileShown;
};
