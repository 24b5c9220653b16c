#pragma once

// The right-hand editor for text and JSON items: a plain-text editor with
// "Uložit soubor" and "Znovu načíst" under it. Other file types are handed to
// the external opener.

#include "ui_material3/widgets.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace launcher {

namespace fs = std::filesystem;

class ExternalOpener;

class EditorPane : public QWidget {
  Q_OBJECT

 public:
  EditorPane(ExternalOpener& opener, QWidget* parent = nullptr);

  QPlainTextEdit* editor() const { return editor_; }
  ui_material3::M3Button* save_button() const { return save_; }
  ui_material3::M3Button* reload_button() const { return reload_; }

  // Shows or hides the editor with its buttons; the buttons work exactly
  // while it is shown.
  void show_editor(bool visible);
  bool editor_shown() const { return shown_; }

  void load_file(const fs::path& path);
  void reload();
  void save();

  // The file loaded last; kept when the editor is hidden.
  const std::optional<fs::path>& current_file() const { return current_file_; }

 signals:
  void editor_visibility_changed(bool visible);

 private:
  ExternalOpener& opener_;
  QPlainTextEdit* editor_;
  QWidget* button_row_;
  ui_material3::M3Button* save_;
  ui_material3::M3Button* reload_;
  std::optional<fs::path> current_file_;
  bool shown_ = true;
};

}  // namespace launcher
