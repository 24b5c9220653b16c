#pragma once

// The left-hand list: a heading per group and one button per item. The
// buttons are rebuilt from the configuration's groups; a click selects.

#include "runtime/json_file.h"
#include "ui_material3/widgets.h"

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <vector>

namespace launcher {

using runtime::Json;

class ItemList : public QWidget {
  Q_OBJECT

 public:
  // The row is the item's place in the list: two equal entries are still two rows.
  using SelectHandler = std::function<void(int row)>;
  using TooltipFor = std::function<QString(const Json& item)>;

  explicit ItemList(QWidget* parent = nullptr);

  void set_select_handler(SelectHandler handler) { on_select_ = std::move(handler); }
  void set_tooltip_provider(TooltipFor tooltip) { tooltip_for_ = std::move(tooltip); }

  // Deletes what the list shows and builds it again from the groups.
  void build(const Json& groups);

  int count() const { return static_cast<int>(entries_.size()); }
  const Json& item_at(int row) const { return entries_.at(static_cast<std::size_t>(row)).item; }
  std::vector<ui_material3::M3Button*> buttons() const;
  std::vector<Json> items() const;
  // The item behind a button, or null.
  const Json* item_for(const QObject* button) const;
  void set_buttons_enabled(bool enabled);
  // Gives the row (none for -1) the kit's selected look.
  void mark_selected(int row);
  int selected_row() const { return selected_row_; }
  ui_material3::M3Button* selected_button() const;
  // The first row holding an item equal to this one, or -1.
  int index_of(const Json& item) const;

  // The state of a row's last run in this window, shown as a mark on its
  // button and a line of its tooltip: "running", "success", "failure",
  // "stopped", or empty for none.
  void set_run_state(int row, const QString& state, const QString& tooltip_line);
  QString run_state_of(const ui_material3::M3Button* button) const;

  // The tooltip of a button, worked out the first time it is needed.
  QString tooltip_of(ui_material3::M3Button* button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    Json item;
    ui_material3::M3Button* button = nullptr;
    bool tooltip_done = false;
    QString base_tooltip;  // the item's own part, once worked out
    QString run_line;      // the last run's line, shown under it
    QString run_state;
  };

  int row_of(const QObject* button) const;
  void refresh_tooltip(Entry& entry);

  QVBoxLayout* layout_;
  std::vector<Entry> entries_;
  int selected_row_ = -1;
  SelectHandler on_select_;
  TooltipFor tooltip_for_;
};

}  // namespace launcher
