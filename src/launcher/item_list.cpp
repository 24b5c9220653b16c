#include "launcher/item_list.h"

#include "launcher/launcher_items.h"
#include "ui_material3/apply.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace launcher {

// A shape per outcome, so that the mark does not rest on its colour alone:
// a triangle (running), a tick (success), a cross (failure), a square
// (stopped).
QImage run_mark_image(const QString& state, const QColor& colour, qreal pixel_ratio) {
  const int side = 16;
  if (state.isEmpty()) {
    return {};
  }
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
  return pixmap.toImage();
}

ItemListColours item_list_colours(const ui_material3::Material3Tokens& t) {
  const auto c = [](const std::string& hex) { return QColor(QString::fromStdString(hex)); };
  ItemListColours colours;
  colours.fill = c(t.surface_container);
  colours.fill_hover = c(t.control_hover);
  colours.fill_selected = c(t.primary);
  colours.fill_disabled = c(t.control_disabled);
  colours.text = c(t.on_surface);
  colours.text_selected = c(t.on_primary);
  colours.text_disabled = c(t.outline);
  colours.heading = c(t.on_surface_variant);
  colours.focus_ring = c(t.focus_ring);
  colours.running = c(t.primary);
  colours.success = c(t.success);
  colours.failure = c(t.error);
  colours.stopped = c(t.warning);
  colours.radius = t.radius_md;
  colours.heading_points = t.type_subtitle;
  return colours;
}

namespace {

enum Role { heading_role = Qt::UserRole + 1, run_state_role, selected_role };

constexpr int item_height = 36;
constexpr int stripe_width = 4;
constexpr int mark_side = 16;

}  // namespace

class ItemModel : public QAbstractListModel {
 public:
  struct Row {
    bool heading = false;
    QString text;
    Json item;
    QString run_state;
    QString run_line;  // the last run's line, shown under the item's own
    // The item's own tooltip needs the registry read for it: worked out the
    // first time the technician points at the row, off the start-up path.
    mutable bool tooltip_done = false;
    mutable QString base_tooltip;
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid() || rows_[static_cast<std::size_t>(index.row())].heading) {
      return Qt::NoItemFlags;  // the keyboard and the mouse pass headings by
    }
    return Qt::ItemIsEnabled;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
      case Qt::DisplayRole:
        return row.text;
      case Qt::ToolTipRole:
        return row.heading ? QVariant() : QVariant(tooltip(row));
      case heading_role:
        return row.heading;
      case run_state_role:
        return row.run_state;
      case selected_role:
        return index.row() == selected_;
      default:
        return {};
    }
  }

  QString tooltip(const Row& row) const {
    if (!row.tooltip_done && tooltip_for_) {
      row.base_tooltip = tooltip_for_(row.item);
    }
    row.tooltip_done = true;
    return row.run_line.isEmpty() ? row.base_tooltip : row.base_tooltip + QStringLiteral("\n") + row.run_line;
  }

  void reset_rows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    item_rows_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].heading) item_rows_.push_back(static_cast<int>(i));
    }
    selected_ = -1;
    endResetModel();
  }

  void changed(int model_row) {
    const QModelIndex at = index(model_row);
    emit dataChanged(at, at);
  }

  void set_selected(int model_row) {
    const int before = selected_;
    selected_ = model_row;
    if (before >= 0) changed(before);
    if (model_row >= 0) changed(model_row);
  }

  std::vector<Row> rows_;
  std::vector<int> item_rows_;  // the model row of each item row
  int selected_ = -1;
  ItemList::TooltipFor tooltip_for_;
};

