#pragma once

// The small set of widgets the program's windows are built from. They carry
// no colours: object names and the m3Variant / m3Role properties let the
// application style sheet style them.

#include "ui_material3/log_console.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ui_material3 {

// Style sheets name this class "ui_material3--M3Button": the style engine
// writes the namespace separator of the meta-object's class name as "--".
class M3Button : public QPushButton {
  Q_OBJECT

 public:
  explicit M3Button(const QString& text = {}, const QString& variant = QStringLiteral("filled"),
                    QWidget* parent = nullptr);

  // Trimmed and lower-cased; unknown or empty becomes "filled". Re-polishes so
  // the new look shows at once.
  void setVariant(const QString& variant);
  QString variant() const;

  // The kit's selected look, for a button that stands for the chosen one of
  // a list without being a toggle of its own.
  void setSelected(bool selected);
  bool isSelected() const;

 private:
  void repolish();
};

// A QLabel that remembers the heights it worked out for given widths. A
// word-wrapped label that can be selected lays its text out in a whole text
// document for every such question, and a window's layouts ask the same
// widths again and again while it is built and first shown. Anything that
// changes the text's layout (text, font and the screen's resolution,
// margins, alignment, wrapping, format, interaction, direction) is part of
// what is remembered, so a changed label works its heights out anew.
class M3Label : public QLabel {
  Q_OBJECT

 public:
  explicit M3Label(const QString& text = {}, QWidget* parent = nullptr);

  int heightForWidth(int width) const override;

 private:
  struct Layout {
    QString text;
    QString font;
    QMargins contents;
    int margin = 0;
    int indent = 0;
    int alignment = 0;
    bool word_wrap = false;
    int format = 0;
    int interaction = 0;
    int direction = 0;
    int dpi_x = 0;
    int dpi_y = 0;
    bool operator==(const Layout&) const = default;
  };
  Layout current_layout() const;

  mutable Layout remembered_for_;
  mutable std::vector<std::pair<int, int>> heights_;
};

class M3Card : public QFrame {
  Q_OBJECT

 public:
  explicit M3Card(QWidget* parent = nullptr, bool elevated = true);

 protected:
  void changeEvent(QEvent* event) override;
};

class M3Header : public QWidget {
  Q_OBJECT

 public:
  explicit M3Header(const QString& title = {}, const QString& subtitle = {}, QWidget* parent = nullptr);

  void set_title(const QString& text);
  // The subtitle line shows only while it has text.
  void set_subtitle(const QString& text);

  QLabel* title_label() const { return title_; }
  QLabel* subtitle_label() const { return subtitle_; }

 private:
  QLabel* title_;
  QLabel* subtitle_;
};

class M3Divider : public QFrame {
  Q_OBJECT

 public:
  explicit M3Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
};

// Meant for designated initializers: show_overlay({.status = ..., .percent = 40}).
struct OverlayShowOptions {
  std::optional<QString> title = std::nullopt;
  std::optional<QString> status = std::nullopt;
  std::optional<int> percent = std::nullopt;
  bool cancelable = true;
};

// A translucent layer over its parent with a centred card: title, status,
// a determinate or indeterminate bar and an optional stop button. It follows
// the parent's geometry through an event filter.
class M3ProgressOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit M3ProgressOverlay(QWidget* parent, const std::optional<QString>& title = std::nullopt);

  void set_title(const QString& text);
  void set_status(const QString& text);
  // No percent: indeterminate. Otherwise clamped to 0-100.
  void set_progress(std::optional<int> percent);
  // The stop button shows exactly while a callback is set.
  void set_cancel_callback(std::function<void()> callback);

  // Absent title or status keep the current text; an absent percent makes the
  // bar indeterminate.
  void show_overlay(const OverlayShowOptions& options = {});
  void hide_overlay();

  M3Card* card() const { return card_; }
  QLabel* title_label() const { return title_; }
  QLabel* status_label() const { return status_; }
  QProgressBar* progress_bar() const { return bar_; }
  M3Button* stop_button() const { return stop_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void sync_geometry();

  QWidget* target_;
  M3Card* card_;
  QLabel* title_;
  QLabel* status_;
  QProgressBar* bar_;
  M3Button* stop_;
  std::function<void()> cancel_callback_;
};

class M3StatusBar : public QWidget {
  Q_OBJECT

 public:
  explicit M3StatusBar(QWidget* parent = nullptr);

  void set_status(const QString& text);
  void set_progress(int value);
  void set_progress_visible(bool visible);
  // Busy: indeterminate and visible. Not busy: 0-100, hidden, value 0.
  void set_busy(bool busy);
  void add_right_widget(QWidget* widget);

  QLabel* status_label() const { return status_; }
  QProgressBar* progress_bar() const { return bar_; }
  QWidget* right_container() const { return right_; }

 private:
  QLabel* status_;
  QProgressBar* bar_;
  QWidget* right_;
  QHBoxLayout* right_layout_;
};

}  // namespace ui_material3
