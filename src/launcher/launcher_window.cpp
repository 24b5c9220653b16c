#include "launcher/launcher_window.h"
#include "gui/object_name.h"

#include "runtime/qt_text.h"

#include "gui/message_box.h"
#include "gui/wheel_guard.h"
#include "launcher/launcher_config.h"
#include "launcher/launcher_items.h"
#include "launcher/migration_offer.h"
#include "launcher/system_theme.h"
#include "launcher/update/update_controller.h"
#include "launcher/update/update_installer.h"
#include "launcher/window_state.h"
#include "runtime/json_members.h"
#include "runtime/launcher_logger.h"
#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"
#include "runtime/safe_write.h"
#include "runtime/text.h"
#include "ui_material3/apply.h"
#include "ui_material3/theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QShortcut>
#include <QShowEvent>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace launcher {

using runtime::path_qtext;
using runtime::qtext;

namespace log = runtime::launcher_log;
using runtime::path_to_utf8;

namespace {

// A window without an icon of its own shows the application's. The launcher
// start gives the application the configured icon, and decoding the same
// image once more for the window would cost more than building the header.
std::optional<QString> window_icon_path() {
  if (!QApplication::windowIcon().isNull()) {
    return std::nullopt;
  }
  return gui::application_icon_path();
}

// The style hint makes Qt look for another monospace font when the family is not installed, so
// columns in the log still line up.
QFont mono_font() {
  QFont font(ui_material3::mono_font_family());
  font.setStyleHint(QFont::Monospace);
  return font;
}

QLabel* progress_label(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(mono_font());
  label->setProperty("m3Role", QStringLiteral("muted"));
  label->setVisible(false);
  return label;
}

}  // namespace

LauncherQt::LauncherQt(const Json& preloaded_cfg, QWidget* parent, runtime::Services outside)
    : ui_material3::BaseWindow(qtext(std::string(DEFAULT_WINDOW_TITLE)), {}, window_icon_path(), true, parent),
      opener_(this),
      services_(this, [this](const QString& text) { status_bar()->set_status(text); }) {
  gui::install_wheel_guard();
  runtime_root_ = runtime::get_runtime_root();
  launcher_config_path_ = runtime::resolve_configured_path("launcher_config", true);
  config_ = preloaded_cfg;
  outside_ = std::move(outside);

  runner_ = gui::named(new TaskRunner(this), "taskRunner");

  load_config();

  apply_window_config(runtime::object_section(config_, "app"));
  set_header(qtext(app_title(config_)), qtext(std::string(WINDOW_SUBTITLE)));

  build_ui();
  update_ = gui::named(new UpdateController(*this, this), "updateController");
  installer_ = gui::named(new UpdateInstaller(*this, *update_, this), "updateInstaller");
  migration_ = gui::named(new MigrationOffer(*this, *update_, this), "migrationOffer");
  connect(update_, &UpdateController::startup_follow_up, migration_, &MigrationOffer::schedule_after_startup);
  build_left_buttons();
  setup_logging();
  run_debug_check();
  // Read now, shown after the start-up update check: a status a migration
  // left must not wait for the network, and a broken one is logged at once.
  migration_->load_pending_status();

  set_running_state(false);
  show_editor(false);
  status_bar()->set_status(QStringLiteral("Stav: připraveno"));
  // After the idle status, so that the report's status message is not
  // replaced at once.
  update_->load_pending_post_update_status();

  if (!log_visible(config_)) {
    set_log_collapsed(true);
  }
  restore_window_state();
  // The mode the kit shows (the launcher start applied the same choice),
  // else the configuration's.
  const QVariant started_mode = qApp != nullptr ? qApp->property("m3_theme_mode") : QVariant();
  applied_mode_ = started_mode.isValid() ? started_mode.toString().toStdString() : theme_settings(config_).theme_mode;
  paint_items_in_applied_mode();
  theme_choice_ = load_theme_choice(window_state_path());
  system_theme_ = new SystemThemeWatcher(this);
  connect(system_theme_, &SystemThemeWatcher::changed, this, &LauncherQt::apply_theme_choice);
  {
    const QString shown = theme_choice_.empty() ? qtext(applied_mode_) : qtext(theme_choice_);
    const int index = theme_box_->findData(shown);
    theme_box_->setCurrentIndex(index >= 0 ? index : 1);
  }
  if (theme_choice_ == "system") {
    system_theme_->start();
  }
  apply_theme_choice();

  const std::string rule(46, '=');
  log::log_sys(rule);
  log::log_sys("🚀 Launcher start");
  log::log_sys("📍 CWD: " + QDir::currentPath().toStdString());
  log::log_sys(rule);
}

