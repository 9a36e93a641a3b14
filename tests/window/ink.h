#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <cstdlib>

// What a widget puts on the screen, measured on its rendered pixels.

// How far a pixel is from the background, summed over the three channels.
inline int InkOf(QRgb pixel, const QColor& background) {
    return std::abs(qRed(pixel) - background.red()) + std::abs(qGreen(pixel) - background.green()) +
           std::abs(qBlue(pixel) - background.blue());
}

inline QImage Rendered(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Total ink of the area, against the background colour given.
inline qint64 Ink(const QImage& image, const QColor& background, QRect area = {}) {
    if (area.isNull()) {
        area = image.rect();
    }
    qint64 ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ink += InkOf(image.pixel(x, y), background);
        }
    }
    return ink;
}

// Ink of a label's caption as drawn.
inline qint64 LabelInk(QLabel& label) {
    return Ink(Rendered(label), label.palette().color(label.backgroundRole()));
}

// Ink of the same caption drawn by a twin label in the regular weight of the
// same face.
inline qint64 RegularTwinInk(const QLabel& label) {
    QLabel twin(label.text());
    twin.setPalette(label.palette());
    twin.setAlignment(label.alignment());
    QFont font = label.font();
    font.setBold(false);
    twin.setFont(font);
    twin.resize(label.size());
    return LabelInk(twin);
}

// Columns of the area that hold ink (a pixel far enough from the background).
inline QList<int> InkedColumns(const QImage& image, const QColor& background, const QRect& area) {
    constexpr int visible = 96;
    QList<int> columns;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (InkOf(image.pixel(x, y), background) >= visible) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}
