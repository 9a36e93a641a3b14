#include "labels/label_document.h"

#include "labels/qr_code.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QString>

namespace labels {

namespace {

constexpr int Resolution = 1200;   // dots per inch of the PDF's coordinates
constexpr double Margin = 1.5;     // mm, beyond the reach of a label printer's head
constexpr double QrBoxSide = 25.0; // mm, the QR code with its quiet zone
constexpr double QrBoxTop = 0.5;   // the quiet zone is blank, so it may reach the edge
constexpr double QrBoxLeft = LabelWidthMm - 0.5 - QrBoxSide;
constexpr double TextColumnWidth = QrBoxLeft - Margin;

double Dots(double mm) {
    return mm * Resolution / 25.4;
}

struct TextStyle {
    double points;    // the size wished
    double minPoints; // the smallest size before the text is shortened instead
    bool bold;
};

QFont FontOf(double points, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The font and the text that fit in width: the wished size when it fits, else
// the size that fits, else the smallest size with the text shortened.
std::pair<QFont, QString> Fitted(const QString& text, const TextStyle& style, double width,
                                 QPaintDevice* device) {
    QFont font = FontOf(style.points, style.bold);
    const double wished = QFontMetricsF(font, device).horizontalAdvance(text);
    if (wished <= width) {
        return {font, text};
    }
    const double fitting = style.points * width / wished;
    if (fitting >= style.minPoints) {
        font.setPointSizeF(fitting);
        return {font, text};
    }
    font.setPointSizeF(style.minPoints);
    return {font, QFontMetricsF(font, device).elidedText(text, Qt::ElideMiddle, width)};
}

// Draws the text on one line from left, its top at top; returns the line's bottom.
double DrawLine(QPainter& painter, const QString& text, const TextStyle& style, double left,
                double top, double width) {
    const auto [font, shown] = Fitted(text, style, Dots(width), painter.device());
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    painter.drawText(QPointF(Dots(left), Dots(top) + metrics.ascent()), shown);
    return top + metrics.height() * 25.4 / Resolution;
}

// The dark modules as one path of horizontal runs: filled at once, so that no
// renderer draws hairlines between neighbouring squares.
void DrawQr(QPainter& painter, const QrCode& code) {
    const double module = QrBoxSide / (code.side + 2 * QrCode::QuietZone);
    const double originX = QrBoxLeft + QrCode::QuietZone * module;
    const double originY = QrBoxTop + QrCode::QuietZone * module;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int row = 0; row < code.side; ++row) {
        int column = 0;
        while (column < code.side) {
            if (!code.Dark(column, row)) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < code.side && code.Dark(column, row)) {
                ++column;
            }
            path.addRect(QRectF(Dots(originX + start * module), Dots(originY + row * module),
                                Dots((column - start) * module), Dots(module)));
        }
    }
    painter.fillRect(QRectF(Dots(QrBoxLeft), Dots(QrBoxTop), Dots(QrBoxSide), Dots(QrBoxSide)),
                     Qt::white);
    painter.fillPath(path, Qt::black);
}

// The check id under the QR code: centred under it when it fits there, else
// ending at its right edge and reaching left as far as the margin.
void DrawCheckId(QPainter& painter, const QString& checkId) {
    const TextStyle style{5.0, 4.0, false};
    const double top = QrBoxTop + QrBoxSide - 0.3;
    const double qrWidth = QrBoxSide - 2.0;
    const QFont font = FontOf(style.points, style.bold);
    const double width = QFontMetricsF(font, painter.device()).horizontalAdvance(checkId);
    if (width <= Dots(qrWidth)) {
        const double left = QrBoxLeft + 1.0 + (qrWidth - width * 25.4 / Resolution) / 2;
        DrawLine(painter, checkId, style, left, top, qrWidth);
        return;
    }
    const double widest = QrBoxLeft + QrBoxSide - 1.0 - Margin;
    const auto [fitted, shown] = Fitted(checkId, style, Dots(widest), painter.device());
    const double shownWidth = QFontMetricsF(fitted, painter.device()).horizontalAdvance(shown);
    painter.setFont(fitted);
    const QFontMetricsF metrics(fitted, painter.device());
    painter.drawText(
        QPointF(Dots(QrBoxLeft + QrBoxSide - 1.0) - shownWidth, Dots(top) + metrics.ascent()),
        shown);
}

} // namespace

LabelPdf MakeLabelPdf(const LabelContent& content) {
    LabelPdf result;
    // Text cannot be laid out without the font database of a GUI application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        result.error = "étiquette impossible à dessiner : pas d'application graphique";
        return result;
    }
    const QrEncoding qr = EncodeQr(content.checkId);
    if (!qr.error.empty()) {
        result.error = qr.error;
        return result;
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(Resolution);
        writer.setPageSize(QPageSize(QSizeF(LabelWidthMm, LabelHeightMm), QPageSize::Millimeter,
                                     QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(QStringLiteral("Étiquette ") +
                        QString::fromStdString(content.serialNumber));
        writer.setCreator(QStringLiteral("QUALVEN tests"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            result.error = "étiquette impossible à dessiner : le PDF ne s'ouvre pas";
            return result;
        }
        painter.setPen(Qt::black);
        double top = Margin;
        top = DrawLine(painter, QString::fromStdString(content.serialNumber), {13.0, 6.0, true},
                       Margin, top, TextColumnWidth);
        top += 1.2;
        top = DrawLine(painter, QString::fromStdString(content.date), {8.0, 5.0, false}, Margin,
                       top, TextColumnWidth);
        top = DrawLine(painter, QString::fromStdString(content.time), {8.0, 5.0, false}, Margin,
                       top, TextColumnWidth);
        top += 1.2;
        top = DrawLine(painter, QString::fromStdString(content.verdict), {10.0, 5.0, true}, Margin,
                       top, TextColumnWidth);
        top += 1.0;
        DrawLine(painter, QString::fromStdString(content.operatorName), {7.0, 5.0, false}, Margin,
                 top, TextColumnWidth);
        DrawQr(painter, qr.code);
        DrawCheckId(painter, QString::fromStdString(content.checkId));
        painter.end();
    }
    result.pdf = bytes.toStdString();
    return result;
}

} // namespace labels
