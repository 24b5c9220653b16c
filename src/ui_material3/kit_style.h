#pragma once

// The application style under the kit's style sheet: the named base style
// with the few parts a sheet cannot draw. A ticked check box is one: a sheet
// can fill its indicator but can draw the mark only from an image file, and
// the mark's colour follows the accent. A spin box is another: the base style
// draws its frame in a shade of the window colour, which vanishes on a dark
// window, and a sheet rule with a border would take its arrows away.

#include <QColor>
#include <QProxyStyle>

namespace ui_material3 {

class M3Style : public QProxyStyle {
  Q_OBJECT

 public:
  // input_border, focus_ring and disabled_border: the colours of a field's
  // frame; radius its corners (pixels).
  M3Style(const QString& base_style, QColor input_border, QColor focus_ring, int radius, QColor disabled_border = {});

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;

 private:
  QColor input_border_;
  QColor focus_ring_;
  int radius_;
  QColor disabled_border_;
};

}  // namespace ui_material3
