#pragma once
// The drive, directory and file lists of a picker, over the DOS file services.
// Setting a list's drive or path raises its Change, as a user's choice does.
// The directory and file lists are model-based so a folder of tens of
// thousands of entries stays quick.

#include <QComboBox>
#include <QListView>
#include <QStringListModel>
#include <functional>

#include "widgets/controls.h"
#include "base/err.h"

class DosFileServices;
struct DosDrive;

class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    // What a drive's row says; it starts with the letter and a colon ("c: [...]").
    // The words are the window's, in its language; by default the host folder.
    using DriveText = std::function<QString(const DosDrive&)>;

    DriveListBox(QWidget* parent, const char* name, TwipsRect r, const DosFileServices& fs, DriveText text = {});

    // "c: [/host/folder]"; setting takes the letter of any such text.
    QString drive() const;
    Err setDrive(const QString& text);
    void refresh();

    // A last row that is no drive ("Disk image…"), its words asked for at
    // each refresh. Choosing it raises ExtraChosen and leaves the drive as it was.
    void setExtraEntry(std::function<QString()> text);

signals:
    void Change();
    void ExtraChosen();

private:
    const DosFileServices& fs_;
    DriveText text_;
    std::function<QString()> extra_;
    bool filling_ = false;
    int driveRows_ = 0;  // the rows before the extra one
    int shown_ = 0;      // the drive row last selected
};

// What the directory and file lists share: Enter is the program's alone, every
// character key is reported as KeyPress first.
class KeyedListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

signals:
    void KeyPress(int charCode);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class DirListBox : public KeyedListView {
    Q_OBJECT
public:
    DirListBox(QWidget* parent, const char* name, TwipsRect r, const DosFileServices& fs);

    // "c:\windows" ("c:\" at a root). Setting accepts a full or drive-relative
    // DOS path or a drive list's text; a drive text naming the drive already
    // shown keeps the path. Fails for anything that is no folder, leaving the
    // list as it was.
    QString path() const { return path_; }
    Err setPath(const QString& text);
    void refresh();

    // What a double click does: go to the folder of an entry.
    void enter(const QString& dosPath);

    // The path an entry stands for (an ancestor, the folder itself or a subfolder).
    QString pathOfRow(int row) const;

signals:
    void Change();

private:
    void display(const QString& dosPath, const QStringList& subfolders);

    const DosFileServices& fs_;
    QStringListModel model_;
    QString path_;
    int depth_ = 0;  // rows 0..depth_ are the path from the root down
};

class FileListBox : public KeyedListView {
    Q_OBJECT
public:
    FileListBox(QWidget* parent, const char* name, TwipsRect r, const DosFileServices& fs);

    QString path() const { return path_; }
    // Lists the folder's files; on failure the list keeps its content.
    Err setPath(const QString& dosPath);
    // Where refresh() will read, without reading it now.
    void setPathUnread(const QString& dosPath) { path_ = dosPath; }
    void refresh();
    // The selected file's name, without its folder; empty when none is selected.
    QString fileName() const;
    int count() const { return model_.rowCount(); }

signals:
    void Click();
    void DblClick();

private:
    const DosFileServices& fs_;
    QStringListModel model_;
    QString path_;
};