LauncherQt::~LauncherQt() {
  // Lines logged after the window is gone go to the log file only.
  log::attach_ui_console(nullptr);
}

void LauncherQt::load_config() {
  // A preloaded configuration is used as it is; the file is read here only when null or an empty
  // object was passed in.
  if (config_.is_null() || (config_.is_object() && config_.empty())) {
    config_ = load_start_config();
  }
  setWindowTitle(qtext(app_title(config_)));
  // Has to be tested before ensure_sms_socket_config_item, which adds a Config group when there is
  // none and would hide that the file lists nothing.
  if (config_groups(config_).empty()) {
    log::log_warn("V launcher_config.json chybí 'groups' nebo je prázdné. Launcher poběží bez položek.");
  }
  opener_.set_candidates(notepadpp_candidates(config_));
  ensure_sms_socket_config_item(config_);
  // Taken after the socket template has been ensured. config_groups returns a copy, so later
  // changes to config_ do not reach groups_.
  groups_ = config_groups(config_);
}

void LauncherQt::build_ui() {
  const ui_material3::Spacing space = ui_material3::spacing();
  auto* row_host = new QWidget(this);
  auto* row = new QHBoxLayout(row_host);
  row->setContentsMargins(ui_material3::gap::cards, ui_material3::gap::cards, ui_material3::gap::cards,
                          ui_material3::gap::cards);
  row->setSpacing(ui_material3::gap::cards);
  content_layout()->addWidget(row_host, 1);

  row->addWidget(build_item_column(row_host));
  row->addWidget(new ui_material3::M3Divider(Qt::Vertical, row_host));

  // Right: description, editor, progress and the live log over the input bar.
  auto* right = new ui_material3::M3Card(row_host, false);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(space.sm, space.sm, space.sm, space.sm);
  right_layout->setSpacing(space.sm);
  row->addWidget(right, 1);

  splitter_ = gui::named(new QSplitter(Qt::Vertical, right), "mainSplitter");
  right_layout->addWidget(splitter_, 1);
  splitter_->addWidget(build_upper_pane(splitter_));
  splitter_->addWidget(build_log_card(splitter_));
  splitter_->setChildrenCollapsible(false);
  splitter_->setStretchFactor(0, 2);
  splitter_->setStretchFactor(1, 5);
  splitter_->setSizes({260, 640});
  right_layout->addLayout(build_input_bar(right));

  register_log_panel(log_card_, log_visible(config_), [this](bool visible) { on_log_panel_toggled(visible); });

  // The technician's own mode, beside the shipped configuration's (which an
  // update replaces).
  theme_box_ = gui::named(new QComboBox(this), "themeChoice");
  theme_box_->setToolTip(QStringLiteral("Motiv okna"));
  theme_box_->addItem(QStringLiteral("světlý"), QStringLiteral("light"));
  theme_box_->addItem(QStringLiteral("tmavý"), QStringLiteral("dark"));
  theme_box_->addItem(QStringLiteral("podle systému"), QStringLiteral("system"));
  status_bar()->add_right_widget(theme_box_);
  btn_update_ = gui::named(new ui_material3::M3Button(QStringLiteral("Verze / Update"), QStringLiteral("text"), this),
                           "versionUpdate");
  btn_services_ =
      gui::named(new ui_material3::M3Button(QStringLiteral("Služby"), QStringLiteral("text"), this), "serviceSettings");
  status_bar()->add_right_widget(btn_update_);
  status_bar()->add_right_widget(btn_services_);

  connect_controls();
  connect_runner();
}

