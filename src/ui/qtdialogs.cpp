#include "ui/qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QListView>
#include <QScreen>
#include <QMessageBox>
#include <QTranslator>

namespace {

// Debian's Slovak Qt catalogue predates the context Qt 6 takes its standard
// button texts from; this fills in those words beneath it.
class StandardButtonTexts : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        if (qstrcmp(context, "QPlatformTheme") != 0)
            return {};
        if (qstrcmp(source, "OK") == 0)
            return QStringLiteral("OK");
        if (qstrcmp(source, "Cancel") == 0)
            return u"Zrušiť"_qs;
        if (qstrcmp(source, "Open") == 0)  // the file box's button
            return u"Otvoriť"_qs;
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

QtDialogs::QtDialogs(std::function<QString()> locale)
    : locale_(std::move(locale))
{
}

QtDialogs::~QtDialogs() { removeTranslators(); }

void QtDialogs::removeTranslators()
{
    for (QTranslator* t : translators_) {
        if (QCoreApplication::instance())
            QCoreApplication::removeTranslator(t);
        delete t;
    }
    translators_.clear();
}

void QtDialogs::applyLocale()
{
    const QString wanted = locale_ ? locale_() : QString();
    if (wanted == installed_)
        return;
    removeTranslators();
    installed_ = wanted;
    if (wanted.isEmpty() || wanted.startsWith(QLatin1String("en")))
        return;
    if (wanted.startsWith(QLatin1String("sk"))) {
        translators_.append(new StandardButtonTexts);
        QCoreApplication::installTranslator(translators_.last());
    }
    auto* qt = new QTranslator;
    if (qt->load(QLatin1String("qtbase_") + wanted, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
        translators_.append(qt);
    } else {
        delete qt;  // English words are better than none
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
    // The forms' fonts are sized in pixels, for their twips. A box sizes its
    // text by the font's metrics, but at a font DPI other than 96 a pixel
    // size is drawn wider than those say, so the end of the longest line was
    // cut off (a Slovak refusal lost its closing parenthesis). In points the
    // two agree; at 96 DPI it is the same size.
    if (QFont font = box.font(); font.pixelSize() > 0) {
        font.setPointSizeF(font.pixelSize() * 72.0 / 96.0);
        box.setFont(font);
    }
    return box.exec() == QMessageBox::Ok ? Ok : Cancel;
}

std::optional<QString> QtDialogs::inputBox(const QString& prompt, const QString& title)
{
    applyLocale();
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<int> QtDialogs::choiceBox(const QString& prompt, const QString& title, const QStringList& items)
{
    applyLocale();
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    // A list rather than a closed combo box: every choice in sight at once.
    dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
    dialog.setComboBoxEditable(false);
    dialog.setComboBoxItems(items);
    if (!items.isEmpty())
        dialog.setTextValue(items.first());
    // Wide enough for whole names (they end with what the disk is), and no
    // taller than they need: a handful of disks, not a page.
    if (auto* list = dialog.findChild<QListView*>()) {
        const int frame = 2 * list->frameWidth();
        const QRect screen = list->screen() ? list->screen()->availableGeometry() : QRect(0, 0, 1024, 768);
        list->setMinimumWidth(qMin(list->sizeHintForColumn(0) + frame + 8, screen.width() * 9 / 10));
        const int rows = int(qMin<qsizetype>(qMax<qsizetype>(items.size(), 2), 8));
        list->setFixedHeight(rows * list->sizeHintForRow(0) + frame + 4);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const qsizetype index = items.indexOf(dialog.textValue());
    return index < 0 ? std::nullopt : std::optional<int>(int(index));
}

std::optional<QString> QtDialogs::fileBox(const QString& title, const QString& filter)
{
    applyLocale();
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), title, QString(), filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
