#pragma once

// "Verze / Update status": the installed version, where the program keeps its
// files, the update settings, the last check and installation and the
// diagnostic paths in one copyable text. In debug mode two buttons start the
// checks that only report.

#include "ui_material3/widgets.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QString>

namespace launcher {

class VersionDialog : public QDialog {
  Q_OBJECT

 public:
  VersionDialog(QWidget* parent, const QString& text, bool debug_mode);

 signals:
  void check_now_requested();
  void simulate_requested();
  void copy_requested(const QString& text);

 private:
  QPlainTextEdit* view_;
  // Absent outside debug mode.
  ui_material3::M3Button* check_now_ = nullptr;
  ui_material3::M3Button* simulate_ = nullptr;
  ui_material3::M3Button* copy_;
  ui_material3::M3Button* close_;
};

}  // namespace launcher
