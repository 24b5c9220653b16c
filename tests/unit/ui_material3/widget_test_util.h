#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

namespace m3_test {

// Colour the widget paints at a point, from a grab of its own pixels.
inline QColor colour_at(QWidget& widget, QPoint at) {
  const QImage image = widget.grab().toImage();
  return image.pixelColor(at * image.devicePixelRatio());
}

inline QColor centre_colour(QWidget& widget) {
  return colour_at(widget, widget.rect().center());
}

}  // namespace m3_test
