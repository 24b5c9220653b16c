#include "launcher/message_box.h"

#include <QMessageBox>

#include <utility>

namespace launcher {

namespace {

struct ScriptState {
  bool scripted = false;
  std::vector<BoxRecord> records;
};

ScriptState& script_state() {
  static ScriptState state;
  return state;
}

}  // namespace

void MessageBox::information(QWidget* parent, const QString& title, const QString& text) {
  show(BoxIcon::information, parent, title, text);
}

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text) {
  show(BoxIcon::warning, parent, title, text);
}

void MessageBox::critical(QWidget* parent, const QString& title, const QString& text) {
  show(BoxIcon::critical, parent, title, text);
}

void MessageBox::set_scripted(bool scripted) { script_state().scripted = scripted; }

bool MessageBox::scripted() { return script_state().scripted; }

std::vector<BoxRecord> MessageBox::take_records() { return std::exchange(script_state().records, {}); }

void MessageBox::show(BoxIcon icon, QWidget* parent, const QString& title, const QString& text) {
  if (script_state().scripted) {
    script_state().records.push_back({icon, title, text});
    return;
  }
  switch (icon) {
    case BoxIcon::information:
      QMessageBox::information(parent, title, text);
      break;
    case BoxIcon::warning:
      QMessageBox::warning(parent, title, text);
      break;
    case BoxIcon::critical:
      QMessageBox::critical(parent, title, text);
      break;
  }
}

}  // namespace launcher
