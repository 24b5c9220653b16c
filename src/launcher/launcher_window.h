#pragma once

// The launcher's main window: the item list on the left; on the right the
// selected item's description, the file editor, two progress lines, the live
// log and the input line of the running task. It composes the parts that do
// the work (item list, task runner, editor pane, external opener, service
// settings) and wires them to its widgets.

#include "launcher/editor_pane.h"
#include "launcher/external_open.h"
#include "launcher/item_list.h"
#include "launcher/service_settings.h"
#include "launcher/task_runner.h"
#include "launcher/window_host.h"
#include "launcher/window_state.h"
#include "runtime/json_file.h"
#include "ui_material3/base_window.h"
#include "ui_material3/log_console.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTime>

#include <memory>
#include <optional>

class QLayout;

namespace launcher {

using runtime::Json;

class MigrationOffer;
class SystemThemeWatcher;
class UpdateController;
class UpdateInstaller;
class UpdatePanel;

class LauncherQt : public ui_material3::BaseWindow, public WindowHost {
  Q_OBJECT

 public:
  // An empty configuration makes the window load launcher_config.json itself.
  // The update flows reach the server through the given services.
  explicit LauncherQt(const Json& preloaded_cfg = Json::object(), QWidget* parent = nullptr,
                      runtime::Services outside = {});
  ~LauncherQt() override;

  // The item "Spustit" and F5 act on. The tests read it: no widget shows it
  // apart from what a selection last wrote into the labels.
  const std::optional<Json>& selected_item() const { return selected_item_; }

  // What the update and migration flows see of the window. The update
  // panel is made the first time it is needed, like the editor pane: the
  // window starts with it hidden.
  const Json& configuration() const override { return config_; }
  const runtime::Services& outside_services() const override { return outside_; }
  UpdatePanel& update_panel() override { return *ensure_update_panel(); }
  QWidget* dialog_parent() override { return this; }
  void show_status(const QString& text, bool busy) override;
  bool task_running() const override;
  void set_update_busy(bool busy) override;
  void close_window() override;

  // Without a row, the first row holding an equal item.
  void select_item(const Json& item, int row = -1);
  void run_current();
  void send_input();
  void stop_running();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void on_log_panel_toggled(bool visible);
  // The item buttons and "Stop" as while a task runs (the update uses it too).
  void set_running_state(bool running);
  // The editor pane is made the first time it is needed (a file item is
  // opened): the window starts with it hidden.
  EditorPane& editor_pane();
  void load_config();
  // The window's parts, left to right and top to bottom.
  void build_ui();
  QWidget* build_item_column(QWidget* parent);
  QWidget* build_upper_pane(QWidget* parent);
  QWidget* build_description_card(QWidget* parent);
  QWidget* build_log_card(QWidget* parent);
  QLayout* build_input_bar(QWidget* parent);
  void connect_controls();
  void connect_runner();
  void build_left_buttons();
  void paint_items_in_applied_mode();
  void setup_logging();
  void run_debug_check();
  void run_script(const Json& item);
  void set_input_enabled(bool enabled);
  void focus_item_list();
  // The technician's theme choice from the window's control: applied at once
  // and kept for the next start.
  void choose_theme(const QString& choice);
  // The mode the choice means now, applied when it differs from the one shown.
  void apply_theme_choice();
  // Shown on the item and kept for the next start.
  void remember_run_mark(int row, const Json& item, const QString& state, const QString& tooltip_line);
  // "Soubor: {name}" for the selected file item, marked while unsaved.
  void show_file_label();
  void show_editor(bool visible);
  void on_editor_visibility_changed(bool visible);
  UpdatePanel* ensure_update_panel();
  void on_run_outcome(RunOutcome outcome, std::optional<int> exit_code);
  void restore_window_state();
  void remember_window_state();

  Json config_;
  runtime::Services outside_;
  fs::path runtime_root_;
  fs::path launcher_config_path_;
  Json groups_;
  std::optional<Json> selected_item_;
  std::optional<Json> running_item_;
  int selected_row_ = -1;
  int running_row_ = -1;
  RunMarks run_marks_;
  std::string theme_choice_;
  std::string applied_mode_;
  SystemThemeWatcher* system_theme_ = nullptr;
  QComboBox* theme_box_ = nullptr;
  QTime run_started_;
  bool first_shown_ = false;

  ExternalOpener opener_;
  TaskRunner* runner_ = nullptr;
  ServiceSettingsFlow services_;

  ItemList* item_list_ = nullptr;
  EditorPane* editor_pane_ = nullptr;
  QVBoxLayout* upper_layout_ = nullptr;
  ui_material3::M3LogConsole* terminal_ = nullptr;
  ui_material3::M3Button* btn_run_ = nullptr;
  ui_material3::M3Button* btn_stop_ = nullptr;
  ui_material3::M3Button* btn_clear_log_ = nullptr;
  ui_material3::M3Button* btn_open_external_ = nullptr;
  ui_material3::M3Button* btn_send_ = nullptr;
  ui_material3::M3Button* btn_update_ = nullptr;
  ui_material3::M3Button* btn_services_ = nullptr;
  QLabel* desc_label_ = nullptr;
  QLabel* lbl_running_ = nullptr;
  QLabel* progress_line1_ = nullptr;
  QLabel* progress_line2_ = nullptr;
  QLineEdit* input_line_ = nullptr;
  ui_material3::M3Card* desc_card_ = nullptr;
  QWidget* filler_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QWidget* log_card_ = nullptr;
  UpdatePanel* update_panel_ = nullptr;
  UpdateController* update_ = nullptr;
  UpdateInstaller* installer_ = nullptr;
  MigrationOffer* migration_ = nullptr;
};

}  // namespace launcher
