#pragma once
// Debian's mtools as the engine for FAT file systems inside disk images. Each
// tool runs as a child process from an argument list (no shell), in a session
// of its own so it can never reach a terminal to ask questions, with a time
// limit and an environment that fixes every setting the program depends on.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "base/err.h"
#include "images/codepage.h"

struct ToolRun {
    bool started = false;
    bool noSafePath = false;  // the image's name needed a private link, and none could be made
    int linkError = 0;        // why not (errno)
    bool timedOut = false;
    bool tooBig = false;  // stopped: more on standard output than allowed
    int exitCode = -1;
    qint64 allowedMs = 0;  // the time it had earned when it was stopped
    QString image;         // the image's file name, for the words of a failure
    QByteArray out;
    QByteArray err;

    bool ok() const { return started && !timedOut && !tooBig && exitCode == 0; }
};

class Mtools {
public:
    // The FAT volume at byte `offset` of `dataPath`. mtools reads "@@" in an
    // image's name as an offset and hands names with $, `, ~, *, ... to a
    // shell; such a name reaches it only as a link of ours with a plain name,
    // in a folder only this user can enter.
    Mtools(const QString& dataPath, qint64 offset);

    // "mdir", {"-a", "-b", path("DIR")}: runs `tool -i IMAGE@@OFFSET args...`,
    // with `input` on its standard input; maxOut >= 0 stops it past that many
    // bytes of output. Past a moment's wait, the windows still repaint (under
    // a busy cursor) but take no input, so no other handler can start.
    ToolRun run(const QString& tool, const QStringList& args, const QByteArray& input = {}, qint64 maxOut = -1) const;

    // The mtools form of a path below the volume's root: "::/WINDOWS/LOGOW.SYS".
    // mtools takes *, ? and [...] in a name it looks up as wildcards; they are
    // escaped, so a path names one entry or none, never a set of them.
    static QString path(const QStringList& names);
    // The same for a name to be made (a copy's or a rename's target), whose
    // last component mtools takes as it is.
    static QString target(const QStringList& names);

    // How long one tool may take before it is stopped, plus a second for
    // every MiB it has read or written: a stopped or stuck child is given up
    // within seconds, a big file still has the time it needs.
    static constexpr int TimeLimitMs = 5000;
    static constexpr qint64 BytesPerSecond = 1 << 20;
    static QString program(const QString& tool);

    // A failed run as a numbered error, in the program's words (a Why), never
    // mtools' own: "not found" is `notFound` (53 or 76), a full disk or root
    // folder 61, a refusal 70, an image that cannot be opened or a missing
    // mtools 71, a damaged FAT 71 when the volume cannot be opened and 75
    // otherwise, anything else 75.
    static Err errorOf(const ToolRun& run, errnum::ErrNum notFound);

    // The OEM code page of the volume's 8.3 names (see codepage.h).
    void setCodePage(int codePage) { codePage_ = codePage; }
    int codePage() const { return codePage_; }

private:
    int codePage_ = oem::DefaultCodePage;
    QString name_;   // the image's file name
    QString image_;  // what -i gets; empty when no safe name could be made
    int linkError_ = 0;
    std::shared_ptr<QTemporaryDir> private_;
};
