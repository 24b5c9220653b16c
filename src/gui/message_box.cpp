/*
 * Sends each box and file dialog either to Qt or to a script, as one flag in a process-wide state
 * decides. In scripted mode a box is recorded and the hook runs, and questions and dialogs then
 * take the front of their queues. Otherwise a modal Qt box or dialog blocks the caller until the
 * user is done. An error at start-up looks at the same flag first, then tries the native box and
 * last a Qt box. The icon functions at the end stand apart from that state.
 */
#include "gui/message_box.h"

#include "platform/error_box.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/path_registry.h"
#include "runtime/text.h"
#include "ui_material3/base_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>

#include <deque>
#include <memory>
#include <utility>

namespace gui {

namespace {

// Both queues are first in, first out. Switching scripted mode on or off clears none of these
// fields.
struct ScriptState {
  bool scripted = false;
  std::vector<BoxRecord> records;
  std::deque<QMessageBox::StandardButton> answers;
  std::deque<QString> paths;
  std::vector<QString> captions;
  std::function<void(const BoxRecord&)> on_box;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
ScriptState& state() {
  static ScriptState s;
  return s;
}

// The box is stored before the hook runs, so a hook that takes the records finds it there. The
// hook runs inside this call and can still queue the answer that ask reads right after it.
void record(BoxKind kind, const QString& title, const QString& text) {
  state().records.push_back({kind, title, text});
  if (state().on_box) {
    // A copy: the hook may record boxes of its own.
    const BoxRecord box = state().records.back();
    state().on_box(box);
  }
}

QMessageBox::Icon icon_of(BoxKind kind) {
  switch (kind) {
    case BoxKind::information:
      return QMessageBox::Information;
    case BoxKind::warning:
      return QMessageBox::Warning;
    case BoxKind::critical:
      return QMessageBox::Critical;
    case BoxKind::question:
      return QMessageBox::Question;
  }
  // Reached only by a value outside the enumerators. Without a default case the compiler can warn
  // when a new kind is not handled.
  return QMessageBox::NoIcon;
}

// The program speaks Czech; Qt's own button texts are English without a
// translation installed.
void name_buttons(QMessageBox& box) {
  const std::pair<QMessageBox::StandardButton, const char*> names[] = {
      {QMessageBox::Yes, "Ano"}, {QMessageBox::No, "Ne"}, {QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "Zrušit"}};
  for (const auto& [which, name] : names) {
    // button() is null for a standard button the box does not have, so one table serves every
    // combination. The buttons must be in the box before this runs.
    if (QAbstractButton* button = box.button(which)) button->setText(QString::fromUtf8(name));
  }
}

QMessageBox::StandardButton show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
  QMessageBox box(icon_of(kind), title, text, buttons, parent);
  box.setDefaultButton(default_button);
  name_buttons(box);
  box.exec();
  const auto clicked = static_cast<QMessageBox::StandardButton>(box.standardButton(box.clickedButton()));
  // NoButton means the box ended without a standard button. The fallback is the refusing answer:
  // Ok | Cancel gives Cancel, Yes | No gives No.
  if (clicked != QMessageBox::NoButton) return clicked;
  return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
}

void tell(QWidget* parent, BoxKind kind, const QString& title, const QString& text) {
  if (state().scripted) {
    record(kind, title, text);
    return;
  }
  show_box(parent, kind, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// The caption is noted even when no path is left. With one path queued and two dialogs asked for,
// the first gets the path, the second an empty string, and both captions are kept.
QString take_path(const QString& caption) {
  state().captions.push_back(caption);
  if (state().paths.empty()) return {};
  QString path = state().paths.front();
  state().paths.pop_front();
  return path;
}

}  // namespace

void MessageBox::information(QWidget* parent, const QString& title, const QString& text) {
  tell(parent, BoxKind::information, title, text);
}

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text) {
  tell(parent, BoxKind::warning, title, text);
}

void MessageBox::critical(QWidget* parent, const QString& title, const QString& text) {
  tell(parent, BoxKind::critical, title, text);
}

QMessageBox::StandardButton MessageBox::ask(QWidget* parent, BoxKind kind, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button) {
  if (state().scripted) {
    record(kind, title, text);
    if (state().answers.empty()) return default_button;
    // The answer is returned as queued, without comparing it with the buttons offered.
    const QMessageBox::StandardButton answer = state().answers.front();
    state().answers.pop_front();
    return answer;
  }
  return show_box(parent, kind, title, text, buttons, default_button);
}

QString MessageBox::existing_directory(QWidget* parent, const QString& caption, const QString& start) {
  if (state().scripted) return take_path(caption);
  return QFileDialog::getExistingDirectory(parent, caption, start);
}

QString MessageBox::open_file_name(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter) {
  if (state().scripted) return take_path(caption);
  return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

void MessageBox::set_scripted(bool scripted) {
  state().scripted = scripted;
}
bool MessageBox::scripted() {
  return state().scripted;
}
void MessageBox::queue_answer(QMessageBox::StandardButton answer) {
  state().answers.push_back(answer);
}
void MessageBox::queue_chosen_path(const QString& path) {
  state().paths.push_back(path);
}
void MessageBox::set_on_box(std::function<void(const BoxRecord&)> on_box) {
  state().on_box = std::move(on_box);
}
std::vector<BoxRecord> MessageBox::take_records() {
  // The exchange leaves an empty vector behind, so each record is handed out once.
  return std::exchange(state().records, {});
}
std::vector<QString> MessageBox::take_dialog_captions() {
  return std::exchange(state().captions, {});
}

// The scripted flag, the records and the captions stay as they are.
void MessageBox::reset_script() {
  state().answers.clear();
  state().paths.clear();
  state().on_box = nullptr;
}

bool platform_plugin_shows_windows() {
  const std::optional<std::string> plugin = platform::get_env("QT_QPA_PLATFORM");
  // With the variable unset Qt picks the platform's default plugin, which is taken to show
  // windows.
  if (!plugin) return true;
  const QString name = QString::fromStdString(*plugin).trimmed().toLower();
  // A prefix test, because the value may carry options after the name: " Offscreen:x" is trimmed
  // and lowered to "offscreen:x" and still matches.
  return !(name.startsWith(QLatin1String("offscreen")) || name.startsWith(QLatin1String("minimal")));
}

bool show_error_box_without_window(const std::string& caption, const std::string& text) {
  const QString q_caption = QString::fromStdString(caption);
  const QString q_text = QString::fromStdString(text);
  if (MessageBox::scripted()) {
    MessageBox::critical(nullptr, q_caption, q_text);
    return true;
  }
  if (platform::show_native_error_box(caption, text)) return true;
  // Checked before a QApplication is made, since Qt aborts the process when its platform plugin
  // cannot start.
  if (!platform_plugin_shows_windows() || !platform::gui_display_reachable()) return false;
  QCoreApplication* existing = QCoreApplication::instance();
  if (existing != nullptr && qobject_cast<QApplication*>(existing) == nullptr) {
    return false;  // a console application cannot show a box
  }
  std::unique_ptr<QApplication> own_app;
  if (existing == nullptr) {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static rather than locals of this block.
    static int argc = 1;
    static char name[] = "tarvo-launcher";
    static char* argv[] = {name, nullptr};
    own_app = std::make_unique<QApplication>(argc, argv);
  }
  // own_app is still alive here and is destroyed on return, after the box is gone.
  show_box(nullptr, BoxKind::critical, q_caption, q_text, QMessageBox::Ok, QMessageBox::Ok);
  return true;
}

std::optional<QString> application_icon_path() {
  try {
    const QString path = QString::fromStdString(runtime::path_to_utf8(runtime::icon_file_path("icon_file", {}, false)));
    if (QFileInfo(path).isFile()) return path;
  } catch (const std::exception&) {
    // A broken registry costs the window its icon, nothing more.
  }
  return std::nullopt;
}

bool apply_application_icon() {
  const std::optional<QString> path = application_icon_path();
  if (!path) return false;
  const QIcon icon = ui_material3::icon_from_file(*path);
  // A file that yields no icon leaves the application's current one in place.
  if (icon.isNull()) return false;
  QApplication::setWindowIcon(icon);
  return true;
}

}  // namespace gui
