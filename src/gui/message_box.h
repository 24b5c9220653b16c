#pragma once

// The one way the launcher and the wizard show a message box, ask a question
// or let the technician pick a file. Tests switch on scripted mode: boxes are
// recorded instead of shown, questions take the answers the test queued (the
// box's default button when none is queued), file dialogs return the paths
// queued (cancelled when none is), so no test can wait on a modal dialog.

#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace gui {

enum class BoxKind { information, warning, critical, question };

struct BoxRecord {
  BoxKind kind;
  QString title;
  QString text;
};

class MessageBox {
 public:
  static void information(QWidget* parent, const QString& title, const QString& text);
  static void warning(QWidget* parent, const QString& title, const QString& text);
  static void critical(QWidget* parent, const QString& title, const QString& text);
  // A box with the given buttons (Yes/No, OK/Cancel); the button clicked, or
  // Cancel / No when the box was closed otherwise.
  static QMessageBox::StandardButton ask(QWidget* parent, BoxKind kind, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button);

  // The chosen folder or file; empty when cancelled.
  static QString existing_directory(QWidget* parent, const QString& caption, const QString& start);
  static QString open_file_name(QWidget* parent, const QString& caption, const QString& start, const QString& filter);

  // --- scripted mode, for tests ------------------------------------------------
  // One mode for the process: a box is modal for the whole application and may
  // come from any window or flow, so the program under test cannot be handed
  // its answers piece by piece; the test program sets it once at its start.
  static void set_scripted(bool scripted);
  static bool scripted();
  static void queue_answer(QMessageBox::StandardButton answer);
  static void queue_chosen_path(const QString& path);
  // Called for every box in scripted mode once it was recorded, so that a test
  // can act while the box would be open.
  static void set_on_box(std::function<void(const BoxRecord&)> on_box);
  // The boxes recorded since the last call, oldest first.
  static std::vector<BoxRecord> take_records();
  // Captions of the file dialogs asked for since the last call.
  static std::vector<QString> take_dialog_captions();
  // Answers and paths queued but not used, and the hook, dropped.
  static void reset_script();
};

// False for Qt platform plugins that draw where nobody can see (offscreen,
// minimal): a box there would wait for an answer that never comes.
bool platform_plugin_shows_windows();

// The error box of a start that fails before (or without) a window: scripted,
// the native box, or a Qt box with an application object of its own when none
// exists yet. False when it could not be shown anywhere a user would see it.
bool show_error_box_without_window(const std::string& caption, const std::string& text);

// The configured icon_file of the installation, when the registry names an
// existing file; absent otherwise (a broken registry is not this caller's to
// report).
std::optional<QString> application_icon_path();
// Gives the application that icon; false when there is none.
bool apply_application_icon();

}  // namespace gui
