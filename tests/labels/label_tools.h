#pragma once

// What the label tests read back with the same tools a person would use:
// poppler's pdfinfo, pdftotext and pdftoppm, and zbar's zbarimg for the QR code.

#include "labels/qr_code.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <string>

namespace QTest {
template <>
inline char* toString(const std::string& text) {
    return qstrdup(text.c_str());
}
} // namespace QTest

namespace label_tools {

struct ToolRun {
    QByteArray output;
    QString error; // empty when the tool ran and succeeded
};

inline ToolRun Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(10000)) {
        run.error = program + QStringLiteral(" does not start: run scripts/install-deps.sh");
        return run;
    }
    process.waitForFinished(60000);
    run.output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.error = program + QStringLiteral(" failed: ") +
                    QString::fromUtf8(process.readAllStandardError());
    }
    return run;
}

// The bytes of the QR code that zbarimg finds in a picture, unconverted.
inline ToolRun DecodeQr(const QString& png) {
    ToolRun run =
        Run(QStringLiteral("zbarimg"),
            {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"),
             QStringLiteral("-Sqrcode.enable"), QStringLiteral("-Sbinary"), png});
    return run;
}

// The matrix as a picture, with its quiet zone: what a scanner would see.
inline QImage ImageOf(const labels::QrCode& code, int pixelsPerModule = 6) {
    const int side = (code.side + 2 * labels::QrCode::QuietZone) * pixelsPerModule;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int row = 0; row < code.side; ++row) {
        for (int column = 0; column < code.side; ++column) {
            if (!code.Dark(column, row)) {
                continue;
            }
            for (int y = 0; y < pixelsPerModule; ++y) {
                for (int x = 0; x < pixelsPerModule; ++x) {
                    image.setPixelColor((column + labels::QrCode::QuietZone) * pixelsPerModule + x,
                                        (row + labels::QrCode::QuietZone) * pixelsPerModule + y,
                                        Qt::black);
                }
            }
        }
    }
    return image;
}

// A PDF's page as a PNG at 300 dpi, in folder under name; the PNG's path or an error.
inline ToolRun Rendered(const QString& pdf, const QString& folder,
                        const QString& name = QStringLiteral("page")) {
    const QString base = QDir(folder).filePath(name);
    ToolRun run = Run(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                       QStringLiteral("-singlefile"), pdf, base});
    run.output = (base + QStringLiteral(".png")).toUtf8();
    return run;
}

// The dark pixels of one picture with nothing drawn at most two pixels away
// in the other, counted both ways: what differs between two renderings of the
// same page at 300 dpi beyond the rounding and smoothing of their edges and
// hinting of their glyphs (0.17 mm). A letter missing or changed counts tens
// of pixels, an accent missing on a 7-point letter several.
inline int DarkPixelsApart(const QImage& first, const QImage& second) {
    const QImage a = first.convertToFormat(QImage::Format_Grayscale8);
    const QImage b = second.convertToFormat(QImage::Format_Grayscale8);
    const auto level = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height()
                   ? image.constScanLine(y)[x]
                   : 255;
    };
    const auto drawnNear = [&level](const QImage& image, int x, int y) {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (level(image, x + dx, y + dy) < 224) {
                    return true;
                }
            }
        }
        return false;
    };
    const auto apartFrom = [&](const QImage& one, const QImage& other) {
        int apart = 0;
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x) {
                if (level(one, x, y) < 96 && !drawnNear(other, x, y)) {
                    ++apart;
                }
            }
        }
        return apart;
    };
    return apartFrom(a, b) + apartFrom(b, a);
}

inline ToolRun PdfText(const QString& pdf) {
    return Run(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
}

inline ToolRun PdfInfo(const QString& pdf) {
    return Run(QStringLiteral("pdfinfo"), {pdf});
}

inline bool WriteFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

} // namespace label_tools
