#pragma once

// The common frame of the program's top-level windows: header, divider, one
// content card for the subclass, a status bar and, optionally, a "Log" toggle
// that shows and hides a log panel the subclass registers.

#include "ui_material3/widgets.h"

#include <QIcon>
#include <QVBoxLayout>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace ui_material3 {

// The icon of an existing image file, a null icon for anything else. A PNG is
// decoded as PNG at once: left to guess, Qt first loads every image format
// plugin to ask each whether it knows the file, which costs a cold start more
// than the decoding. Other files, and a PNG that does not decode, go through
// QIcon, which also reads every size an icon file holds.
QIcon icon_from_file(const QString& path);

class BaseWindow : public QWidget {
  Q_OBJECT

 public:
  explicit BaseWindow(const QString& title = {}, const QString& subtitle = {},
                      const std::optional<QString>& icon_path = std::nullopt, bool enable_log_panel = false,
                      QWidget* parent = nullptr);

  // Only an existing file becomes the icon; anything else is ignored.
  void set_window_icon(const QString& icon_path);

  // The panel doubles as the log console when it is one. The callback is
  // called once with the initial visibility.
  void register_log_panel(QWidget* panel_widget, bool visible = true, std::function<void(bool)> on_toggle = nullptr);
  void set_log_collapsed(bool collapsed);
  void set_header(const std::optional<QString>& title = std::nullopt,
                  const std::optional<QString>& subtitle = std::nullopt);
  void append_log_line(const QString& text);
  // width, height, min_width, min_height of the launcher configuration's app
  // object (anything but an object counts as empty); each value is taken as
  // an integer, and one that is not a number or a text of one takes its default.
  void apply_window_config(const nlohmann::ordered_json& app_config = nullptr);

  QVBoxLayout* root_layout() const { return root_layout_; }
  M3Header* header() const { return header_; }
  M3Card* content_card() const { return content_card_; }
  QVBoxLayout* content_layout() const { return content_layout_; }
  M3StatusBar* status_bar() const { return status_bar_; }
  M3Button* log_toggle() const { return log_toggle_; }
  QWidget* log_panel_widget() const { return log_panel_widget_; }
  QWidget* log_console() const { return log_console_; }

 private:
  void toggle_log_panel(bool visible);

  QVBoxLayout* root_layout_;
  M3Header* header_;
  M3Card* content_card_;
  QVBoxLayout* content_layout_;
  M3StatusBar* status_bar_;
  M3Button* log_toggle_ = nullptr;
  QWidget* log_panel_widget_ = nullptr;
  QWidget* log_console_ = nullptr;
  std::function<void(bool)> on_log_toggle_;
};

}  // namespace ui_material3
