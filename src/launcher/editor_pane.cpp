#include "launcher/editor_pane.h"
#include "gui/object_name.h"

#include "gui/message_box.h"
#include "launcher/external_open.h"
#include "launcher/text_file.h"
#include "runtime/json_file.h"
#include "runtime/launcher_logger.h"
#include "runtime/text.h"
#include "ui_material3/apply.h"

#include <QCryptographicHash>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace launcher {

namespace log = runtime::launcher_log;
using runtime::path_to_utf8;

namespace {

QString native(const fs::path& path) {
  return QString::fromStdString(path_to_utf8(path));
}

std::string digest_of(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Size and digest come from the bytes the caller already read, so they describe exactly that
// content and not a second read that might see a newer version.
EditorPane::DiskState state_of_bytes(const fs::path& path, const std::string& bytes, fs::file_time_type time) {
  (void)path;
  return {true, bytes.size(), time, digest_of(bytes)};
}

}  // namespace

EditorPane::EditorPane(ExternalOpener& opener, QWidget* parent) : QWidget(parent), opener_(opener) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(ui_material3::spacing().sm);

  editor_ = gui::named(new QPlainTextEdit(this), "fileEditor");
  editor_->setPlaceholderText(QStringLiteral("Editor souboru…"));
  editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(editor_, 1);

  button_row_ = new QWidget(this);
  auto* row = new QHBoxLayout(button_row_);
  row->setContentsMargins(0, 0, 0, 0);
  save_ = gui::named(new ui_material3::M3Button(QStringLiteral("Uložit soubor"), QStringLiteral("filled"), button_row_),
                     "saveFile");
  save_->setToolTip(QStringLiteral("Uložit soubor (Ctrl+S)"));
  reload_ =
      gui::named(new ui_material3::M3Button(QStringLiteral("Znovu načíst"), QStringLiteral("outlined"), button_row_),
                 "reloadFile");
  row->addWidget(save_);
  row->addWidget(reload_);
  row->addStretch(1);
  layout->addWidget(button_row_, 0);

  connect(editor_->document(), &QTextDocument::modificationChanged, this, &EditorPane::unsaved_changed);
  connect(save_, &QPushButton::clicked, this, &EditorPane::save);
  connect(reload_, &QPushButton::clicked, this, &EditorPane::reload);

  // A file the technician also has open elsewhere (Notepad++, the services
  // dialog, a task) may change under the editor; the focus check catches
  // what the watcher cannot see, such as a network folder.
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    // A replacing rename removes the watch with the old file; the check
    // waits for the event loop so that the writer has finished.
    QTimer::singleShot(0, this, &EditorPane::check_disk);
  });
  editor_->installEventFilter(this);
}

// Reads and hashes the whole file, so a change that keeps size and time is still found. The time
// is compared too, so a rewrite with identical bytes also counts as a change. A missing or
// unreadable file gives the default state with exists false.
EditorPane::DiskState EditorPane::disk_state_of(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) {
    return {};
  }
  try {
    return state_of_bytes(path, runtime::read_file_bytes(path), time);
  } catch (const std::exception&) {
    return {};
  }
}

bool EditorPane::has_unsaved_edits() const {
  // Text typed before any file was loaded does not count, as there is no file to save it to.
  return current_file_ && editor_->document()->isModified();
}

bool EditorPane::confirm_discard() {
  if (!has_unsaved_edits()) {
    return true;
  }
  const bool discard = gui::MessageBox::ask(window(), gui::BoxKind::question, QStringLiteral("Neuložené změny"),
                                            QStringLiteral("Soubor\n") + native(*current_file_) +
                                                QStringLiteral("\nmá v editoru neuložené změny.\n\nZahodit je?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  if (discard) {
    // Clearing the flag keeps the same question from being asked twice: reload asks, then
    // load_file calls this again and passes straight through.
    editor_->document()->setModified(false);
  }
  return discard;
}

bool EditorPane::same_file(const fs::path& path) const {
  if (!current_file_) {
    return false;
  }
  std::error_code ec;
  // equivalent sees through links and different spellings but needs the files to exist. For a
  // deleted file it fails, and the absolute paths are compared as text instead.
  return fs::equivalent(*current_file_, path, ec) || fs::absolute(*current_file_, ec) == fs::absolute(path, ec);
}

void EditorPane::file_written_elsewhere(const fs::path& path) {
  if (same_file(path)) {
    check_disk();
  }
}

void EditorPane::check_disk() {
  if (!current_file_) {
    return;
  }
  const fs::path path = *current_file_;
  // Renewed on every check, because a replaced file loses its watch. It comes before the read, so
  // a write that follows the read can still raise a signal.
  watch(path);
  const DiskState now = disk_state_of(path);
  // The signal caused by the pane's own save usually ends here, since save has already stored the
  // new state.
  if (now == loaded_state_) {
    return;
  }
  // A vanished file keeps its text in the editor even when nothing was edited. loaded_state_ stays
  // old on this path, so the next save sees the difference and asks.
  if (has_unsaved_edits() || !now.exists) {
    // Warns once per change; the flag falls again with the next load or save, so repeated focus
    // changes do not fill the log.
    if (!changed_on_disk_) {
      log::log_warn("⚠️ Soubor se změnil na disku, v editoru zůstává tvůj text: " + path_to_utf8(path));
    }
    changed_on_disk_ = true;
    return;
  }
  std::string bytes;
  try {
    bytes = runtime::read_file_bytes(path);
  } catch (const std::exception&) {
    // loaded_state_ is untouched, so the next check tries again.
    return;
  }
  std::error_code ec;
  load_text(path, bytes, state_of_bytes(path, bytes, fs::last_write_time(path, ec)));
  log::log_sys("🔄 Soubor se změnil na disku, načten znovu: " + path_to_utf8(path));
}

void EditorPane::watch(const fs::path& path) {
  const QString name = native(path);
  if (!watcher_->files().contains(name)) {
    std::error_code ec;
    // A watch can only be added to an existing path. One that is missing now gets its watch from a
    // later check.
    if (fs::exists(path, ec)) {
      watcher_->addPath(name);
    }
  }
}

bool EditorPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::FocusIn) {
    check_disk();
  }
  return QWidget::eventFilter(watched, event);
}