QWidget* LauncherQt::build_item_column(QWidget* parent) {
  const ui_material3::Spacing space = ui_material3::spacing();
  auto* left = new ui_material3::M3Card(parent, false);
  left->setFixedWidth(320);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(space.sm, space.sm, space.sm, space.sm);
  left_layout->setSpacing(space.sm);
  auto* left_title = gui::named(new QLabel(QStringLiteral("Skripty / Soubory"), left), "m3HeaderSubtitle");
  left_layout->addWidget(left_title);
  item_list_ = gui::named(new ItemList(left), "itemList");
  item_list_->set_select_handler([this](int row) {
    const Json chosen = item_list_->item_at(row);  // selecting may rebuild the list
    select_item(chosen, row);
  });
  item_list_->set_activate_handler([this](int row) {
    // Like F5 on the chosen task: a file item opens on selection already.
    if (item_list_->selected_row() != row) {
      const Json chosen = item_list_->item_at(row);
      select_item(chosen, row);
    }
    if (item_list_->selected_row() == row && selected_item_ && is_script_item(*selected_item_) &&
        btn_run_->isEnabled()) {
      run_current();
    }
  });
  item_list_->set_tooltip_provider([](const Json& item) { return qtext(describe_item_tooltip(item)); });
  left_layout->addWidget(item_list_, 1);
  btn_stop_ = gui::named(new ui_material3::M3Button(QStringLiteral("Stop"), QStringLiteral("tonal"), left), "stopTask");
  btn_clear_log_ = gui::named(
      new ui_material3::M3Button(QStringLiteral("Vyčistit log"), QStringLiteral("outlined"), left), "clearLog");
  left_layout->addWidget(btn_stop_);
  left_layout->addWidget(btn_clear_log_);
  return left;
}

QWidget* LauncherQt::build_upper_pane(QWidget* parent) {
  auto* upper = new QWidget(parent);
  auto* upper_layout = new QVBoxLayout(upper);
  upper_layout->setContentsMargins(0, 0, 0, 0);
  upper_layout->setSpacing(ui_material3::spacing().sm);

  auto* running_row = new QHBoxLayout();
  running_row->addStretch(1);
  lbl_running_ = gui::named(new QLabel(upper), "runningLabel");
  lbl_running_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbl_running_->setProperty("m3Role", QStringLiteral("muted"));
  running_row->addWidget(lbl_running_);
  upper_layout->addLayout(running_row);
  upper_layout->addWidget(build_description_card(upper));

  // The update panel and then the editor pane go here, after the
  // description, when first needed.
  upper_layout_ = upper_layout;

  progress_line1_ = gui::named(progress_label(upper), "progressLine1");
  progress_line2_ = gui::named(progress_label(upper), "progressLine2");
  upper_layout->addWidget(progress_line1_);
  upper_layout->addWidget(progress_line2_);

  filler_ = gui::named(new QWidget(upper), "descriptionFiller");
  filler_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  upper_layout->addWidget(filler_, 1);
  return upper;
}

QWidget* LauncherQt::build_description_card(QWidget* parent) {
  desc_card_ = new ui_material3::M3Card(parent, true);
  desc_card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* desc_layout = new QHBoxLayout(desc_card_);
  desc_layout->setContentsMargins(ui_material3::gap::cards, ui_material3::gap::cards, ui_material3::gap::cards,
                                  ui_material3::gap::cards);
  desc_layout->setSpacing(ui_material3::gap::cards);
  btn_run_ = gui::named(new ui_material3::M3Button(QStringLiteral("Spustit"), QStringLiteral("filled"), desc_card_),
                        "runItem");
  btn_run_->setMinimumWidth(110);
  btn_run_->setToolTip(QStringLiteral("Spustit vybranou úlohu (F5 nebo Ctrl+Enter)"));
  desc_label_ =
      gui::named(new ui_material3::M3Label(QStringLiteral("Vyber položku vlevo…"), desc_card_), "itemDescription");
  desc_label_->setWordWrap(true);
  desc_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btn_open_external_ = gui::named(
      new ui_material3::M3Button(QStringLiteral("Otevřít v Notepad++"), QStringLiteral("outlined"), desc_card_),
      "openExternal");
  desc_layout->addWidget(btn_run_, 0, Qt::AlignTop);
  desc_layout->addWidget(desc_label_, 1);
  desc_layout->addWidget(btn_open_external_, 0, Qt::AlignTop);
  // Shown once a file item is selected.
  btn_open_external_->setVisible(false);
  return desc_card_;
}

QWidget* LauncherQt::build_log_card(QWidget* parent) {
  const ui_material3::Spacing space = ui_material3::spacing();
  auto* log_card = new ui_material3::M3Card(parent, false);
  log_card_ = log_card;
  auto* log_layout = new QVBoxLayout(log_card);
  log_layout->setContentsMargins(space.sm, space.sm, space.sm, space.sm);
  log_layout->setSpacing(ui_material3::gap::tight);
  auto* log_title = gui::named(new QLabel(QStringLiteral("Live log"), log_card), "m3HeaderSubtitle");
  log_layout->addWidget(log_title);
  terminal_ = new ui_material3::M3LogConsole(log_card, ui_material3::mono_font_family(), 5000);
  terminal_->setFont(mono_font());
  log_layout->addWidget(terminal_, 1);
  return log_card;
}

