#include "launcher/item_list.h"

#include "launcher/launcher_items.h"
#include "ui_material3/apply.h"

#include <QEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace launcher {

namespace {

// A shape per outcome, so that the mark does not rest on its colour alone:
// a triangle (running), a tick (success), a cross (failure), a square
// (stopped). Drawn in the button's text colour, which has the text's contrast.
QIcon run_mark_icon(const QString& state, const QColor& colour, qreal pixel_ratio) {
  const int side = 16;
  QPixmap pixmap(QSize(side, side) * pixel_ratio);
  pixmap.setDevicePixelRatio(pixel_ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (state == QStringLiteral("running")) {
    QPainterPath triangle;
    triangle.moveTo(4, 2.5);
    triangle.lineTo(13.5, 8);
    triangle.lineTo(4, 13.5);
    triangle.closeSubpath();
    painter.fillPath(triangle, colour);
  } else if (state == QStringLiteral("success")) {
    painter.setPen(pen);
    painter.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
  } else if (state == QStringLiteral("failure")) {
    painter.setPen(pen);
    painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
  } else if (state == QStringLiteral("stopped")) {
    painter.fillRect(QRectF(3.5, 3.5, 9, 9), colour);
  } else {
    return {};
  }
  painter.end();
  QIcon icon;
  // The disabled buttons of a run keep the full shape: the running mark is
  // shown exactly while the list is disabled.
  icon.addPixmap(pixmap, QIcon::Normal);
  icon.addPixmap(pixmap, QIcon::Disabled);
  return icon;
}

}  // namespace

ItemList::ItemList(QWidget* parent) : QWidget(parent) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(ui_material3::gap::cards);
}

void ItemList::build(const Json& groups) {
  while (QLayoutItem* child = layout_->takeAt(0)) {
    delete child->widget();
    delete child;
  }
  buttons_.clear();
  items_.clear();
  tooltip_done_.clear();
  base_tooltips_.clear();
  run_lines_.clear();
  if (groups.is_array()) {
    for (const Json& group : groups) {
      auto* heading = new QLabel(QString::fromStdString(group_name(group)), this);
      heading->setObjectName(QStringLiteral("m3HeaderSubtitle"));
      heading->setContentsMargins(0, ui_material3::gap::heading_above, 0, ui_material3::gap::heading_below);
      layout_->addWidget(heading);
      const Json* items = group.is_object() && group.contains("items") ? &group["items"] : nullptr;
      if (items == nullptr || !items->is_array()) {
        continue;
      }
      for (const Json& item : *items) {
        auto* button =
            new ui_material3::M3Button(QString::fromStdString(item_name(item)), QStringLiteral("tonal"), this);
        button->setMinimumHeight(36);
        // A tooltip needs the registry read for its item; that waits until
        // the technician first points at the button, off the start-up path.
        button->installEventFilter(this);
        const std::size_t index = items_.size();
        connect(button, &QPushButton::clicked, this, [this, index] {
          if (on_select_ && index < items_.size()) {
            const Json chosen = items_[index];  // the handler may rebuild the list
            on_select_(chosen);
          }
        });
        buttons_.push_back(button);
        items_.push_back(item);
        tooltip_done_.push_back(false);
        base_tooltips_.emplace_back();
        run_lines_.emplace_back();
        layout_->addWidget(button);
      }
    }
  }
  layout_->addStretch(1);
}

const Json* ItemList::item_for(const QObject* button) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i] == button) {
      return &items_[i];
    }
  }
  return nullptr;
}

QString ItemList::tooltip_of(ui_material3::M3Button* button) {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i] == button) {
      if (!tooltip_done_[i] && tooltip_for_) {
        base_tooltips_[i] = tooltip_for_(items_[i]);
      }
      tooltip_done_[i] = true;
      button->setToolTip(run_lines_[i].isEmpty() ? base_tooltips_[i]
                                                 : base_tooltips_[i] + QStringLiteral("\n") + run_lines_[i]);
      break;
    }
  }
  return button->toolTip();
}

bool ItemList::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    if (auto* button = qobject_cast<ui_material3::M3Button*>(watched)) {
      tooltip_of(button);
    }
  }
  return QWidget::eventFilter(watched, event);
}

int ItemList::index_of(const Json& item) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == item) return static_cast<int>(i);
  }
  return -1;
}

void ItemList::set_run_state(const Json& item, const QString& state, const QString& tooltip_line) {
  const int index = index_of(item);
  if (index < 0) return;
  auto* button = buttons_[static_cast<std::size_t>(index)];
  run_lines_[static_cast<std::size_t>(index)] = tooltip_line;
  button->setProperty("m3Outcome", state);
  button->style()->unpolish(button);
  button->style()->polish(button);
  button->setIcon(run_mark_icon(state, button->palette().color(QPalette::ButtonText), button->devicePixelRatioF()));
  button->update();
  if (tooltip_done_[static_cast<std::size_t>(index)]) {
    tooltip_of(button);  // the item's own part is known already
  }
}

QString ItemList::run_state_of(const ui_material3::M3Button* button) const {
  return button->property("m3Outcome").toString();
}

void ItemList::mark_selected(const Json* item) {
  bool marked = false;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // The first equal item only: two identical entries are one choice.
    const bool selected = !marked && item != nullptr && items_[i] == *item;
    marked = marked || selected;
    buttons_[i]->setSelected(selected);
  }
}

ui_material3::M3Button* ItemList::selected_button() const {
  for (auto* button : buttons_) {
    if (button->isSelected()) return button;
  }
  return nullptr;
}

void ItemList::set_buttons_enabled(bool enabled) {
  for (auto* button : buttons_) {
    button->setEnabled(enabled);
  }
}

}  // namespace launcher
