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
  entries_.clear();
  selected_row_ = -1;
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
        const int row = count();
        connect(button, &QPushButton::clicked, this, [this, row] {
          if (on_select_ && row < count()) {
            on_select_(row);
          }
        });
        entries_.push_back(Entry{item, button, false, {}, {}, {}});
        layout_->addWidget(button);
      }
    }
  }
  layout_->addStretch(1);
}

std::vector<ui_material3::M3Button*> ItemList::buttons() const {
  std::vector<ui_material3::M3Button*> result;
  result.reserve(entries_.size());
  for (const Entry& entry : entries_) result.push_back(entry.button);
  return result;
}

std::vector<Json> ItemList::items() const {
  std::vector<Json> result;
  result.reserve(entries_.size());
  for (const Entry& entry : entries_) result.push_back(entry.item);
  return result;
}

int ItemList::row_of(const QObject* button) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].button == button) return static_cast<int>(i);
  }
  return -1;
}

const Json* ItemList::item_for(const QObject* button) const {
  const int row = row_of(button);
  return row < 0 ? nullptr : &entries_[static_cast<std::size_t>(row)].item;
}

void ItemList::refresh_tooltip(Entry& entry) {
  if (!entry.tooltip_done && tooltip_for_) {
    entry.base_tooltip = tooltip_for_(entry.item);
  }
  entry.tooltip_done = true;
  entry.button->setToolTip(entry.run_line.isEmpty() ? entry.base_tooltip
                                                    : entry.base_tooltip + QStringLiteral("\n") + entry.run_line);
}

QString ItemList::tooltip_of(ui_material3::M3Button* button) {
  const int row = row_of(button);
  if (row >= 0) refresh_tooltip(entries_[static_cast<std::size_t>(row)]);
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
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].item == item) return static_cast<int>(i);
  }
  return -1;
}

void ItemList::set_run_state(int row, const QString& state, const QString& tooltip_line) {
  if (row < 0 || row >= count()) return;
  Entry& entry = entries_[static_cast<std::size_t>(row)];
  auto* button = entry.button;
  entry.run_line = tooltip_line;
  entry.run_state = state;
  button->setProperty("m3Outcome", state);
  button->style()->unpolish(button);
  button->style()->polish(button);
  button->setIcon(run_mark_icon(state, button->palette().color(QPalette::ButtonText), button->devicePixelRatioF()));
  button->update();
  if (entry.tooltip_done) {
    refresh_tooltip(entry);  // the item's own part is known already
  }
}

QString ItemList::run_state_of(const ui_material3::M3Button* button) const {
  const int row = row_of(button);
  return row < 0 ? QString() : entries_[static_cast<std::size_t>(row)].run_state;
}

void ItemList::mark_selected(int row) {
  selected_row_ = row >= 0 && row < count() ? row : -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].button->setSelected(static_cast<int>(i) == selected_row_);
  }
}

ui_material3::M3Button* ItemList::selected_button() const {
  return selected_row_ < 0 ? nullptr : entries_[static_cast<std::size_t>(selected_row_)].button;
}

void ItemList::set_buttons_enabled(bool enabled) {
  for (Entry& entry : entries_) {
    entry.button->setEnabled(enabled);
  }
}

}  // namespace launcher