QLayout* LauncherQt::build_input_bar(QWidget* parent) {
  auto* input_bar = new QHBoxLayout();
  input_line_ = gui::named(new QLineEdit(parent), "taskInput");
  input_line_->setPlaceholderText(QStringLiteral("Sem piš vstup pro běžící skript (Enter = odeslat)…"));
  btn_send_ =
      gui::named(new ui_material3::M3Button(QStringLiteral("Odeslat"), QStringLiteral("filled"), parent), "sendInput");
  input_bar->addWidget(input_line_, 1);
  input_bar->addWidget(btn_send_);
  return input_bar;
}

void LauncherQt::connect_controls() {
  connect(btn_run_, &QPushButton::clicked, this, &LauncherQt::run_current);
  connect(btn_stop_, &QPushButton::clicked, this, &LauncherQt::stop_running);
  connect(btn_clear_log_, &QPushButton::clicked, this, [this] { terminal_->clear(); });
  connect(btn_open_external_, &QPushButton::clicked, this, [this] {
    if (!selected_item_) {
      return;
    }
    const ItemTarget target = resolve_item_path(*selected_item_);
    if (target.resolved()) {
      opener_.open(*target.path);
    } else {
      gui::MessageBox::critical(this, QStringLiteral("Chyba"),
                                QStringLiteral("Soubor neexistuje:\n") + qtext(target.error));
    }
  });
  connect(btn_send_, &QPushButton::clicked, this, &LauncherQt::send_input);
  connect(input_line_, &QLineEdit::returnPressed, this, &LauncherQt::send_input);
  connect(btn_services_, &QPushButton::clicked, this, [this] { services_.open(); });
  services_.set_written_handler([this](const fs::path& path) {
    if (editor_pane_ != nullptr) {
      editor_pane_->file_written_elsewhere(path);
    }
  });
  connect(btn_update_, &QPushButton::clicked, this, [this] { update_->open_version_dialog(); });
  connect(theme_box_, &QComboBox::activated, this,
          [this](int index) { choose_theme(theme_box_->itemData(index).toString()); });
  // Ctrl+S saves the file in the editor; F5 and Ctrl+Enter run the selected
  // task, as its run button would.
  auto* save_keys = new QShortcut(QKeySequence::Save, this);
  connect(save_keys, &QShortcut::activated, this, [this] {
    if (editor_pane_ != nullptr && editor_pane_->editor_shown()) {
      editor_pane_->save();
    }
  });
  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* run_keys = new QShortcut(keys, this);
    connect(run_keys, &QShortcut::activated, this, [this] {
      if (selected_item_ && is_script_item(*selected_item_) && btn_run_->isEnabled()) {
        run_current();
      }
    });
  }
}

void LauncherQt::connect_runner() {
  // A task (the setup wizard, for one) may have written the file the editor
  // shows.
  connect(runner_, &TaskRunner::run_outcome, this, &LauncherQt::on_run_outcome);
  connect(runner_, &TaskRunner::run_finalised, this, [this] {
    if (editor_pane_ != nullptr) {
      editor_pane_->check_disk();
    }
  });
  connect(runner_, &TaskRunner::running_changed, this, &LauncherQt::set_running_state);
  connect(runner_, &TaskRunner::input_enabled_changed, this, &LauncherQt::set_input_enabled);
  connect(runner_, &TaskRunner::progress_changed, this,
          [this](const QString& line1, const QString& line2, bool visible) {
            progress_line1_->setText(line1);
            progress_line2_->setText(line2);
            progress_line1_->setVisible(visible);
            progress_line2_->setVisible(visible);
          });
  connect(runner_, &TaskRunner::status_changed, this, [this](const QString& text, bool busy) {
    status_bar()->set_status(text);
    status_bar()->set_busy(busy);
  });
  connect(runner_, &TaskRunner::running_label_changed, lbl_running_, &QLabel::setText);
}

void LauncherQt::build_left_buttons() {
  item_list_->build(groups_);
  run_marks_ = load_run_marks(run_marks_path());
  for (int row = 0; row < item_list_->count(); ++row) {
    const auto mark = run_marks_.find(run_mark_key(item_list_->item_at(row)));
    if (mark != run_marks_.end()) {
      item_list_->set_run_state(row, qtext(mark->second.state), qtext(mark->second.tooltip_line));
    }
  }
}

