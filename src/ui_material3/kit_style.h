#pragma once

// The application style under the kit's style sheet: the named base style
// with the few parts a sheet cannot draw. A ticked check box is one: a sheet
// can fill its indicator but can draw the mark only from an image file, and
// the mark's colour follows the accent.

#include <QProxyStyle>

namespace ui_material3 {

class M3Style : public QProxyStyle {
  Q_OBJECT

 public:
  explicit M3Style(const QString& base_style);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace ui_material3
