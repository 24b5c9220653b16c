#include "launcher/external_open.h"

#include "gui/message_box.h"
#include "platform/platform.h"
#include "runtime/child_process.h"
#include "runtime/launcher_logger.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <QDesktopServices>
#include <QUrl>

#include <stdexcept>

namespace launcher {

namespace log = runtime::launcher_log;
using runtime::path_to_utf8;

namespace {

bool system_open(const fs::path& path, QString* error) {
  const QString native = QString::fromStdString(path_to_utf8(path));
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(native))) {
    return true;
  }
  *error = QStringLiteral("Systém nemá program pro tento soubor: ") + native;
  return false;
}

// The editor started with the file as its only argument, hidden where the
// system can hide a start: a running Notepad++ takes the file over and the
// second instance ends at once.
bool start_editor_with_file(const std::string& editor, const fs::path& path, const fs::path& cwd) {
  platform::ProcessLaunch process_launch;
  process_launch.program = editor;
  process_launch.args = {path_to_utf8(path)};
  process_launch.working_directory = path_to_utf8(cwd);
  process_launch.hide_window = true;
  try {
    platform::start_process(process_launch)->detach();
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace

ExternalOpener::ExternalOpener(QWidget* box_parent) : box_parent_(box_parent), default_open_(system_open) {}

std::string ExternalOpener::find_editor() const {
  for (const std::string& candidate : candidates_) {
    std::error_code ec;
    if (!runtime::trim(candidate).empty() && fs::exists(runtime::path_from_utf8(candidate), ec)) {
      return candidate;
    }
  }
  return {};
}

void ExternalOpener::open(const fs::path& path) {
  const std::string editor = find_editor();
  if (!editor.empty()) {
#ifdef Q_OS_WIN
    // A first start through the shell makes sure a visible window exists for
    // the hidden second start to hand the file to.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(editor)));
#endif
    const fs::path cwd = runtime::get_runtime_root();
    log::log_spawn("start_process", false, runtime::hidden_start_settings().creation_flags, path_to_utf8(cwd),
                   {editor, path_to_utf8(path)});
    if (start_editor_with_file(editor, path, cwd)) {
      log::log_sys("📝 Otevírám v Notepad++: " + path_to_utf8(path));
      return;
    }
    log::log_warn("⚠️ Editor se nepodařilo spustit: " + editor);
  }
  QString error;
  if (default_open_ && default_open_(path, &error)) {
    log::log_sys("📝 Otevírám default programem: " + path_to_utf8(path));
    return;
  }
  gui::MessageBox::critical(box_parent_, QStringLiteral("Chyba"), QStringLiteral("Nejde otevřít soubor:\n") + error);
}

}  // namespace launcher