void LauncherQt::remember_run_mark(int row, const Json& item, const QString& state, const QString& tooltip_line) {
  item_list_->set_run_state(row, state, tooltip_line);
  run_marks_[run_mark_key(item)] = RunMark{state.toStdString(), tooltip_line.toStdString()};
  try {
    save_run_marks(run_marks_path(), run_marks_);
  } catch (const std::exception& error) {
    // The mark is still shown in this window; only the next start lacks it.
    log::log_warn(std::string("Značky posledních běhů se nepodařilo uložit: ") + error.what());
  }
}

void LauncherQt::setup_logging() {
  log::setup_launcher_logging(runtime::object_section(config_, "app"), [this](const std::string& line) {
    terminal_->append_line(QString::fromStdString(line));
  });
}

// Runs after setup_logging, so that its lines can reach the console as well.
void LauncherQt::run_debug_check() {
  if (!is_debug_mode(config_)) {
    return;
  }
  for (const DebugLine& line : debug_check_lines(config_)) {
    switch (line.level) {
      case DebugLineLevel::step:
        log::log_step(line.text);
        break;
      case DebugLineLevel::warn:
        log::log_warn(line.text);
        break;
      case DebugLineLevel::error:
        log::log_err(line.text);
        break;
    }
  }
}

void LauncherQt::select_item(const Json& item, int row) {
  // Another item replaces or hides the editor: unsaved edits are dropped
  // only when the technician says so.
  if (editor_pane_ != nullptr && !editor_pane_->confirm_discard()) {
    return;
  }
  selected_item_ = item;
  selected_row_ = row >= 0 ? row : item_list_->index_of(item);
  item_list_->mark_selected(selected_row_);
  desc_label_->setText(qtext(item_description(item)));
  const ItemTarget target = resolve_item_path(item);
  if (is_script_item(item)) {
    btn_run_->setText(QStringLiteral("Spustit"));
    btn_run_->setEnabled(true);
    // A task is no file to open in an editor.
    btn_open_external_->setVisible(false);
    show_editor(false);
    lbl_running_->setText(QStringLiteral("Vybráno: ") + qtext(item_name(item)));
  } else {
    btn_run_->setText(QStringLiteral("Otevřít"));
    btn_run_->setEnabled(true);
    btn_open_external_->setVisible(true);
    if (target.resolved()) {
      editor_pane().load_file(*target.path);
      show_file_label();
    } else {
      // A reference the registry cannot answer (sms_socket_template missing,
      // for one) is reported like a missing file instead of ending the launcher.
      lbl_running_->setText(QStringLiteral("Soubor: ") + qtext(item_name(item)));
      show_editor(false);
      gui::MessageBox::critical(this, QStringLiteral("Chyba"),
                                QStringLiteral("Soubor neexistuje:\n") + qtext(target.error));
    }
  }
  set_input_enabled(false);
}

void LauncherQt::show_file_label() {
  if (!selected_item_ || is_script_item(*selected_item_) || task_running()) {
    return;
  }
  const ItemTarget target = resolve_item_path(*selected_item_);
  if (!target.resolved()) {
    return;
  }
  // The mark of unsaved edits, next to the file name as editors have it.
  const bool unsaved = editor_pane_ != nullptr && editor_pane_->has_unsaved_edits();
  lbl_running_->setText(QStringLiteral("Soubor: ") + path_qtext(target.path->filename()) +
                        (unsaved ? QStringLiteral(" *") : QString()));
}

void LauncherQt::choose_theme(const QString& choice) {
  theme_choice_ = choice.toStdString();
  if (theme_choice_ == "system") {
    system_theme_->start();
  }
  apply_theme_choice();
  remember_window_state();
}

void LauncherQt::paint_items_in_applied_mode() {
  // The rows are painted, not styled: they take the kit's colours of the
  // mode on screen from the same tokens the style sheet was made of.
  const ThemeSettings theme = theme_settings(config_);
  item_list_->set_colours(item_list_colours(
      ui_material3::build_tokens(applied_mode_, theme.accent, theme.density, theme.font_family, theme.mono_font)));
}

void LauncherQt::apply_theme_choice() {
  if (theme_choice_.empty()) {
    return;  // nothing chosen: the mode the start applied stays
  }
  ThemeSettings theme = theme_settings(config_);
  const std::string mode =
      ui_material3::mode_for_choice(theme_choice_, system_theme_->prefers_dark(), theme.theme_mode);
  if (mode == applied_mode_) {
    return;
  }
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) {
    return;
  }
  ui_material3::apply_material3(*app, mode, theme.accent, theme.density, theme.font_family, theme.mono_font);
  applied_mode_ = mode;
  paint_items_in_applied_mode();
}

