#pragma once
// One road for every logo operation, the window's and the command line's:
// where a logo lives, what is checked before anything is written, what goes
// on the disk and which failures are told. What the road needs from its user
// it asks through a LogoAsker: the window answers with its boxes, the command
// line with its arguments and standard error.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "base/err.h"
#include "dos/drive.h"

struct SharedState;
class DosFileServices;

enum class LogoChoice { None, Starting, Waiting, Shutdown, All };

// Where a logo lives: C:\LOGO.SYS, or LOGOW.SYS and LOGOS.SYS in the Windows
// folder (`windir` ends with "\\"); empty for None and All.
QString logoPath(LogoChoice which, const QString& windir);

// What a failed copy, deletion or Windows folder says, in the language in force.
QString notCopied(const SharedState& state, const QString& from, const QString& to);
QString notDeleted(const SharedState& state, const QString& path);
QString notOpened(const SharedState& state, const QString& folder);

class LogoAsker {
public:
    virtual ~LogoAsker() = default;

    enum class Use { Install, Remove, RemoveAll };
    // A Windows folder as its user names it. `check`: made the current
    // directory before it is used (removing all skips what is not there, so
    // it needs no folder that exists). A typed answer is followed by "\"
    // whatever it ends with, as the prompt's always was; a given one gets "\"
    // only when it lacks one (`typed` false).
    struct Folder {
        QString dir;
        bool check = true;
        bool typed = true;
    };
    // The Windows folder for a logo in it; nothing when there is none (the
    // user cancelled, or why was told).
    virtual std::optional<Folder> windowsFolder(Use use) = 0;
    // A folder that could not be made the current directory: true asks again.
    virtual bool folderRefused(const QString& dir, const Err& err) = 0;
    // Whether all three logos may go.
    virtual bool confirmRemoveAll() = 0;
    // Called before the drive map is read for which Windows gets the logo:
    // the search for Windows disks must have ended.
    virtual void disksNeeded() {}
    // Which of several Windows disks gets the logo (an index into `disks`),
    // or nothing when none does: cancelled, or refused and told why.
    virtual std::optional<int> whichWindows(const QList<DosDrive>& disks) = 0;
    // The disk that was drive `was` is drive C: now, and C:'s disk is `was`.
    virtual void driveCMoved(QChar was) { (void)was; }
    // What goes on the disk at `target` for a picture's `bytes`, or why nothing can.
    virtual Result<QByteArray> toInstall(const QByteArray& bytes, const QString& target) = 0;
    // A logo's path as the words name it.
    virtual QString named(const QString& target) { return target; }
    // What failed, with its reasons, told together and in order.
    virtual void failed(const QList<QPair<QString, Err>>& failures) = 0;
};

// The picture an install puts on the disk.
struct LogoPicture {
    QString path;         // as the user named it, for the words
    bool onHost = false;  // a host path, not a DOS one
    QByteArray ready;     // a copy made ready already, written instead of the file
};

class LogoRoad {
public:
    LogoRoad(SharedState& state, DosFileServices& fs, LogoAsker& asker);

    // Puts the picture over the chosen logo. True when it is there.
    bool install(LogoChoice which, const LogoPicture& given);
    // Deletes the chosen logo, or all three once confirmed. True when nothing
    // failed and nothing was cancelled.
    bool remove(LogoChoice which);
    // Asks until a folder that can be made current is named; keeps it in
    // windir and returns it followed by "\". Nothing when there is none;
    // windir then keeps the last accepted answer.
    std::optional<QString> windowsFolder(LogoAsker::Use use);

private:
    // Drive C: for the run, once: a dosdevices entry, the argument or a chosen
    // image decides it; of several Windows disks found, the user chooses, and
    // the chosen one becomes C:. False when none was chosen; `moved` gets the
    // letter the new C: had, when it had another.
    bool windowsChosen(QChar* moved);

    bool chosen_ = false;
    SharedState& state_;
    DosFileServices& fs_;
    LogoAsker& asker_;
};
