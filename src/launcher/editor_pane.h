#pragma once

// The right-hand editor for text and JSON items: a plain-text editor with
// "Uložit soubor" and "Znovu načíst" under it. Other file types are handed to
// the external opener.

#include "ui_material3/widgets.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class QFileSystemWatcher;

namespace launcher {

namespace fs = std::filesystem;

class ExternalOpener;

class EditorPane : public QWidget {
  Q_OBJECT

 public:
  EditorPane(ExternalOpener& opener, QWidget* parent = nullptr);

  // Shows or hides the editor with its buttons; the buttons work exactly
  // while it is shown.
  void show_editor(bool visible);
  bool editor_shown() const { return shown_; }

  void load_file(const fs::path& path);
  // "Znovu načíst": asks before throwing unsaved edits away.
  void reload();
  // "Uložit soubor": asks before writing over a file that changed on disk
  // since it was loaded or saved here.
  void save();

  // The file loaded last; kept when the editor is hidden.
  const std::optional<fs::path>& current_file() const { return current_file_; }

  // Edits not saved yet.
  bool has_unsaved_edits() const;
  // True when there is nothing unsaved, or the technician agreed to drop it;
  // called before the editor's text is replaced or the window closes.
  bool confirm_discard();
  // Another part of the program wrote this file: an open editor of it
  // takes the new content when it has nothing unsaved.
  void file_written_elsewhere(const fs::path& path);
  // Compares the file with what was loaded: reloads when it changed and
  // nothing is unsaved; with unsaved edits only notes the change, which the
  // next save asks about.
  void check_disk();

  // What a file was when it was read or written here.
  struct DiskState {
    bool exists = false;
    std::uintmax_t size = 0;
    fs::file_time_type time{};
    std::string digest;
    bool operator==(const DiskState&) const = default;
  };
  static DiskState disk_state_of(const fs::path& path);

 signals:
  void editor_visibility_changed(bool visible);
  // The text differs from the file, or no longer does.
  void unsaved_changed(bool unsaved);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load_text(const fs::path& path, const std::string& bytes, const DiskState& state);
  void watch(const fs::path& path);
  // JSON is edited in the monospace family, text in the body family.
  void set_monospace(bool monospace);
  bool same_file(const fs::path& path) const;

  ExternalOpener& opener_;
  QFileSystemWatcher* watcher_ = nullptr;
  DiskState loaded_state_;
  bool changed_on_disk_ = false;
  QPlainTextEdit* editor_;
  QWidget* button_row_;
  ui_material3::M3Button* save_;
  ui_material3::M3Button* reload_;
  std::optional<fs::path> current_file_;
  bool shown_ = true;
};

}  // namespace launcher