// Serves both kinds of item behind one button: a script is started, anything else is loaded into
// the editor, matching the text select_item gave the button.
void LauncherQt::run_current() {
  if (!selected_item_) {
    gui::MessageBox::information(this, QStringLiteral("Info"), QStringLiteral("Nejdřív vyber položku vlevo."));
    return;
  }
  if (is_script_item(*selected_item_)) {
    run_script(*selected_item_);
    return;
  }
  const ItemTarget target = resolve_item_path(*selected_item_);
  if (target.resolved()) {
    editor_pane().load_file(*target.path);
  } else {
    gui::MessageBox::critical(this, QStringLiteral("Chyba"),
                              QStringLiteral("Soubor neexistuje:\n") + qtext(target.error));
  }
}

void LauncherQt::run_script(const Json& item) {
  if (runner_->child_running() || !runner_->finalised()) {
    gui::MessageBox::warning(this, QStringLiteral("Běží"), QStringLiteral("Už běží jeden proces. Nejdřív ho zastav."));
    return;
  }
  const ItemTarget target = resolve_item_path(item);
  if (!target.resolved()) {
    gui::MessageBox::critical(this, QStringLiteral("Chyba"),
                              QStringLiteral("Skript neexistuje:\n") + qtext(target.error));
    return;
  }
  running_item_ = item;
  // The row the technician chose, also when an equal entry stands above it.
  running_row_ = selected_item_ && *selected_item_ == item ? selected_row_ : item_list_->index_of(item);
  run_started_ = QTime::currentTime();
  // The task's first lines, and its question, must be in view even when the
  // technician had scrolled the log up to read an older run.
  terminal_->follow_newest();
  switch (runner_->run_script(qtext(item_name(item)), *target.path)) {
    case TaskRunner::StartResult::already_running:
      gui::MessageBox::warning(this, QStringLiteral("Běží"),
                               QStringLiteral("Už běží jeden proces. Nejdřív ho zastav."));
      break;
    case TaskRunner::StartResult::not_found:
      gui::MessageBox::critical(this, QStringLiteral("Chyba"),
                                QStringLiteral("Skript neexistuje:\n") + path_qtext(*target.path));
      break;
    case TaskRunner::StartResult::no_command:
      gui::MessageBox::critical(this, QStringLiteral("Chyba"), runner_->start_error());
      break;
    case TaskRunner::StartResult::started:
      item_list_->set_run_state(running_row_, QStringLiteral("running"),
                                QStringLiteral("▶ Běží od ") + run_started_.toString(QStringLiteral("HH:mm:ss")));
      item_list_->keep_in_view(running_row_);
      break;
    case TaskRunner::StartResult::failed_to_start:
      break;
  }
}

void LauncherQt::on_run_outcome(RunOutcome outcome, std::optional<int> exit_code) {
  if (!running_item_) {
    return;
  }
  // With the day: the mark is still shown after a restart, days later.
  const QString at = QDateTime::currentDateTime().toString(QStringLiteral("d.M. HH:mm:ss"));
  switch (outcome) {
    case RunOutcome::success:
      remember_run_mark(running_row_, *running_item_, QStringLiteral("success"),
                        QStringLiteral("✅ Poslední běh (") + at + QStringLiteral("): úspěch"));
      break;
    case RunOutcome::failure:
      remember_run_mark(running_row_, *running_item_, QStringLiteral("failure"),
                        QStringLiteral("❌ Poslední běh (") + at + QStringLiteral("): chyba") +
                            (exit_code ? QStringLiteral(", kód %1").arg(*exit_code)
                                       : QStringLiteral(", proces se nespustil nebo spadl")));
      break;
    case RunOutcome::stopped:
      remember_run_mark(running_row_, *running_item_, QStringLiteral("stopped"),
                        QStringLiteral("⏹ Poslední běh (") + at + QStringLiteral("): zastaveno uživatelem"));
      break;
  }
  running_item_.reset();
  running_row_ = -1;
}

void LauncherQt::send_input() {
  if (input_line_->isReadOnly()) {
    return;  // no question waits; Enter in the closed line sends nothing
  }
  if (runner_->send_input(input_line_->text())) {
    input_line_->clear();
    set_input_enabled(false);
  }
}

