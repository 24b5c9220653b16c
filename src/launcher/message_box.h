#pragma once

// Every message box of the launcher goes through here, so that tests can
// answer them at once instead of waiting on a modal dialog: in scripted mode a
// box is recorded and never shown.

#include <QString>

#include <vector>

class QWidget;

namespace launcher {

enum class BoxIcon { information, warning, critical, question };

struct BoxRecord {
  BoxIcon icon;
  QString title;
  QString text;
};

class MessageBox {
 public:
  static void information(QWidget* parent, const QString& title, const QString& text);
  static void warning(QWidget* parent, const QString& title, const QString& text);
  static void critical(QWidget* parent, const QString& title, const QString& text);
  // A yes/no question with "Ano" and "Ne"; true for yes. The default button
  // is the answer Enter gives.
  static bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes = false);

  // Tests switch this on for the whole program.
  static void set_scripted(bool scripted);
  static bool scripted();
  // The boxes recorded since the last call, oldest first.
  static std::vector<BoxRecord> take_records();
  // Answers for the next questions, in order; a question with none queued
  // takes its default answer.
  static void queue_answers(std::vector<bool> answers);

 private:
  static void show(BoxIcon icon, QWidget* parent, const QString& title, const QString& text);
};

}  // namespace launcher
