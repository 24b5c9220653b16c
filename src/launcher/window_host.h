#pragma once

// What the update and the migration flows need of the window they run in, and
// nothing more: they show states and lock the controls, the window decides
// which widgets that means. Tests can stand a plain widget in for the window.

#include "runtime/json_file.h"
#include "runtime/services.h"

#include <QString>

class QWidget;

namespace launcher {

class UpdatePanel;

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The launcher configuration the window runs with.
  virtual const runtime::Json& configuration() const = 0;
  // What the flows reach the update server through.
  virtual const runtime::Services& outside_services() const = 0;
  // The parent of boxes and dialogs.
  virtual QWidget* dialog_parent() = 0;
  // The status bar's line and its busy indicator.
  virtual void show_status(const QString& text, bool busy) = 0;
  // A task runs, or the end of the last one is still being handled.
  virtual bool task_running() const = 0;
  // The update panel, made the first time it is asked for.
  virtual UpdatePanel& update_panel() = 0;
  // The controls locked as while a task runs, with nothing to stop; or given
  // back as when idle.
  virtual void set_update_busy(bool busy) = 0;
  // Hides and closes the window.
  virtual void close_window() = 0;
};

}  // namespace launcher
