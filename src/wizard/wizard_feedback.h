#pragma once

// WizardFeedback: how the wizard's parts speak to the technician. The log
// card at the bottom of the page, the status line under it and the boxes
// over the window; a failure is told through all of them by one call, so
// that no part tells it in some places and forgets the others.

#include "gui/message_box.h"

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace ui_material3 {
class M3LogConsole;
class M3StatusBar;
}  // namespace ui_material3

namespace wizard {

enum class LogLevel { step, sys, ok, warn, err };

// The tag a line of that level carries in the wizard's log.
QString log_tag(LogLevel level);

// A failure told in every place it is told: the log file (when a line is
// given), the window's log (its line, then any detail lines), the status line
// (when given, and no longer busy) and a box.
struct FailureReport {
  std::string file_line;
  QString window_line;
  QString status;
  gui::BoxKind box = gui::BoxKind::critical;
  QString box_title;
  QString box_text;
  std::vector<QString> window_details = {};
};

class WizardFeedback {
 public:
  WizardFeedback(QWidget* box_parent, ui_material3::M3LogConsole* log, ui_material3::M3StatusBar* status);

  // A blank message (after trimming) writes nothing.
  void log(LogLevel level, const QString& message) const;
  void set_status(const QString& text, bool busy) const;
  // The text only; a busy bar stays as it is.
  void set_status_text(const QString& text) const;
  void report_failure(const FailureReport& report) const;

  // The window the boxes and questions belong to.
  QWidget* box_parent() const { return box_parent_; }
  ui_material3::M3StatusBar* status_bar() const { return status_; }
  ui_material3::M3LogConsole* log_console() const { return log_; }

 private:
  QWidget* box_parent_;
  ui_material3::M3LogConsole* log_;
  ui_material3::M3StatusBar* status_;
};

}  // namespace wizard
