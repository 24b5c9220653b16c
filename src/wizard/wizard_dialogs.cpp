/*
 * Shows the wizard's message boxes and file pickers, or stands in for them when scripted. One
 * process-wide state decides: with the flag off a call opens a modal Qt dialog, with it on the
 * call is recorded and answered from queues, so nothing waits for a user. Answers and paths are
 * used up in the order they were queued, while records and captions pile up until a take call
 * empties them. The state has no lock and, like Qt's widgets, belongs to the GUI thread.
 */
#include "wizard/wizard_dialogs.h"

#include <QAbstractButton>
#include <QFileDialog>

#include <deque>
#include <utility>

namespace wizard {

namespace {

struct ScriptState {
  bool scripted = false;
  std::vector<BoxRecord> records;
  std::deque<QMessageBox::StandardButton> answers;
  std::deque<QString> paths;
  std::vector<QString> captions;
  std::function<void(const BoxRecord&)> on_box;
};

// Created on first use and kept until the process ends, so queued answers and records outlive any
// single window.
ScriptState& state() {
  static ScriptState s;
  return s;
}

// The box is stored before the callback runs. In ask() the answer is taken only afterwards, so the
// callback may still queue the answer to the very box it is told about. The reference it gets
// points into the records and holds only while that list is unchanged.
void record(BoxKind kind, const QString& title, const QString& text) {
  state().records.push_back({kind, title, text});
  if (state().on_box) state().on_box(state().records.back());
}

QMessageBox::Icon icon_of(BoxKind kind) {
  switch (kind) {
    case BoxKind::information:
      return QMessageBox::Information;
    case BoxKind::warning:
      return QMessageBox::Warning;
    case BoxKind::critical:
      return QMessageBox::Critical;
    case BoxKind::question:
      return QMessageBox::Question;
  }
  // Reached only by a value outside the enumerators; leaving out a default case lets compilers
  // warn when a new kind is not handled.
  return QMessageBox::NoIcon;
}

// The wizard speaks Czech; Qt's own button texts are English without a
// translation installed.
void name_buttons(QMessageBox& box) {
  const std::pair<QMessageBox::StandardButton, const char*> names[] = {
      {QMessageBox::Yes, "Ano"}, {QMessageBox::No, "Ne"}, {QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "Zrusit"}};
  for (const auto& [which, name] : names) {
    // button() returns null for a button this box does not have, so the one table serves every
    // combination.
    if (QAbstractButton* button = box.button(which)) button->setText(QString::fromUtf8(name));
  }
}

// Blocks until the box is closed. Leaving it with Esc counts as the escape button Qt picks, which
// is No in a box with only Yes and No.
QMessageBox::StandardButton show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
  QMessageBox box(icon_of(kind), title, text, buttons, parent);
  box.setDefaultButton(default_button);
  name_buttons(box);
  box.exec();
  return static_cast<QMessageBox::StandardButton>(box.standardButton(box.clickedButton()));
}

// Has a single OK button and no result, so a scripted call leaves the queued answers untouched.
void tell(QWidget* parent, BoxKind kind, const QString& title, const QString& text) {
  if (state().scripted) {
    record(kind, title, text);
    return;
  }
  show_box(parent, kind, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// With one path queued, the first call returns it and the second returns an empty string, which is
// also what Qt's pickers give on cancel. The caption is kept in both cases.
QString take_path(const QString& caption) {
  state().captions.push_back(caption);
  if (state().paths.empty()) return {};
  QString path = state().paths.front();
  state().paths.pop_front();
  return path;
}

}  // namespace

void WizardDialogs::information(QWidget* parent, const QString& title, const QString& text) {
  tell(parent, BoxKind::information, title, text);
}

void WizardDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
  tell(parent, BoxKind::warning, title, text);
}

void WizardDialogs::critical(QWidget* parent, const QString& title, const QString& text) {
  tell(parent, BoxKind::critical, title, text);
}

// When scripted, an empty queue means the default button: with Yes queued and No as default, two
// calls return Yes, then No. A queued answer is returned as it is, without comparing it with the
// offered buttons.
QMessageBox::StandardButton WizardDialogs::ask(QWidget* parent, BoxKind kind, const QString& title,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) {
  if (state().scripted) {
    record(kind, title, text);
    if (state().answers.empty()) return default_button;
    const QMessageBox::StandardButton answer = state().answers.front();
    state().answers.pop_front();
    return answer;
  }
  return show_box(parent, kind, title, text, buttons, default_button);
}

// Folder and file pickers draw on the same path queue, so paths must be queued in the order the
// dialogs will come.
QString WizardDialogs::existing_directory(QWidget* parent, const QString& caption, const QString& start) {
  if (state().scripted) return take_path(caption);
  return QFileDialog::getExistingDirectory(parent, caption, start);
}

QString WizardDialogs::open_file_name(QWidget* parent, const QString& caption, const QString& start,
                                      const QString& filter) {
  if (state().scripted) return take_path(caption);
  return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

// Changes only the flag; queued answers, paths and records stay as they are.
void WizardDialogs::set_scripted(bool scripted) { state().scripted = scripted; }
bool WizardDialogs::scripted() { return state().scripted; }
void WizardDialogs::queue_answer(QMessageBox::StandardButton answer) { state().answers.push_back(answer); }
void WizardDialogs::queue_chosen_path(const QString& path) { state().paths.push_back(path); }
void WizardDialogs::set_on_box(std::function<void(const BoxRecord&)> on_box) { state().on_box = std::move(on_box); }
// Leaves an empty list behind, so the next call returns only the boxes recorded since this one.
std::vector<BoxRecord> WizardDialogs::take_records() { return std::exchange(state().records, {}); }
std::vector<QString> WizardDialogs::take_dialog_captions() { return std::exchange(state().captions, {}); }

}  // namespace wizard
