#pragma once
// The built program run as a user runs it from a terminal: no display, and
// none of the test machine's language settings, so what it says does not
// depend on where the test runs.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

struct ProgramRun {
    int status = -1;  // -1: killed, crashed or out of time
    QByteArray out;
    QByteArray err;
};

// `command` is the program and its arguments (strace and its own, too); `env`
// adds "NAME=value" pairs; `dir` is where it starts.
inline ProgramRun runClean(const QStringList& command, const QStringList& env = {}, const QString& dir = {},
                           int timeoutMs = 60000)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANG"})
        e.remove(QString::fromLatin1(name));
    for (const QString& pair : env)
        e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    p.setProcessEnvironment(e);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}