void EditorPane::set_monospace(bool monospace) {
  const QString wanted = monospace ? QStringLiteral("mono") : QString();
  // An unset property reads as an empty string, so plain text in a fresh editor needs no
  // restyling.
  if (editor_->property("m3Role").toString() == wanted) {
    return;
  }
  editor_->setProperty("m3Role", wanted);
  // A changed property does not restyle a widget by itself; unpolish and polish make the style
  // look at it again.
  editor_->style()->unpolish(editor_);
  editor_->style()->polish(editor_);
}

void EditorPane::load_text(const fs::path& path, const std::string& bytes, const DiskState& state) {
  const DecodedText decoded = decode_text_file(bytes);
  editor_->setPlainText(QString::fromStdString(decoded.text));
  editor_->document()->setModified(false);
  loaded_state_ = state;
  changed_on_disk_ = false;
  // Must run while current_file_ still names the old file. Going from a.txt to b.json drops the
  // watch on a.txt, while a reload of a.txt keeps it.
  if (current_file_ && !same_file(path)) {
    watcher_->removePath(native(*current_file_));
  }
  current_file_ = path;
  watch(path);
}

// Hiding leaves the text and current_file_ alone, so unsaved edits survive and are still reported.
void EditorPane::show_editor(bool visible) {
  shown_ = visible;
  setVisible(visible);
  editor_->setVisible(visible);
  button_row_->setVisible(visible);
  save_->setEnabled(visible);
  reload_->setEnabled(visible);
  emit editor_visibility_changed(visible);
}

void EditorPane::load_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    show_editor(false);
    gui::MessageBox::critical(window(), QStringLiteral("Chyba"), QStringLiteral("Soubor neexistuje:\n") + native(path));
    return;
  }
  if (!is_editable_file(path)) {
    show_editor(false);
    opener_.open(path);
    return;
  }
  if (!confirm_discard()) {
    return;
  }
  const auto unreadable = [this, &path](const QString& reason) {
    // A locked or unreadable file: the editor keeps what it shows.
    gui::MessageBox::critical(window(), QStringLiteral("Chyba"),
                              QStringLiteral("Soubor nelze načíst:\n") + native(path) + QStringLiteral("\n") + reason);
  };
  // A folder reads as an empty file on some systems; saving that emptiness
  // back would then fail or, worse, look like success.
  if (fs::is_directory(path, ec)) {
    unreadable(QStringLiteral("Na této cestě je složka, ne soubor."));
    return;
  }
  std::string bytes;
  fs::file_time_type time{};
  try {
    time = fs::last_write_time(path);
    bytes = runtime::read_file_bytes(path);
  } catch (const std::exception& error) {
    unreadable(QString::fromStdString(error.what()));
    return;
  }
  load_text(path, bytes, state_of_bytes(path, bytes, time));
  set_monospace(is_json_file(path));
  show_editor(true);
  log::log_sys("📄 Otevřen soubor v editoru: " + path_to_utf8(path));
  if (is_json_file(path)) {
    try {
      (void)runtime::parse_json_text(editor_->toPlainText().toStdString());
      log::log_step("✅ JSON je validní.");
    } catch (const std::exception& error) {
      log::log_warn(std::string("⚠️ JSON není validní: ") + error.what());
    }
  }
}

void EditorPane::reload() {
  if (current_file_ && confirm_discard()) {
    load_file(*current_file_);
  }
}

void EditorPane::save() {
  if (!current_file_) {
    return;
  }
  const fs::path path = *current_file_;
  // A file deleted since loading differs as well, through exists, and leads to the same question.
  if (disk_state_of(path) != loaded_state_) {
    const bool overwrite =
        gui::MessageBox::ask(window(), gui::BoxKind::question, QStringLiteral("Soubor se změnil"),
                             QStringLiteral("Soubor\n") + native(path) +
                                 QStringLiteral("\nse od načtení do editoru změnil na disku (uložil ho jiný program "
                                                "nebo okno).\n\nPřepsat ho textem z editoru?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    if (!overwrite) {
      log::log_warn("⚠️ Neuloženo, soubor na disku je novější: " + path_to_utf8(path));
      return;
    }
  }
  const SaveOutcome outcome = save_text_file(path, editor_->toPlainText().toStdString());
  switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
      editor_->document()->setModified(false);
      // Taken from the disk rather than from the editor's text, so it describes what the file
      // really holds after the write.
      loaded_state_ = disk_state_of(path);
      changed_on_disk_ = false;
      watch(path);
      log::log_step("✅ Uloženo: " + path_to_utf8(path));
      break;
    // Here and in the failed case the modified flag and loaded_state_ stay, so the edits still
    // count as unsaved.
    case SaveOutcome::Kind::invalid_json:
      gui::MessageBox::critical(
          window(), QStringLiteral("Chyba"),
          QStringLiteral("Neuloženo – JSON není validní:\n") + QString::fromStdString(outcome.error));
      break;
    case SaveOutcome::Kind::failed:
      gui::MessageBox::critical(window(), QStringLiteral("Chyba"),
                                QStringLiteral("Uložení selhalo:\n") + QString::fromStdString(outcome.error));
      break;
  }
}

}  // namespace launcher
