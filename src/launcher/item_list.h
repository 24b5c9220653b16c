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
  // The item behind a button, or null.
  const Json* item_for(const QObject* button) const;
  void set_buttons_enabled(bool enabled);

  // The tooltip of a button, worked out the first time it is needed.
  QString tooltip_of(ui_material3::M3Button* button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVBoxLayout* layout_;
  std::vector<ui_material3::M3Button*> buttons_;
  std::vector<Json> items_;  // parallel to buttons_
  std::vector<bool> tooltip_done_;
  SelectHandler on_select_;
  TooltipFor tooltip_for_;
};

}  // namespace launcher
