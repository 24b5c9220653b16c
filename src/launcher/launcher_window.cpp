#include "launcher/launcher_window.h"

#include "launcher/launcher_config.h"
#include "launcher/launcher_items.h"
#include "launcher/message_box.h"
#include "launcher/update/update_controller.h"
#include "launcher/update/update_installer.h"
#include "runtime/launcher_logger.h"
#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"
#include "ui_material3/apply.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace launcher {

namespace log = runtime::launcher_log;
using runtime::path_to_utf8;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

std::optional<QString> icon_path() {
  try {
    return qtext(path_to_utf8(runtime::icon_file_path("icon_file", {}, false)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A window without an icon of its own shows the application's. The launcher
// start gives the application the configured icon, and decoding the same
// image once more for the window would cost more than building the header.
std::optional<QString> window_icon_path() {
  if (!QApplication::windowIcon().isNull()) {
    return std::nullopt;
  }
  return icon_path();
}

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

const Json& app_object(const Json& config) {
  static const Json empty = Json::object();
  return config.is_object() && config.contains("app") && config["app"].is_object() ? config["app"] : empty;
}

}  // namespace

LauncherQt::LauncherQt(const Json& preloaded_cfg, QWidget* parent)
    : ui_material3::BaseWindow(qtext(std::string(DEFAULT_WINDOW_TITLE)), {}, window_icon_path(), true, parent),
      opener_(this),
      services_(this, [this](const QString& text) { status_bar()->set_status(text); }) {
  runtime_root_ = runtime::get_runtime_root();
  launcher_config_path_ = runtime::resolve_configured_path("launcher_config", true);
  config_ = preloaded_cfg;

  runner_ = new TaskRunner(this);

  load_config();

  apply_window_config(app_object(config_));
  set_header(qtext(app_title(config_)), qtext(std::string(WINDOW_SUBTITLE)));

  build_ui();
  update_ = new UpdateController(*this);
  installer_ = new UpdateInstaller(*this, *update_);
  build_left_buttons();
  setup_logging();
  run_debug_check();

  set_running_state(false);
  show_editor(false);
  status_bar()->set_status(QStringLiteral("Stav: připraveno"));
  // After the idle status, so that the report's status message is not
  // replaced at once.
  update_->load_pending_post_update_status();

  if (!log_visible(config_)) {
    set_log_collapsed(true);
  }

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
  if (config_.is_null() || (config_.is_object() && config_.empty())) {
    config_ = load_start_config();
  }
  setWindowTitle(qtext(app_title(config_)));
  if (config_groups(config_).empty()) {
    log::log_warn("V launcher_config.json chybí 'groups' nebo je prázdné. Launcher poběží bez položek.");
  }
  opener_.set_candidates(notepadpp_candidates(config_));
  ensure_sms_socket_config_item(config_);
  groups_ = config_groups(config_);
}

void LauncherQt::build_ui() {
  auto* row_host = new QWidget(this);
  auto* row = new QHBoxLayout(row_host);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  content_layout()->addWidget(row_host, 1);

  // Left: the item list.
  auto* left = new ui_material3::M3Card(row_host, false);
  left->setFixedWidth(320);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(8, 8, 8, 8);
  left_layout->setSpacing(8);
  auto* left_title = new QLabel(QStringLiteral("Skripty / Soubory"), left);
  left_title->setObjectName(QStringLiteral("m3HeaderSubtitle"));
  left_layout->addWidget(left_title);
  auto* scroll = new QScrollArea(left);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  item_list_ = new ItemList(scroll);
  item_list_->set_select_handler([this](const Json& item) { select_item(item); });
  item_list_->set_tooltip_provider([](const Json& item) { return qtext(describe_item_tooltip(item)); });
  scroll->setWidget(item_list_);
  left_layout->addWidget(scroll, 1);
  btn_stop_ = new ui_material3::M3Button(QStringLiteral("Stop"), QStringLiteral("tonal"), left);
  btn_clear_log_ = new ui_material3::M3Button(QStringLiteral("Vyčistit log"), QStringLiteral("outlined"), left);
  left_layout->addWidget(btn_stop_);
  left_layout->addWidget(btn_clear_log_);
  row->addWidget(left);

  row->addWidget(new ui_material3::M3Divider(Qt::Vertical, row_host));

  // Right: description, editor, progress and the live log over the input bar.
  auto* right = new ui_material3::M3Card(row_host, false);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(8, 8, 8, 8);
  right_layout->setSpacing(8);
  row->addWidget(right, 1);

  splitter_ = new QSplitter(Qt::Vertical, right);
  right_layout->addWidget(splitter_, 1);

  auto* upper = new QWidget(splitter_);
  auto* upper_layout = new QVBoxLayout(upper);
  upper_layout->setContentsMargins(0, 0, 0, 0);
  upper_layout->setSpacing(8);

  auto* running_row = new QHBoxLayout();
  running_row->addStretch(1);
  lbl_running_ = new QLabel(upper);
  lbl_running_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbl_running_->setProperty("m3Role", QStringLiteral("muted"));
  running_row->addWidget(lbl_running_);
  upper_layout->addLayout(running_row);

  desc_card_ = new ui_material3::M3Card(upper, true);
  desc_card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  auto* desc_layout = new QHBoxLayout(desc_card_);
  desc_layout->setContentsMargins(10, 10, 10, 10);
  desc_layout->setSpacing(10);
  btn_run_ = new ui_material3::M3Button(QStringLiteral("Spustit"), QStringLiteral("filled"), desc_card_);
  btn_run_->setMinimumWidth(110);
  desc_label_ = new ui_material3::M3Label(QStringLiteral("Vyber položku vlevo…"), desc_card_);
  desc_label_->setWordWrap(true);
  desc_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btn_open_external_ =
      new ui_material3::M3Button(QStringLiteral("Otevřít v Notepad++"), QStringLiteral("outlined"), desc_card_);
  desc_layout->addWidget(btn_run_, 0, Qt::AlignTop);
  desc_layout->addWidget(desc_label_, 1);
  desc_layout->addWidget(btn_open_external_, 0, Qt::AlignTop);
  upper_layout->addWidget(desc_card_);


  // The update panel and then the editor pane go here, after the
  // description, when first needed.
  upper_layout_ = upper_layout;

  progress_line1_ = progress_label(upper);
  progress_line2_ = progress_label(upper);
  upper_layout->addWidget(progress_line1_);
  upper_layout->addWidget(progress_line2_);

  filler_ = new QWidget(upper);
  filler_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  upper_layout->addWidget(filler_, 1);

  auto* log_card = new ui_material3::M3Card(splitter_, false);
  log_card_ = log_card;
  auto* log_layout = new QVBoxLayout(log_card);
  log_layout->setContentsMargins(8, 8, 8, 8);
  log_layout->setSpacing(6);
  auto* log_title = new QLabel(QStringLiteral("Live log"), log_card);
  log_title->setObjectName(QStringLiteral("m3HeaderSubtitle"));
  log_layout->addWidget(log_title);
  terminal_ = new ui_material3::M3LogConsole(log_card, ui_material3::mono_font_family(), 5000);
  terminal_->setFont(mono_font());
  log_layout->addWidget(terminal_, 1);

  splitter_->addWidget(upper);
  splitter_->addWidget(log_card);
  splitter_->setChildrenCollapsible(false);
  splitter_->setStretchFactor(0, 2);
  splitter_->setStretchFactor(1, 5);
  splitter_->setSizes({260, 640});

  auto* input_bar = new QHBoxLayout();
  input_line_ = new QLineEdit(right);
  input_line_->setPlaceholderText(QStringLiteral("Sem piš vstup pro běžící skript (Enter = odeslat)…"));
  btn_send_ = new ui_material3::M3Button(QStringLiteral("Odeslat"), QStringLiteral("filled"), right);
  input_bar->addWidget(input_line_, 1);
  input_bar->addWidget(btn_send_);
  right_layout->addLayout(input_bar);

  register_log_panel(log_card, log_visible(config_), [this](bool visible) { on_log_panel_toggled(visible); });

  btn_update_ = new ui_material3::M3Button(QStringLiteral("Verze / Update"), QStringLiteral("text"), this);
  btn_services_ = new ui_material3::M3Button(QStringLiteral("Služby"), QStringLiteral("text"), this);
  status_bar()->add_right_widget(btn_update_);
  status_bar()->add_right_widget(btn_services_);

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
      MessageBox::critical(this, QStringLiteral("Chyba"),
                           QStringLiteral("Soubor neexistuje:\n") + qtext(target.error));
    }
  });
  connect(btn_send_, &QPushButton::clicked, this, &LauncherQt::send_input);
  connect(input_line_, &QLineEdit::returnPressed, this, &LauncherQt::send_input);
  connect(btn_services_, &QPushButton::clicked, this, [this] { services_.open(); });
  connect(btn_update_, &QPushButton::clicked, this, [this] { update_->open_version_dialog(); });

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

void LauncherQt::build_left_buttons() { item_list_->build(groups_); }

void LauncherQt::setup_logging() {
  log::setup_launcher_logging(app_object(config_), [this](const std::string& line) {
    terminal_->append_line(QString::fromStdString(line));
  });
}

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

void LauncherQt::select_item(const Json& item) {
  selected_item_ = item;
  desc_label_->setText(qtext(item_description(item)));
  const ItemTarget target = resolve_item_path(item);
  if (is_script_item(item)) {
    btn_run_->setText(QStringLiteral("Spustit"));
    btn_run_->setEnabled(true);
    btn_open_external_->setVisible(true);
    show_editor(false);
    lbl_running_->setText(QStringLiteral("Vybráno: ") + qtext(item_name(item)));
  } else {
    btn_run_->setText(QStringLiteral("Otevřít"));
    btn_run_->setEnabled(true);
    btn_open_external_->setVisible(true);
    if (target.resolved()) {
      lbl_running_->setText(QStringLiteral("Soubor: ") + qtext(path_to_utf8(target.path->filename())));
      editor_pane().load_file(*target.path);
    } else {
      // A reference the registry cannot answer (sms_socket_template missing,
      // for one) is reported like a missing file instead of ending the launcher.
      lbl_running_->setText(QStringLiteral("Soubor: ") + qtext(item_name(item)));
      show_editor(false);
      MessageBox::critical(this, QStringLiteral("Chyba"), QStringLiteral("Soubor neexistuje:\n") + qtext(target.error));
    }
  }
  set_input_enabled(false);
}

void LauncherQt::run_current() {
  if (!selected_item_) {
    MessageBox::information(this, QStringLiteral("Info"), QStringLiteral("Nejdřív vyber položku vlevo."));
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
    MessageBox::critical(this, QStringLiteral("Chyba"), QStringLiteral("Soubor neexistuje:\n") + qtext(target.error));
  }
}

void LauncherQt::run_script(const Json& item) {
  if (runner_->child_running() || !runner_->finalised()) {
    MessageBox::warning(this, QStringLiteral("Běží"), QStringLiteral("Už běží jeden proces. Nejdřív ho zastav."));
    return;
  }
  const ItemTarget target = resolve_item_path(item);
  if (!target.resolved()) {
    MessageBox::critical(this, QStringLiteral("Chyba"), QStringLiteral("Skript neexistuje:\n") + qtext(target.error));
    return;
  }
  switch (runner_->run_script(qtext(item_name(item)), *target.path)) {
    case TaskRunner::StartResult::already_running:
      MessageBox::warning(this, QStringLiteral("Běží"), QStringLiteral("Už běží jeden proces. Nejdřív ho zastav."));
      break;
    case TaskRunner::StartResult::not_found:
      MessageBox::critical(this, QStringLiteral("Chyba"),
                           QStringLiteral("Skript neexistuje:\n") + qtext(path_to_utf8(*target.path)));
      break;
    case TaskRunner::StartResult::no_command:
      MessageBox::critical(this, QStringLiteral("Chyba"), runner_->start_error());
      break;
    case TaskRunner::StartResult::started:
    case TaskRunner::StartResult::failed_to_start:
      break;
  }
}

void LauncherQt::send_input() {
  if (runner_->send_input(input_line_->text())) {
    input_line_->clear();
    set_input_enabled(false);
  }
}

void LauncherQt::stop_running() { runner_->stop_running(); }

void LauncherQt::set_running_state(bool running) {
  item_list_->set_buttons_enabled(!running);
  btn_stop_->setEnabled(running);
  set_input_enabled(false);
}

void LauncherQt::set_input_enabled(bool enabled) {
  input_line_->setEnabled(enabled);
  btn_send_->setEnabled(enabled);
  if (enabled) {
    input_line_->setFocus();
  }
}

void LauncherQt::show_editor(bool visible) {
  if (editor_pane_ == nullptr && !visible) {
    on_editor_visibility_changed(false);
    return;
  }
  editor_pane().show_editor(visible);
}

EditorPane& LauncherQt::editor_pane() {
  if (editor_pane_ == nullptr) {
    editor_pane_ = new EditorPane(opener_, upper_layout_->parentWidget());
    const int after = upper_layout_->indexOf(update_panel_ != nullptr ? static_cast<QWidget*>(update_panel_) : desc_card_);
    upper_layout_->insertWidget(after + 1, editor_pane_, 1);
    connect(editor_pane_, &EditorPane::editor_visibility_changed, this, &LauncherQt::on_editor_visibility_changed);
    editor_pane_->show_editor(false);
  }
  return *editor_pane_;
}

UpdatePanel* LauncherQt::ensure_update_panel() {
  if (update_panel_ == nullptr) {
    update_panel_ = new UpdatePanel(upper_layout_->parentWidget());
    upper_layout_->insertWidget(upper_layout_->indexOf(desc_card_) + 1, update_panel_);
    connect(update_panel_, &UpdatePanel::details_requested, this, [this] { update_->open_version_dialog(); });
  }
  return update_panel_;
}

void LauncherQt::on_editor_visibility_changed(bool visible) {
  filler_->setVisible(!visible);
  if (visible) {
    desc_card_->setMaximumHeight(QWIDGETSIZE_MAX);
    desc_card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  } else {
    desc_card_->setMaximumHeight(260);
    desc_card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  }
}

void LauncherQt::on_log_panel_toggled(bool visible) {
  if (!config_.contains("ui") || !config_["ui"].is_object()) {
    config_["ui"] = Json::object();
  }
  config_["ui"]["log_visible"] = visible;
  const QList<int> sizes = splitter_->sizes();
  const int upper = sizes.value(0);
  const int lower = sizes.value(1);
  const int total = std::max(1, upper + lower);
  if (visible) {
    if (lower < 120) {
      const int top = std::max(180, static_cast<int>(total * 0.3));
      splitter_->setSizes({top, std::max(220, total - top)});
    }
  } else {
    splitter_->setSizes({total, 0});
  }
}

void LauncherQt::showEvent(QShowEvent* event) {
  ui_material3::BaseWindow::showEvent(event);
  if (first_shown_) {
    return;
  }
  first_shown_ = true;
  // Late enough that the window has painted before anything else happens.
  QTimer::singleShot(150, this, [this] { update_->start_startup_check(); });
}

}  // namespace launcher
