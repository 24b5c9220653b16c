#pragma once

// The left-hand list: a heading per group and a row per item, one model
// shown by one view and painted by one delegate, so that a thousand items
// cost a thousand records rather than a thousand styled widgets. A click or
// the arrow keys select; a double click or Enter runs.

#include "runtime/json_file.h"
#include "ui_material3/tokens.h"

#include <QImage>
#include <QListView>

#include <functional>
#include <vector>

namespace launcher {

using runtime::Json;

class ItemModel;

// The colours the rows are painted in, taken from the kit's tokens of the
// mode on screen.
struct ItemListColours {
  QColor fill;           // an item at rest
  QColor fill_hover;     // under the pointer
  QColor fill_selected;  // the chosen item
  QColor fill_disabled;  // while a task runs
  QColor text;
  QColor text_selected;
  QColor text_disabled;
  QColor heading;
  QColor focus_ring;
  QColor running;
  QColor success;
  QColor failure;
  QColor stopped;
  int radius = 8;
  int heading_points = 11;
};
ItemListColours item_list_colours(const ui_material3::Material3Tokens& tokens);

// A mark's shape for an outcome ("running", "success", "failure",
// "stopped"), in the given colour; a null image for no outcome.
QImage run_mark_image(const QString& state, const QColor& colour, qreal pixel_ratio = 1.0);

class ItemList : public QListView {
  Q_OBJECT

 public:
  // A row is an item's place among the items (headings not counted): two
  // equal entries are still two rows.
  using RowHandler = std::function<void(int row)>;
  using TooltipFor = std::function<QString(const Json& item)>;

  explicit ItemList(QWidget* parent = nullptr);
  ~ItemList() override;

  void set_select_handler(RowHandler handler) { on_select_ = std::move(handler); }
  void set_activate_handler(RowHandler handler) { on_activate_ = std::move(handler); }
  void set_tooltip_provider(TooltipFor tooltip);
  void set_colours(const ItemListColours& colours);
  const ItemListColours& colours() const { return colours_; }

  // Replaces what the list shows with the groups.
  void build(const Json& groups);

  int count() const;
  const Json& item_at(int row) const;
  QString name_at(int row) const;
  std::vector<Json> items() const;
  // The first row holding an item equal to this one, or -1.
  int index_of(const Json& item) const;

  // Gives the row (none for -1) the selected look and the keyboard's place.
  void mark_selected(int row);
  int selected_row() const { return selected_row_; }

  // The state of a row's last run in this window, shown as a stripe and a
  // shape on the row and a line of its tooltip: "running", "success",
  // "failure", "stopped", or empty for none.
  void set_run_state(int row, const QString& state, const QString& tooltip_line);
  QString run_state(int row) const;
  // The tooltip of a row, worked out the first time it is needed.
  QString tooltip_of(int row) const;

  // Where the row is drawn, in the viewport's coordinates.
  QRect item_rect(int row) const;
  void keep_in_view(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int row_of(const QModelIndex& index) const;
  QModelIndex model_index(int row) const;
  int step(int from, int by) const;

  ItemModel* model_;
  ItemListColours colours_;
  int selected_row_ = -1;
  RowHandler on_select_;
  RowHandler on_activate_;
};

}  // namespace launcher
