#pragma once

// The launcher window's parts by the names the window gives them, for the
// tests and benchmarks that drive it. The names live here once: a renamed
// part is mended in one place.

#include "launcher/editor_pane.h"
#include "launcher/item_list.h"
#include "launcher/launcher_window.h"
#include "launcher/migration_offer.h"
#include "launcher/task_runner.h"
#include "launcher/update/update_controller.h"
#include "launcher/update/update_installer.h"
#include "support/widget_part.h"
#include "ui_material3/log_console.h"
#include "ui_material3/widgets.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace test_support::launcher_parts {

inline launcher::ItemList& item_list(const QWidget& window) {
  return *part<launcher::ItemList>(window, "itemList");
}
// The first row of the list showing this name, or -1.
inline int row_named(const QWidget& window, const QString& name) {
  const launcher::ItemList& list = item_list(window);
  for (int row = 0; row < list.count(); ++row) {
    if (list.name_at(row) == name) return row;
  }
  return -1;
}
// The item of that name chosen as a click on its row chooses it.
inline void select_named(launcher::LauncherQt& window, const QString& name) {
  const int row = row_named(window, name);
  if (row < 0) throw std::runtime_error("the list has no item " + name.toStdString());
  window.select_item(item_list(window).item_at(row), row);
}
inline launcher::TaskRunner& runner(const QWidget& window) {
  return *part<launcher::TaskRunner>(window, "taskRunner");
}
// The kit names its log console itself; the launcher window has one.
inline ui_material3::M3LogConsole* log_view(const QWidget& window) {
  return part<ui_material3::M3LogConsole>(window, "m3LogConsole");
}
// "runItem" (Spustit / Otevřít), "stopTask", "clearLog", "versionUpdate",
// "serviceSettings", "openExternal", "sendInput", and the editor's
// "saveFile" and "reloadFile".
inline ui_material3::M3Button* button(const QWidget& window, const char* name) {
  return part<ui_material3::M3Button>(window, name);
}
// Made when the first file item is opened.
inline launcher::EditorPane& editor_pane(const QWidget& window) {
  return *part<launcher::EditorPane>(window, "editorPane");
}
inline QPlainTextEdit* file_editor(const QWidget& window) {
  return part<QPlainTextEdit>(window, "fileEditor");
}
inline launcher::UpdateController& update_controller(const QWidget& window) {
  return *part<launcher::UpdateController>(window, "updateController");
}
inline launcher::UpdateInstaller& update_installer(const QWidget& window) {
  return *part<launcher::UpdateInstaller>(window, "updateInstaller");
}
inline launcher::MigrationOffer& migration_offer(const QWidget& window) {
  return *part<launcher::MigrationOffer>(window, "migrationOffer");
}
// The cards keep the kit's name the style sheet knows them by: each is found
// by what it holds.
inline ui_material3::M3Card* description_card(const QWidget& window) {
  return holder_of<ui_material3::M3Card>(part<QLabel>(window, "itemDescription"));
}
inline ui_material3::M3Card* log_card(const QWidget& window) {
  return holder_of<ui_material3::M3Card>(log_view(window));
}

}  // namespace test_support::launcher_parts
