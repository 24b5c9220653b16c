#pragma once

// What the launcher window remembers between starts for one user: its place
// on the screen, the split between the upper pane and the log, whether the
// log is shown and whether its lines wrap. Kept in the user's runtime state folder, so two users of
// one installation each get their own window back.

#include "runtime/json_file.h"

#include <filesystem>
#include <map>
#include <string>

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QSplitter;

namespace launcher {

namespace fs = std::filesystem;

struct WindowState {
  // Written by Qt itself (QWidget::saveGeometry, QSplitter::saveState): the
  // window's place, size and maximised state, and the split. Restoring
  // brings a window saved on a screen that is gone back onto one.
  QByteArray window_geometry;
  QByteArray splitter_state;
  // Files written before Qt kept the layout: the normal (not maximised)
  // geometry of the client area and the pane sizes. Read, never written.
  QRect geometry;
  bool maximized = false;
  QList<int> splitter_sizes;
  bool log_visible = true;
  bool wrap_lines = false;   // absent from files written before it was kept
  std::string theme_choice;  // empty: none made; written only when made
};

fs::path window_state_path();

// The outcome of an item's last run ("success", "failure", "stopped") and the
// tooltip line that tells when, kept across restarts of the launcher.
struct RunMark {
  std::string state;
  std::string tooltip_line;
  bool operator==(const RunMark&) const = default;
};
using RunMarks = std::map<std::string, RunMark>;

// An item is known by its name and its reference: the same entry after a
// restart, whatever else of the configuration changed.
std::string run_mark_key(const runtime::Json& item);
// Beside the window state, in the user's runtime state folder.
fs::path run_marks_path();
// Empty when there is no file; a damaged file or entry is skipped (a lost
// mark costs nothing, a launcher that will not start over one would).
RunMarks load_run_marks(const fs::path& path);
// Throws runtime::SafeWriteError when the file cannot be written.
void save_run_marks(const fs::path& path, const RunMarks& marks);

// The technician's theme choice ("light", "dark", "system") from the window
// state file, read on its own: it is needed before the window exists, and a
// damaged layout must not cost it. Empty when there is none.
std::string load_theme_choice(const fs::path& path);

// Absent when there is no file or when anything in it is unusable: a window
// half restored from a damaged file would be worse than the default layout.
std::optional<WindowState> load_window_state(const fs::path& path);
// Throws runtime::SafeWriteError when the file cannot be written.
void save_window_state(const fs::path& path, const WindowState& state);

// For files of the older form only: the rectangle moved (and shrunk when it does not fit) into the screen area
// it overlaps most, or the nearest one when it overlaps none, so a window
// saved on a monitor that is gone comes back where it can be grabbed. An
// empty list leaves the rectangle as it is. The size never goes below the
// minimum; a window larger than the area sits at its top left corner.
QRect keep_on_screen(const QRect& wanted, const QList<QRect>& available_areas, const QSize& minimum = {});
// The available areas of the screens the application sees now.
QList<QRect> available_screen_areas();

}  // namespace launcher
