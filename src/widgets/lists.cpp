#include "widgets/lists.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include "dos/dosfs.h"

namespace {

constexpr int indentPerLevel = 8;
constexpr int levelRole = Qt::UserRole + 1;

QChar driveLetterOf(const QString& text, const DosFileServices& fs)
{
    if (text.size() >= 2 && text.at(1) == QLatin1Char(':') && text.at(0).isLetter())
        return text.at(0).toLower();
    return fs.currentDrive().at(0);
}

// A drive list's text ("c: [/host]") stands for the bare drive "c:".
QString stripDriveDescription(const QString& text)
{
    if (text.size() > 2 && text.at(1) == QLatin1Char(':') && text.at(2) == QLatin1Char(' '))
        return text.left(2);
    return text;
}

// Indents each entry of the directory list by its level below the root.
class LevelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem shifted = option;
        shifted.rect.adjust(index.data(levelRole).toInt() * indentPerLevel, 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }
};

// A string list with a folder icon and a level for each row of the directory list.
class DirModel : public QStringListModel {
public:
    int depth = 0;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DecorationRole)
            return QApplication::style()->standardIcon(index.row() <= depth ? QStyle::SP_DirOpenIcon
                                                                            : QStyle::SP_DirClosedIcon);
        if (role == levelRole)
            return std::min(index.row(), depth + 1);
        return QStringListModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QStringListModel::flags(index) & ~Qt::ItemIsEditable;
    }
};

int charCodeOf(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return 13;
    const QString text = event->text();
    return text.isEmpty() ? 0 : text.at(0).unicode();
}

}  // namespace

DriveListBox::DriveListBox(QWidget* parent, const char* name, TwipsRect r, const DosFileServices& fs, DriveText text)
    : QComboBox(parent)
    , fs_(fs)
    , text_(text ? std::move(text) : [](const DosDrive& d) { return d.description(); })
{
    placeControl(this, name, r);
    refresh();
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_)
            return;
        if (extra_ && index >= driveRows_) {
            filling_ = true;
            setCurrentIndex(shown_);
            filling_ = false;
            emit ExtraChosen();
            return;
        }
        shown_ = index;
        emit Change();
    });
}

void DriveListBox::setExtraEntry(std::function<QString()> text)
{
    extra_ = std::move(text);
    refresh();
}

QString DriveListBox::drive() const { return currentText(); }

Err DriveListBox::setDrive(const QString& text)
{
    const QChar letter = driveLetterOf(text, fs_);
    const QList<DosDrive>& drives = fs_.drives();
    for (int i = 0; i < drives.size(); ++i) {
        if (drives.at(i).letter == letter) {
            setCurrentIndex(i);
            return {};
        }
    }
    return Err::of(errnum::DeviceUnavailable, QStringLiteral("No such drive"));
}

void DriveListBox::refresh()
{
    // Rebuilding the items is no change of drive.
    const QChar letter = count() > 0 ? driveLetterOf(currentText(), fs_) : fs_.currentDrive().at(0);
    filling_ = true;
    clear();
    int selected = 0;
    const QList<DosDrive>& drives = fs_.drives();
    for (int i = 0; i < drives.size(); ++i) {
        addItem(text_(drives.at(i)));
        if (drives.at(i).letter == letter)
            selected = i;
    }
    driveRows_ = int(drives.size());
    if (extra_)
        addItem(extra_());
    setCurrentIndex(selected);
    shown_ = selected;
    filling_ = false;
    // The box is narrow; its list opens wide enough for the host folders.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + 2 * view()->frameWidth());
}

DirListBox::DirListBox(QWidget* parent, const char* name, TwipsRect r, const DosFileServices& fs)
    : KeyedListView(parent)
    , fs_(fs)
{
    placeControl(this, name, r);
    auto* model = new DirModel;
    model->setParent(this);
    setModel(model);
    setItemDelegate(new LevelDelegate(this));
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) { enter(pathOfRow(index.row())); });
    // The folder is read when the window refreshes its lists at load.
    display(fs_.currentDirectory(), {});
}

Err DirListBox::setPath(const QString& text)
{
    const QString wanted = stripDriveDescription(text);
    const QChar letter = driveLetterOf(wanted, fs_);
    if (wanted.size() == 2 && !path_.isEmpty() && path_.at(0) == letter)
        return {};
    const Result<QString> dosForm = fs_.dosForm(wanted);
    if (!dosForm.ok())
        return dosForm.err;
    const Result<DosListing> listing = fs_.list(wanted, DosFileServices::Entries::FoldersOnly);
    if (!listing.ok())
        return listing.err;
    const QString& dos = dosForm.value;
    const bool changed = dos != path_;
    display(dos, listing.value.folders);
    if (changed)
        emit Change();
    return {};
}

void DirListBox::enter(const QString& dosPath)
{
    if (!setPath(dosPath).failed() || dosPath == path_)
        return;
    // A folder that went away or cannot be read is still entered; the
    // program's Change handler finds it out and takes the list back.
    display(dosPath, {});
    emit Change();
}

void DirListBox::refresh()
{
    if (auto listing = fs_.list(path_, DosFileServices::Entries::FoldersOnly); listing.ok())
        display(path_, listing.value.folders);
}

void DirListBox::display(const QString& dosPath, const QStringList& subfolders)
{
    path_ = dosPath;
    QStringList rows{path_.left(3)};
    const QStringList parts = path_.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    rows += parts;
    depth_ = int(parts.size());
    rows += subfolders;
    auto* model = static_cast<DirModel*>(this->model());
    model->depth = depth_;
    model->setStringList(rows);
    setCurrentIndex(model->index(depth_));
}

QString DirListBox::pathOfRow(int row) const
{
    const QStringList parts = path_.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (row <= depth_)
        return path_.left(3) + parts.mid(0, row).join(QLatin1Char('\\'));
    const QString name = model()->index(row, 0).data().toString();
    return path_.endsWith(QLatin1Char('\\')) ? path_ + name : path_ + QLatin1Char('\\') + name;
}

void KeyedListView::keyPressEvent(QKeyEvent* event)
{
    const int code = charCodeOf(event);
    if (code)
        emit KeyPress(code);
    if (code != 13)
        QListView::keyPressEvent(event);
}

FileListBox::FileListBox(QWidget* parent, const char* name, TwipsRect r, const DosFileServices& fs)
    : KeyedListView(parent)
    , fs_(fs)
{
    placeControl(this, name, r);
    model_.setParent(this);
    setModel(&model_);
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setLayoutMode(Batched);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (selectionModel()->hasSelection())
            emit Click();
    });
    // Qt reports the double click after the press that already selected.
    connect(this, &QListView::doubleClicked, this, [this] { emit DblClick(); });
}

Err FileListBox::setPath(const QString& dosPath)
{
    const Result<DosListing> listing = fs_.list(dosPath);
    if (!listing.ok())
        return listing.err;
    path_ = dosPath;
    model_.setStringList(listing.value.files);
    return {};
}

void FileListBox::refresh()
{
    // A folder that cannot be read now keeps the names it showed.
    if (!path_.isEmpty())
        (void)setPath(path_);
}

QString FileListBox::fileName() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QString() : selected.first().data().toString();
}
