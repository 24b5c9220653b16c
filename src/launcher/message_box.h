#pragma once

// Every message box of the launcher goes through here, so that tests can
// answer them at once instead of waiting on a modal dialog: in scripted mode a
// box is recorded and never shown.

#include <QString>

#include <vector>

class QWidget;

namespace launcher {

enum class BoxIcon { information, warning, critical };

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

  // Tests switch this on for the whole program.
  static void set_scripted(bool scripted);
  static bool scripted();
  // The boxes recorded since the last call, oldest first.
  static std::vector<BoxRecord> take_records();

 private:
  static void show(BoxIcon icon, QWidget* parent, const QString& title, const QString& text);
};

}  // namespace launcher
