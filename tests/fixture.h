#pragma once
// A run of the program for a test: the real context and windows over a drive
// map of the test's own (c: -> drive_c holding a WINDOWS folder), with
// scripted boxes that record what the user would have seen.

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/dialogs.h"
#include "hostfiles.h"
#include "ui/context.h"

// The texts of a list's rows, and clicks on a row by its text, as a user's mouse.
inline QStringList rows(QAbstractItemView* list)
{
    QStringList out;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        out << list->model()->index(row, 0).data().toString();
    return out;
}

inline int rowOf(QAbstractItemView* list, const QString& text) { return int(rows(list).indexOf(text)); }

inline void click(QAbstractItemView* list, const QString& text)
{
    const int row = rowOf(list, text);
    QVERIFY2(row >= 0, qPrintable(text + QStringLiteral(" in ") + rows(list).join(QStringLiteral(", "))));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
}

// Qt reports a double click after the press that already selected.
inline void doubleClick(QAbstractItemView* list, const QString& text)
{
    const int row = rowOf(list, text);
    QVERIFY2(row >= 0, qPrintable(text + QStringLiteral(" in ") + rows(list).join(QStringLiteral(", "))));
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

class Fixture {
public:
    // Extra drive links: letter -> target (relative to the dosdevices folder, or
    // absolute; may be missing). The file services write through `io`.
    explicit Fixture(const QList<QPair<QString, QString>>& extraDrives = {}, HostIo& io = HostIo::real())
    {
        QDir top(dir.path());
        top.mkpath(QStringLiteral("prefix/dosdevices"));
        top.mkpath(QStringLiteral("prefix/drive_c/WINDOWS"));
        prefix = dir.path() + QStringLiteral("/prefix");
        driveC = prefix + QStringLiteral("/drive_c");
        // An extra link for c: (a disk image, say) takes the place of drive_c.
        bool ownC = false;
        for (const auto& drive : extraDrives)
            ownC = ownC || drive.first == QLatin1String("c:");
        if (!ownC)
            QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:"));
        for (const auto& [letter, target] : extraDrives)
            QFile::link(target, prefix + QStringLiteral("/dosdevices/") + letter);
        // The run starts in c:\, as a user who starts it there.
        QDir::setCurrent(driveC);
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        ctx = std::make_unique<Context>(std::move(scripted), prefix, QString(), QString(), io);
    }

    ~Fixture()
    {
        ctx.reset();
        QDir::setCurrent(QDir::tempPath());
    }

    // Host path of a file on c:, for checking real files.
    QString hostC(const QString& rel) const { return driveC + QLatin1Char('/') + rel; }

    static QByteArray read(const QString& hostPath) { return readHostFile(hostPath); }
    static void write(const QString& hostPath, const QByteArray& bytes) { writeFile(hostPath, bytes); }

    // Loads Form1 as the program does at start.
    MainForm& start()
    {
        ctx->form1().load();
        return ctx->form1();
    }

    QTemporaryDir dir;
    QString prefix;
    QString driveC;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<Context> ctx;
};
