#pragma once

// The update panel: a card under the item description that shows what the
// self-update is doing (check outcomes, download progress, the restart, the
// report of the last installation). Hidden until first used.

#include "ui_material3/widgets.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QString>

#include <optional>

namespace launcher {

struct UpdatePanelState {
  QString title;
  QString status;
  QString version;
  QString notes;
  std::optional<int> percent;
  bool progress_visible = false;
  bool busy = false;
  bool dismissible = true;

  // A message the technician may hide; no progress bar.
  static UpdatePanelState message(QString title, QString status, QString version = {}, QString notes = {});
  // Work under way: a busy progress bar, not to be hidden.
  static UpdatePanelState working(QString title, QString status, QString version, QString notes = {});
};

// What the panel shows of release notes: 8 lines, 900 characters.
inline constexpr int PANEL_NOTES_MAX_LINES = 8;
inline constexpr int PANEL_NOTES_MAX_CHARS = 900;

class UpdatePanel : public ui_material3::M3Card {
  Q_OBJECT

 public:
  explicit UpdatePanel(QWidget* parent = nullptr);

  // Shows the panel in the state; the caller lets the change paint.
  void show_state(const UpdatePanelState& state);
  // "Skrýt": ignored while the state may not be dismissed.
  void hide_panel();

  // The two headings share the kit's name the style sheet gives them: the
  // tests cannot tell them apart by name.
  QLabel* title_label() const { return title_; }
  QLabel* notes_title() const { return notes_title_; }

 signals:
  void details_requested();

 private:
  QLabel* title_;
  ui_material3::M3Button* details_;
  ui_material3::M3Button* hide_;
  QLabel* version_;
  QLabel* status_;
  QLabel* notes_title_;
  QPlainTextEdit* notes_;
  QProgressBar* progress_;
  bool dismissible_ = true;
};

}  // namespace launcher
