#include "launcher/editor_pane.h"

#include "gui/message_box.h"
#include "launcher/external_open.h"
#include "launcher/text_file.h"
#include "runtime/json_file.h"
#include "runtime/launcher_logger.h"
#include "runtime/text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace launcher {

namespace log = runtime::launcher_log;
using runtime::path_to_utf8;

namespace {

QString native(const fs::path& path) { return QString::fromStdString(path_to_utf8(path)); }

}  // namespace

EditorPane::EditorPane(ExternalOpener& opener, QWidget* parent) : QWidget(parent), opener_(opener) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  editor_ = new QPlainTextEdit(this);
  editor_->setPlaceholderText(QStringLiteral("Editor souboru…"));
  editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(editor_, 1);

  button_row_ = new QWidget(this);
  auto* row = new QHBoxLayout(button_row_);
  row->setContentsMargins(0, 0, 0, 0);
  save_ = new ui_material3::M3Button(QStringLiteral("Uložit soubor"), QStringLiteral("filled"), button_row_);
  reload_ = new ui_material3::M3Button(QStringLiteral("Znovu načíst"), QStringLiteral("outlined"), button_row_);
  row->addWidget(save_);
  row->addWidget(reload_);
  row->addStretch(1);
  layout->addWidget(button_row_, 0);

  connect(save_, &QPushButton::clicked, this, &EditorPane::save);
  connect(reload_, &QPushButton::clicked, this, &EditorPane::reload);
}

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
  std::string bytes;
  try {
    bytes = runtime::read_file_bytes(path);
  } catch (const std::exception& error) {
    // A locked or unreadable file: the editor keeps what it shows.
    gui::MessageBox::critical(window(), QStringLiteral("Chyba"),
                         QStringLiteral("Soubor nelze načíst:\n") + native(path) + QStringLiteral("\n") +
                             QString::fromStdString(error.what()));
    return;
  }
  const DecodedText decoded = decode_text_file(bytes);
  editor_->setPlainText(QString::fromStdString(decoded.text));
  show_editor(true);
  current_file_ = path;
  log::log_sys("📄 Otevřen soubor v editoru: " + path_to_utf8(path));
  if (is_json_file(path)) {
    try {
      (void)runtime::parse_json_text(decoded.text);
      log::log_step("✅ JSON je validní.");
    } catch (const std::exception& error) {
      log::log_warn(std::string("⚠️ JSON není validní: ") + error.what());
    }
  }
}

void EditorPane::reload() {
  if (current_file_) {
    load_file(*current_file_);
  }
}

void EditorPane::save() {
  if (!current_file_) {
    return;
  }
  const fs::path path = *current_file_;
  const SaveOutcome outcome = save_text_file(path, editor_->toPlainText().toStdString());
  switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
      log::log_step("✅ Uloženo: " + path_to_utf8(path));
      break;
    case SaveOutcome::Kind::invalid_json:
      gui::MessageBox::critical(window(), QStringLiteral("Chyba"),
                           QStringLiteral("Neuloženo – JSON není validní:\n") + QString::fromStdString(outcome.error));
      break;
    case SaveOutcome::Kind::failed:
      gui::MessageBox::critical(window(), QStringLiteral("Chyba"),
                           QStringLiteral("Uložení selhalo:\n") + QString::fromStdString(outcome.error));
      break;
  }
}

}  // namespace launcher
