#pragma once

// Every message box and file dialog of the wizard goes through here. Tests
// switch on scripted mode: boxes are recorded instead of shown, questions
// take the answers the test queued (the box's default button when none is
// queued), and file dialogs return the paths the test queued (cancelled when
// none is queued). No test can wait on a modal dialog.

#include <QMessageBox>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace wizard {

enum class BoxKind { information, warning, critical, question };

struct BoxRecord {
  BoxKind kind;
  QString title;
  QString text;
};

class WizardDialogs {
 public:
  static void information(QWidget* parent, const QString& title, const QString& text);
  static void warning(QWidget* parent, const QString& title, const QString& text);
  static void critical(QWidget* parent, const QString& title, const QString& text);
  // A box with the given buttons (Yes/No or OK/Cancel); the answer clicked,
  // Cancel or No when the box is closed otherwise.
  static QMessageBox::StandardButton ask(QWidget* parent, BoxKind kind, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button);

  // The chosen folder or file; empty when cancelled.
  static QString existing_directory(QWidget* parent, const QString& caption, const QString& start);
  static QString open_file_name(QWidget* parent, const QString& caption, const QString& start, const QString& filter);

  static void set_scripted(bool scripted);
  static bool scripted();
  static void queue_answer(QMessageBox::StandardButton answer);
  static void queue_chosen_path(const QString& path);
  // Called for every box in scripted mode, after it was recorded; a test uses
  // it to act while a box would be open (the technician's consent in the
  // browser while the question waits).
  static void set_on_box(std::function<void(const BoxRecord&)> on_box);
  // The boxes recorded since the last call, oldest first.
  static std::vector<BoxRecord> take_records();
  // Captions of the file dialogs asked for since the last call.
  static std::vector<QString> take_dialog_captions();
};

}  // namespace wizard