void LauncherQt::stop_running() {
  runner_->stop_running();
}

void LauncherQt::set_running_state(bool running) {
  if (running) {
    // Disabling the focused item button (or "Spustit") would hand the focus
    // from button to button down the list, which scrolls it to its end. The
    // log is a safe place for it: no key there changes anything.
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || focused == btn_run_ || focused == item_list_ || item_list_->isAncestorOf(focused)) {
      terminal_->setFocus(Qt::OtherFocusReason);
    }
  }
  item_list_->setEnabled(!running);
  btn_stop_->setEnabled(running);
  btn_run_->setEnabled(!running);
  set_input_enabled(false);
  if (!running) {
    focus_item_list();
  }
}

void LauncherQt::focus_item_list() {
  // Never "Vyčistit log" or "Stop", where the next Space would act without
  // asking; the selected item, so that the arrow keys go on from it.
  if (!isVisible()) {
    return;
  }
  if (item_list_->isEnabled() && item_list_->count() > 0) {
    item_list_->setFocus(Qt::OtherFocusReason);
  }
}

void LauncherQt::show_status(const QString& text, bool busy) {
  status_bar()->set_status(text);
  status_bar()->set_busy(busy);
}

// The same test as in run_script: a run counts until it has been finalised, not just while its
// process lives.
bool LauncherQt::task_running() const {
  return runner_->child_running() || !runner_->finalised();
}

void LauncherQt::set_update_busy(bool busy) {
  set_running_state(busy);
  btn_stop_->setEnabled(false);
  btn_clear_log_->setEnabled(!busy);
  btn_run_->setEnabled(!busy && selected_item_.has_value());
  // Their dialogs would start what the update is about to replace.
  btn_update_->setEnabled(!busy);
  btn_services_->setEnabled(!busy);
}

void LauncherQt::close_window() {
  // Hidden first, so the window disappears at once. Qt delivers the close event to a hidden window
  // too, so closeEvent still runs with its questions and saves the layout.
  hide();
  close();
}

void LauncherQt::set_input_enabled(bool enabled) {
  btn_send_->setEnabled(enabled);
  static const QString open_hint = QStringLiteral("Sem piš vstup pro běžící skript (Enter = odeslat)…");
  if (enabled) {
    input_line_->setPlaceholderText(open_hint);
    input_line_->setReadOnly(false);
    input_line_->setEnabled(true);
    input_line_->setFocus();
    return;
  }
  // After an answer the task usually asks again: the focus stays in the
  // line, closed to typing until the next question, instead of moving on to
  // whatever button comes next.
  if (runner_->child_running() && !runner_->finalised() && input_line_->isEnabled() && input_line_->hasFocus()) {
    input_line_->setReadOnly(true);
    // Says why typing does nothing now.
    input_line_->setPlaceholderText(QStringLiteral("Úloha zatím na nic nečeká…"));
    return;
  }
  input_line_->setPlaceholderText(open_hint);
  input_line_->setReadOnly(false);
  input_line_->setEnabled(false);
}

void LauncherQt::show_editor(bool visible) {
  // Hiding an editor that was never created must not create it. The layout handler is called
  // directly instead, so the filler and the description card still get their state for a hidden
  // editor.
  if (editor_pane_ == nullptr && !visible) {
    on_editor_visibility_changed(false);
    return;
  }
  editor_pane().show_editor(visible);
}

EditorPane& LauncherQt::editor_pane() {
  if (editor_pane_ == nullptr) {
    editor_pane_ = gui::named(new EditorPane(opener_, upper_layout_->parentWidget()), "editorPane");
    const int after =
        upper_layout_->indexOf(update_panel_ != nullptr ? static_cast<QWidget*>(update_panel_) : desc_card_);
    upper_layout_->insertWidget(after + 1, editor_pane_, 1);
    connect(editor_pane_, &EditorPane::editor_visibility_changed, this, &LauncherQt::on_editor_visibility_changed);
    connect(editor_pane_, &EditorPane::unsaved_changed, this, [this] { show_file_label(); });
    editor_pane_->show_editor(false);
  }
  return *editor_pane_;
}

UpdatePanel* LauncherQt::ensure_update_panel() {
  if (update_panel_ == nullptr) {
    update_panel_ = new UpdatePanel(upper_layout_->parentWidget());
    // Always directly under the description. An editor pane that already exists moves down by one,
    // so the order is the same whichever of the two was created first.
    upper_layout_->insertWidget(upper_layout_->indexOf(desc_card_) + 1, update_panel_);
    connect(update_panel_, &UpdatePanel::details_requested, this, [this] { update_->open_version_dialog(); });
  }
  return update_panel_;
}

