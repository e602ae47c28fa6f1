#pragma once
// A drive that is a host folder: its files are the host's own, below the
// folder the drive maps to. Writes go through a HostIo, so a test can give
// the faults a real disk cannot give a process running as root.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include "base/drivefiles.h"
#include "base/err.h"
#include "base/hostio.h"

class HostFolder : public DriveFiles {
public:
    HostFolder(const QString& root, HostIo& io)
        : root_(root)
        , io_(io)
    {
    }

    QString hostPath(const QStringList& names) const;

    bool isFolder(const QStringList& names) const override;
    Result<DosListing> list(const QStringList& dir, bool foldersOnly) const override;
    Result<QByteArray> readFile(const QStringList& names) const override;
    Err replaceFile(const QStringList& names, const QByteArray& bytes) override;
    Err remove(const QStringList& names) override;

    // DosFileServices::readHostFile: the whole of a regular host file, with the
    // errors of a path on a folder drive.
    static Result<QByteArray> readHostFile(const QString& hostPath);

    // The entry of `folder` that DOS would take for `name`: the name itself if it is
    // there, else the first case-insensitive match in sorted order; empty if none.
    static QString entryFor(const QString& folder, const QString& name);

private:
    QString root_;
    HostIo& io_;
};

// Host paths, as the drive map and the folder drive both walk them.
namespace hostpath {
QByteArray bytes(const QString& path);              // the name as the system takes it
bool statOf(const QString& path, struct stat& st);  // following links
bool isFolder(const QString& path);
QString join(const QString& root, const QString& rest);  // the root itself for an empty rest
}  // namespace hostpath
