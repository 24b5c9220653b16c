#include "ui_material3/kit_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace ui_material3 {

M3Style::M3Style(const QString& base_style, QColor input_border, QColor focus_ring, int radius, QColor disabled_border)
    : QProxyStyle(QStyleFactory::create(base_style)),
      input_border_(input_border),
      focus_ring_(focus_ring),
      radius_(radius),
      disabled_border_(disabled_border) {}

void M3Style::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                 const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if (control != CC_SpinBox || !input_border_.isValid()) {
    return;
  }
  const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
  if (spin == nullptr || !spin->frame) {
    return;
  }
  const bool enabled = option->state.testFlag(State_Enabled);
  const bool focused = option->state.testFlag(State_HasFocus) && enabled;
  // A disabled field must look disabled: its frame dims with its text.
  QColor pen = input_border_;
  if (!enabled && disabled_border_.isValid()) pen = disabled_border_;
  if (focused && focus_ring_.isValid()) pen = focus_ring_;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(pen, focused ? 2.0 : 1.0));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  painter->restore();
}

void M3Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  // The unticked indicator is the sheet's; a ticked one reaches the style
  // because its sheet rule draws nothing. The palette carries the tokens:
  // highlight is the primary role, highlighted text the colour on it.
  if (element != PE_IndicatorCheckBox || !option->state.testFlag(State_On)) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const bool enabled = option->state.testFlag(State_Enabled);
  // The Active group is named explicitly, so an enabled box looks the same in an inactive window.
  const QColor fill = enabled ? option->palette.color(QPalette::Active, QPalette::Highlight)
                              : option->palette.color(QPalette::Disabled, QPalette::WindowText);
  const QColor mark = enabled ? option->palette.color(QPalette::Active, QPalette::HighlightedText)
                              : option->palette.color(QPalette::Disabled, QPalette::Base);
  const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(fill, 1.0));
  painter->setBrush(fill);
  painter->drawRoundedRect(box, 3.0, 3.0);
  const qreal side = std::min(box.width(), box.height());
  QPainterPath tick;
  tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
  tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
  tick.lineTo(box.left() + side * 0.78, box.top() + side * 0.30);
  // The stroke scales with the box but stays at least 1.5: a 16 px indicator gives side 15 and
  // width 2.1, a 10 px one 1.26, raised to 1.5.
  painter->setPen(QPen(mark, std::max<qreal>(1.5, side * 0.14), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(tick);
  painter->restore();
}

}  // namespace ui_material3
