#pragma once
// Debian's mtools as the engine for FAT file systems inside disk images. Each
// tool runs as a child process from an argument list (no shell), in a session
// of its own so it can never reach a terminal to ask questions, with a time
// limit and an environment that fixes every setting the program depends on.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "dos/err.h"

struct ToolRun {
    bool started = false;
    bool timedOut = false;
    bool tooBig = false;  // stopped: more on standard output than allowed
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool ok() const { return started && !timedOut && !tooBig && exitCode == 0; }
    // mtools' last line on stderr, the words a failure is reported with.
    QString lastLine() const;
};

class Mtools {
public:
    // The FAT volume at byte `offset` of `dataPath`.
    Mtools(const QString& dataPath, qint64 offset);

    // "mdir", {"-a", "-b", path("DIR")}: runs `tool -i IMAGE@@OFFSET args...`,
    // with `input` on its standard input; maxOut >= 0 stops it past that many
    // bytes of output.
    ToolRun run(const QString& tool, const QStringList& args, const QByteArray& input = {}, qint64 maxOut = -1) const;

    // The mtools form of a path below the volume's root: "::/WINDOWS/LOGOW.SYS".
    // mtools takes *, ? and [...] in a name it looks up as wildcards; they are
    // escaped, so a path names one entry or none, never a set of them.
    static QString path(const QStringList& names);
    // The same for a name to be made (a copy's or a rename's target), whose
    // last component mtools takes as it is.
    static QString target(const QStringList& names);

    // How long one tool may take before it is stopped.
    static constexpr int TimeLimitMs = 60000;
    static QString program(const QString& tool);

    // A failed run as a numbered error: "not found" is `notFound` (53 or 76),
    // "Disk full" 61, a volume mtools cannot open 71, anything else 75; the
    // reason is mtools' own line.
    static Err errorOf(const ToolRun& run, int notFound);

private:
    QString image_;
};
