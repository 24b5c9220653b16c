/*
 * Passes the wizard's messages on to the log console, the status bar, the log file and message
 * boxes. WizardFeedback keeps no message state: it forwards to the widgets handed to its
 * constructor, which it does not own and which must stay alive for as long as it is used.
 */
#include "wizard/wizard_feedback.h"

#include "runtime/log_utils.h"
#include "ui_material3/log_console.h"
#include "ui_material3/widgets.h"

namespace wizard {

QString log_tag(LogLevel level) {
  switch (level) {
    case LogLevel::step:
      return QStringLiteral("STEP");
    case LogLevel::sys:
      return QStringLiteral("SYS");
    case LogLevel::ok:
      return QStringLiteral("OK");
    case LogLevel::warn:
      return QStringLiteral("WARN");
    case LogLevel::err:
      return QStringLiteral("ERR");
  }
  // Reached when level holds a value outside the enumerators; such a line is tagged as a step.
  return QStringLiteral("STEP");
}

WizardFeedback::WizardFeedback(QWidget* box_parent, ui_material3::M3LogConsole* log, ui_material3::M3StatusBar* status)
    : box_parent_(box_parent), log_(log), status_(status) {}

void WizardFeedback::log(LogLevel level, const QString& message) const {
  const QString text = message.trimmed();
  if (text.isEmpty()) return;
  log_->append_log_event(log_tag(level), text);
}

void WizardFeedback::set_status(const QString& text, bool busy) const {
  status_->set_status(text);
  status_->set_busy(busy);
}

void WizardFeedback::set_status_text(const QString& text) const {
  status_->set_status(text);
}

// The box comes last, so the log lines and the idle status are already in place while it is open.
// A box kind other than warning, even information or question, is shown as critical.
void WizardFeedback::report_failure(const FailureReport& report) const {
  if (!report.file_line.empty()) runtime::log_err(report.file_line);
  log(LogLevel::err, report.window_line);
  for (const QString& detail : report.window_details) log(LogLevel::err, detail);
  if (!report.status.isEmpty()) set_status(report.status, false);
  if (report.box == gui::BoxKind::warning) {
    gui::MessageBox::warning(box_parent_, report.box_title, report.box_text);
  } else {
    gui::MessageBox::critical(box_parent_, report.box_title, report.box_text);
  }
}

}  // namespace wizard
