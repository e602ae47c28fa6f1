// morvanta-resgen OUTDIR: draws the program's icons and pictures into OUTDIR.
// The output is committed under resources/; tools/make-resources.sh reruns it.

#include "draw.h"
#include "encode.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>
#include <exception>
#include <stdexcept>

using namespace resgen;

namespace {

// Encodes into memory so the bytes can be compared with the file already on disk; a write failure
// becomes an exception that main reports.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw std::runtime_error(writer.errorString().toStdString());
    return bytes;
}

// Each icon file holds a 32-pixel and a 16-pixel image, in that order.
QByteArray icon(Icon which) { return encodeIco({iconImage(which, 32), iconImage(which, 16)}); }

// The placeholder uses only VGA colours, so mapping onto the VGA palette loses nothing and fits 4
// bits.
QByteArray placeholder(const QString& text) { return encodeBmp(toIndexed(placeholderPicture(text), vgaPalette()), 4); }

QByteArray about()
{
    const QImage picture = aboutPicture();
    // The true-colour picture is cut to at most 256 entries, black first, and written at 8 bits.
    return encodeBmp(toIndexed(picture, medianCutPalette(picture, 256)), 8);
}

}  // namespace

int main(int argc, char** argv)
{
    // Always headless, so the same fonts and rasteriser are used wherever it runs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Exits with 2 for wrong usage and 1 for any other failure.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: morvanta-resgen OUTDIR\n");
        return 2;
    }
    const QDir out(args[1]);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "morvanta-resgen: cannot create %s\n", qPrintable(args[1]));
        return 1;
    }

    try {
        // Every output is built before any file is written, so an exception thrown while drawing
        // or encoding leaves all existing files as they were.
        const std::pair<const char*, QByteArray> files[] = {
            {"morvanta.ico", icon(Icon::Program)},
            {"picker.ico", icon(Icon::Picker)},
            {"about.ico", icon(Icon::About)},
            {"nobmp_en.bmp", placeholder(QStringLiteral("No Windows BMP"))},
            {"nobmp_sk.bmp", placeholder(QStringLiteral("Nie je Windows BMP"))},
            {"about.bmp", about()},
            {"morvanta-16.png", png(iconImage(Icon::Program, 16))},
            {"morvanta-32.png", png(iconImage(Icon::Program, 32))},
            {"morvanta-128.png", png(largeProgramIcon(128))},
            {"morvanta-256.png", png(largeProgramIcon(256))},
            {"morvanta.svg", programIconSvg()},
        };
        for (const auto& [name, bytes] : files) {
            const QString path = out.filePath(QString::fromLatin1(name));
            // Leave identical files untouched so their timestamps don't force rebuilds.
            if (QFile existing(path); existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
                continue;
            // QSaveFile replaces the target only on commit, so a failed write leaves the old file
            // in place.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
                std::fprintf(stderr, "morvanta-resgen: %s: %s\n", name, qPrintable(file.errorString()));
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvanta-resgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
