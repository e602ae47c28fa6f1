#pragma once
// The real boxes: Qt's modal message, input, choice and file dialogs, with the
// standard buttons in the language of the moment.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/dialogs.h"

class QTranslator;

class QtDialogs : public Dialogs {
public:
    // `locale` names the language of the standard buttons at the moment a box
    // shows ("sk" loads Qt's own Slovak translation; anything else is English).
    explicit QtDialogs(std::function<QString()> locale = {});
    ~QtDialogs() override;

    int messageBox(const QString& text, int buttons, const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title) override;
    // QFileDialog's static getOpenFileName, so that a desktop with a portal
    // shows its own box.
    std::optional<QString> fileBox(const QString& title, const QString& filter) override;
    // QInputDialog with the items in a list.
    std::optional<int> choiceBox(const QString& prompt, const QString& title, const QStringList& items) override;

    void setLocale(std::function<QString()> locale) { locale_ = std::move(locale); }

private:
    void applyLocale();
    void removeTranslators();

    std::function<QString()> locale_;
    QList<QTranslator*> translators_;
    QString installed_;
};