namespace {

class ItemDelegate : public QStyledItemDelegate {
 public:
  ItemDelegate(const ItemList* list, QObject* parent) : QStyledItemDelegate(parent), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.data(heading_role).toBool()) {
      QFont font = option.font;
      font.setPointSize(list_->colours().heading_points);
      return {option.rect.width(),
              QFontMetrics(font).height() + ui_material3::gap::heading_above + ui_material3::gap::heading_below};
    }
    return {option.rect.width(), item_height + ui_material3::gap::cards};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const ItemListColours& c = list_->colours();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (index.data(heading_role).toBool()) {
      QFont font = option.font;
      font.setPointSize(c.heading_points);
      painter->setFont(font);
      painter->setPen(c.heading);
      const QRect area =
          option.rect.adjusted(0, ui_material3::gap::heading_above, 0, -ui_material3::gap::heading_below);
      painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
      painter->restore();
      return;
    }
    const bool enabled = (option.state & QStyle::State_Enabled) != 0;
    const bool selected = index.data(selected_role).toBool();
    const bool hovered = (option.state & QStyle::State_MouseOver) != 0;
    const int half_gap = ui_material3::gap::cards / 2;
    const QRectF pill = QRectF(option.rect.adjusted(0, half_gap, 0, -half_gap)).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = c.fill;
    QColor ink = c.text;
    if (!enabled) {
      fill = c.fill_disabled;
      ink = c.text_disabled;
    } else if (selected) {
      fill = c.fill_selected;
      ink = c.text_selected;
    } else if (hovered) {
      fill = c.fill_hover;
    }
    QPainterPath shape;
    shape.addRoundedRect(pill, c.radius, c.radius);
    painter->fillPath(shape, fill);
    if (enabled && (option.state & QStyle::State_HasFocus) != 0 && list_->hasFocus()) {
      painter->setPen(QPen(c.focus_ring, 1));
      painter->drawPath(shape);
    }
    const QString state = index.data(run_state_role).toString();
    QColor stripe;
    if (state == QStringLiteral("running")) stripe = c.running;
    if (state == QStringLiteral("success")) stripe = c.success;
    if (state == QStringLiteral("failure")) stripe = c.failure;
    if (state == QStringLiteral("stopped")) stripe = c.stopped;
    if (stripe.isValid()) {
      painter->save();
      painter->setClipPath(shape);
      painter->fillRect(QRectF(pill.left(), pill.top(), stripe_width, pill.height()), stripe);
      painter->restore();
    }
    // The running mark is shown exactly while the list is disabled: the
    // shape keeps the text's full colour then.
    const QColor mark_ink = enabled ? ink : c.text;
    const QImage mark = run_mark_image(state, mark_ink, painter->device()->devicePixelRatioF());
    painter->setFont(option.font);
    painter->setPen(ink);
    const QFontMetrics metrics(option.font);
    const int text_width = metrics.horizontalAdvance(text);
    const int mark_width = mark.isNull() ? 0 : mark_side + 4;
    const QRect body = pill.toAlignedRect().adjusted(stripe_width + 8, 0, -8, 0);
    const int left = body.left() + std::max(0, (body.width() - text_width - mark_width) / 2);
    if (!mark.isNull()) {
      painter->drawImage(QRect(left, body.center().y() - mark_side / 2 + 1, mark_side, mark_side), mark);
    }
    painter->drawText(QRect(left + mark_width, body.top(), body.right() - left - mark_width, body.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, body.width()));
    painter->restore();
  }

 private:
  const ItemList* list_;
};

}  // namespace

ItemList::ItemList(QWidget* parent) : QListView(parent), model_(new ItemModel(this)) {
  setModel(model_);
  setItemDelegate(new ItemDelegate(this, this));
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    const int row = row_of(index);
    if (row >= 0 && on_select_) on_select_(row);
  });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    const int row = row_of(index);
    if (row >= 0 && on_activate_) on_activate_(row);
  });
}

ItemList::~ItemList() = default;

void ItemList::set_tooltip_provider(TooltipFor tooltip) {
  model_->tooltip_for_ = std::move(tooltip);
}

void ItemList::set_colours(const ItemListColours& colours) {
  colours_ = colours;
  scheduleDelayedItemsLayout();  // the headings' height follows the font
  viewport()->update();
}

void ItemList::build(const Json& groups) {
  std::vector<ItemModel::Row> rows;
  if (groups.is_array()) {
    for (const Json& group : groups) {
      ItemModel::Row heading;
      heading.heading = true;
      heading.text = QString::fromStdString(group_name(group));
      rows.push_back(std::move(heading));
      const Json* items = group.is_object() && group.contains("items") ? &group["items"] : nullptr;
      if (items == nullptr || !items->is_array()) {
        continue;
      }
      for (const Json& item : *items) {
        ItemModel::Row row;
        row.text = QString::fromStdString(item_name(item));
        row.item = item;
        rows.push_back(std::move(row));
      }
    }
  }
  model_->reset_rows(std::move(rows));
  selected_row_ = -1;
}

