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
  using SelectHandler = std::function<void(const Json& item)>;
  using TooltipFor = std::function<QString(const Json& item)>;

  explicit ItemList(QWidget* parent = nullptr);

  void set_select_handler(SelectHandler handler) { on_select_ = std::move(handler); }
  void set_tooltip_provider(TooltipFor tooltip) { tooltip_for_ = std::move(tooltip); }

  // Deletes what the list shows and builds it again from the groups.
  void build(const Json& groups);

  const std::vector<ui_material3::M3Button*>& buttons() const { return buttons_; }
  // The items behind the buttons, in the same order.
  const std::vector<Json>& items() const { return items_; }
  // The item behind a button, or null.
  const Json* item_for(const QObject* button) const;
  void set_buttons_enabled(bool enabled);
  // Marks the button of the item equal to this one (none for null) with the
  // kit's selected look.
  void mark_selected(const Json* item);
  ui_material3::M3Button* selected_button() const;
  int index_of(const Json& item) const;

  // The state of an item's last run in this window, shown as a mark on its
  // button and a line of its tooltip: "running", "success", "failure",
  // "stopped", or empty for none.
  void set_run_state(const Json& item, const QString& state, const QString& tooltip_line);
  QString run_state_of(const ui_material3::M3Button* button) const;

  // The tooltip of a button, worked out the first time it is needed.
  QString tooltip_of(ui_material3::M3Button* button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVBoxLayout* layout_;
  std::vector<ui_material3::M3Button*> buttons_;
  std::vector<Json> items_;  // parallel to buttons_
  std::vector<bool> tooltip_done_;
  std::vector<QString> base_tooltips_;
  std::vector<QString> run_lines_;
  SelectHandler on_select_;
  TooltipFor tooltip_for_;
};

}  // namespace launcher