// The filler and the editor take turns at the free height; if both were visible, they would share
// it and the editor would be smaller.
void LauncherQt::on_editor_visibility_changed(bool visible) {
  filler_->setVisible(!visible);
  if (visible) {
    desc_card_->setMaximumHeight(QWIDGETSIZE_MAX);
    desc_card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  } else {
    // Caps the card while the editor is hidden, so a long description cannot push the progress
    // lines far down. QWIDGETSIZE_MAX above lifts the cap again.
    desc_card_->setMaximumHeight(260);
    desc_card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  }
}

void LauncherQt::on_log_panel_toggled(bool visible) {
  // Indexing by name needs config_ to be an object, which ensure_sms_socket_config_item guarantees
  // during load_config. The change stays in memory, and remember_window_state reads it from there.
  if (!config_.contains("ui") || !config_["ui"].is_object()) {
    config_["ui"] = Json::object();
  }
  config_["ui"]["log_visible"] = visible;
  const QList<int> sizes = splitter_->sizes();
  const int upper = sizes.value(0);
  const int lower = sizes.value(1);
  // At least 1, so that the sizes set below are not all zero before the splitter has been laid
  // out.
  const int total = std::max(1, upper + lower);
  if (visible) {
    // A log that still has 120 pixels keeps its height. With a total of 900 and a log of 60, the
    // upper pane gets 270 and the log 630. With a total of 300 the minimums give 180 and 220, and
    // the splitter fits that sum into its real height.
    if (lower < 120) {
      const int top = std::max(180, static_cast<int>(total * 0.3));
      splitter_->setSizes({top, std::max(220, total - top)});
    }
  } else {
    splitter_->setSizes({total, 0});
  }
}

// Both questions are settled before anything is stopped or saved, so refusing to drop the edits
// leaves the task running and the window open.
void LauncherQt::closeEvent(QCloseEvent* event) {
  if (runner_->child_running()) {
    const bool stop = gui::MessageBox::ask(this, gui::BoxKind::question, QStringLiteral("Běží úloha"),
                                           QStringLiteral("Pořád běží úloha. Zastavit ji a zavřít okno?"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    if (!stop) {
      event->ignore();
      return;
    }
  }
  if (editor_pane_ != nullptr && !editor_pane_->confirm_discard()) {
    event->ignore();
    return;
  }
  // Asked again because the task may have ended by itself while a question was open.
  if (runner_->child_running()) {
    runner_->stop_running();
  }
  remember_window_state();
  ui_material3::BaseWindow::closeEvent(event);
}

void LauncherQt::restore_window_state() {
  const auto state = load_window_state(window_state_path());
  if (!state) {
    return;
  }
  // Visibility first: hiding the log moves the splitter, the saved sizes win.
  set_log_collapsed(!state->log_visible);
  terminal_->set_wrap_lines(state->wrap_lines);
  if (!state->window_geometry.isEmpty()) {
    // Qt puts a window saved on a screen that is gone back onto one.
    restoreGeometry(state->window_geometry);
    splitter_->restoreState(state->splitter_state);
    return;
  }
  setGeometry(keep_on_screen(state->geometry, available_screen_areas(), minimumSize()));
  splitter_->setSizes(state->splitter_sizes);
  if (state->maximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

void LauncherQt::remember_window_state() {
  WindowState state;
  state.window_geometry = saveGeometry();
  state.splitter_state = splitter_->saveState();
  state.log_visible = log_visible(config_);
  state.wrap_lines = terminal_->wrap_lines();
  state.theme_choice = theme_choice_;
  try {
    save_window_state(window_state_path(), state);
  } catch (const runtime::SafeWriteError& error) {
    // Closing must not fail over the layout; the next start uses the defaults.
    log::log_warn(std::string("Rozložení okna se nepodařilo uložit: ") + error.what());
  }
}

void LauncherQt::showEvent(QShowEvent* event) {
  ui_material3::BaseWindow::showEvent(event);
  // Qt sends a show event each time the window is shown again after being hidden, and the start-up
  // check must be scheduled only once.
  if (first_shown_) {
    return;
  }
  first_shown_ = true;
  // Late enough that the window has painted before anything else happens.
  QTimer::singleShot(150, this, [this] { update_->start_startup_check(); });
}

}  // namespace launcher