int ItemList::count() const {
  return static_cast<int>(model_->item_rows_.size());
}

const Json& ItemList::item_at(int row) const {
  return model_->rows_.at(static_cast<std::size_t>(model_->item_rows_.at(static_cast<std::size_t>(row)))).item;
}

QString ItemList::name_at(int row) const {
  return model_index(row).data(Qt::DisplayRole).toString();
}

std::vector<Json> ItemList::items() const {
  std::vector<Json> result;
  result.reserve(model_->item_rows_.size());
  for (int row = 0; row < count(); ++row) result.push_back(item_at(row));
  return result;
}

int ItemList::index_of(const Json& item) const {
  for (int row = 0; row < count(); ++row) {
    if (item_at(row) == item) return row;
  }
  return -1;
}

int ItemList::row_of(const QModelIndex& index) const {
  if (!index.isValid()) return -1;
  const auto& rows = model_->item_rows_;
  const auto at = std::lower_bound(rows.begin(), rows.end(), index.row());
  return at != rows.end() && *at == index.row() ? static_cast<int>(at - rows.begin()) : -1;
}

QModelIndex ItemList::model_index(int row) const {
  if (row < 0 || row >= count()) return {};
  return model_->index(model_->item_rows_[static_cast<std::size_t>(row)]);
}

void ItemList::mark_selected(int row) {
  selected_row_ = row >= 0 && row < count() ? row : -1;
  const QModelIndex at = model_index(selected_row_);
  model_->set_selected(at.isValid() ? at.row() : -1);
  if (at.isValid()) {
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
  }
}

void ItemList::set_run_state(int row, const QString& state, const QString& tooltip_line) {
  const QModelIndex at = model_index(row);
  if (!at.isValid()) return;
  ItemModel::Row& entry = model_->rows_[static_cast<std::size_t>(at.row())];
  entry.run_state = state;
  entry.run_line = tooltip_line;
  model_->changed(at.row());
}

QString ItemList::run_state(int row) const {
  return model_index(row).data(run_state_role).toString();
}

QString ItemList::tooltip_of(int row) const {
  return model_index(row).data(Qt::ToolTipRole).toString();
}

QRect ItemList::item_rect(int row) const {
  return visualRect(model_index(row));
}

void ItemList::keep_in_view(int row) {
  const QModelIndex at = model_index(row);
  if (at.isValid()) scrollTo(at, QAbstractItemView::EnsureVisible);
}

int ItemList::step(int from, int by) const {
  if (count() == 0) return -1;
  return std::clamp(from + by, 0, count() - 1);
}

void ItemList::keyPressEvent(QKeyEvent* event) {
  const int from = selected_row_ >= 0 ? selected_row_ : row_of(currentIndex());
  const int page = std::max(1, viewport()->height() / (item_height + ui_material3::gap::cards));
  int to = -2;  // not a moving key
  switch (event->key()) {
    case Qt::Key_Up:
      to = from < 0 ? 0 : step(from, -1);
      break;
    case Qt::Key_Down:
      to = from < 0 ? 0 : step(from, 1);
      break;
    case Qt::Key_PageUp:
      to = step(std::max(from, 0), -page);
      break;
    case Qt::Key_PageDown:
      to = step(std::max(from, 0), page);
      break;
    case Qt::Key_Home:
      to = count() > 0 ? 0 : -1;
      break;
    case Qt::Key_End:
      to = count() - 1;
      break;
    case Qt::Key_Space:
      to = from < 0 ? step(0, 0) : from;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (from >= 0 && on_activate_) on_activate_(from);
      event->accept();
      return;
    default:
      QListView::keyPressEvent(event);
      return;
  }
  event->accept();
  if (to >= 0) {
    if (on_select_) on_select_(to);
    keep_in_view(to);
  }
}

}  // namespace launcher
