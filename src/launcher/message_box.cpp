/*
 * Each call first looks at one process-wide script state: when its flag is set, the call appends a
 * record and returns at once; otherwise a modal box blocks until the user closes it. The three
 * plain notices share show(), while question() has its own path because it must return an answer.
 * The state has no lock, so concurrent calls from several threads would race.
 */
#include "launcher/message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include <deque>

#include <utility>

namespace launcher {

namespace {

struct ScriptState {
  bool scripted = false;
  std::vector<BoxRecord> records;
  std::deque<bool> answers;
};

// Built on first use, so callers don't depend on the initialization order of other static objects.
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

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text, bool default_yes) {
  ScriptState& state = script_state();
  if (state.scripted) {
    state.records.push_back({BoxIcon::question, title, text});
    // With {true, false} queued and default_yes false, three questions return true, false, false.
    if (state.answers.empty()) {
      return default_yes;
    }
    const bool answer = state.answers.front();
    state.answers.pop_front();
    return answer;
  }
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(QStringLiteral("Ano"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("Ne"), QMessageBox::NoRole);
  box.setDefaultButton(default_yes ? yes : no);
  // Escape counts as "Ne" even when default_yes makes Enter answer "Ano".
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void MessageBox::queue_answers(std::vector<bool> answers) {
  // Replaces answers left from an earlier call instead of appending to them.
  script_state().answers.assign(answers.begin(), answers.end());
}

// Switching the mode leaves recorded boxes and queued answers in place.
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
    case BoxIcon::question:
      QMessageBox::question(parent, title, text);
      break;
  }
}

}  // namespace launcher
