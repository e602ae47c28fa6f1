#pragma once
// Real files on the host for a test: pictures as programs save them, and
// whole files read and written.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTest>

// The picture as a file of the format Qt writes under that name ("png", "ico").
inline QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        qWarning("could not write %s", format);
    return bytes;
}

// A bitmap of one colour, as a paint program would save it.
inline QByteArray bitmap(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return encoded(image, "BMP");
}

// The whole file, or nothing when it cannot be read.
inline QByteArray readHostFile(const QString& hostPath)
{
    QFile f(hostPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the file whole, making its folders; a failure fails the test.
inline void writeFile(const QString& hostPath, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(hostPath).path());
    QFile f(hostPath);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(),
             qPrintable(hostPath));
}
