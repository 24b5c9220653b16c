#include "gui/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace gui {

namespace {

bool changes_by_wheel(const QWidget* widget) {
  // A scroll bar is a slider too, but scrolling is what the wheel is for.
  if (qobject_cast<const QScrollBar*>(widget) != nullptr) {
    return false;
  }
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QAbstractSlider*>(widget) != nullptr;
}

// The field the wheel would change: the widget under the pointer or the one
// it belongs to (the text part of a spin box is a child of its own).
QWidget* value_field_at(QWidget* widget) {
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (changes_by_wheel(w)) {
      return w;
    }
    if (w->isWindow()) {
      break;
    }
  }
  return nullptr;
}

QAbstractScrollArea* enclosing_scroll_area(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      return area;
    }
    if (w->isWindow()) {
      break;
    }
  }
  return nullptr;
}

// Qt gives the wheel focus to a field before the field sees the wheel; with
// that focus the rule below would let the wheel through at once.
void no_focus_by_wheel(QWidget* widget) {
  if (changes_by_wheel(widget) && widget->focusPolicy() == Qt::WheelFocus) {
    widget->setFocusPolicy(Qt::StrongFocus);
  }
}

class WheelGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      if (auto* widget = qobject_cast<QWidget*>(watched)) {
        no_focus_by_wheel(widget);
      }
      return false;
    }
    if (event->type() != QEvent::Wheel || !watched->isWidgetType()) {
      return false;
    }
    QWidget* field = value_field_at(static_cast<QWidget*>(watched));
    if (field == nullptr || field->hasFocus()) {
      return false;
    }
    if (QAbstractScrollArea* area = enclosing_scroll_area(field)) {
      // The scroll area scrolls by the wheel's angle; where the pointer is
      // does not matter to it.
      auto* wheel = static_cast<QWheelEvent*>(event);
      QWheelEvent forwarded(area->viewport()->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                            wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                            wheel->phase(), wheel->inverted(), wheel->source());
      QCoreApplication::sendEvent(area->viewport(), &forwarded);
    }
    return true;
  }
};

QPointer<WheelGuard>& installed() {
  static QPointer<WheelGuard> guard;
  return guard;
}

}  // namespace

void install_wheel_guard() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || !installed().isNull()) {
    return;
  }
  auto* guard = new WheelGuard(app);
  app->installEventFilter(guard);
  installed() = guard;
  for (QWidget* widget : QApplication::allWidgets()) {
    no_focus_by_wheel(widget);
  }
}

}  // namespace gui
