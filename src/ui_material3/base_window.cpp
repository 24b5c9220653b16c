#include "ui_material3/base_window.h"

#include "ui_material3/kit_resources.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPlainTextEdit>

#include <cmath>
#include <limits>

namespace ui_material3 {

namespace {

QString text_of(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// Fractions are cut toward zero, so 900.7 gives 900. The text " 900 " gives 900 too, but the text
// "900.7" gives nothing, as do booleans, null, arrays and objects.
std::optional<int> whole_number(const nlohmann::ordered_json& value) {
  if (value.is_number_integer()) {
    // Read at 64 bits so that the range check comes before narrowing: 3000000000 is refused
    // instead of wrapping.
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(number);
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    // NaN passes both range comparisons, so it needs the finite test; converting it or an
    // out-of-range double to int would be undefined.
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(number);
  }
  if (value.is_string()) {
    bool ok = false;
    const int number = QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok);
    if (ok) return number;
  }
  return std::nullopt;
}

// The null JSON that apply_window_config has as its default argument ends at the first test and
// yields the fallback.
int config_int(const nlohmann::ordered_json& config, const char* key, int fallback) {
  if (!config.is_object()) return fallback;
  const auto it = config.find(key);
  if (it == config.end()) return fallback;
  return whole_number(*it).value_or(fallback);
}

}  // namespace

QIcon icon_from_file(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile()) return {};
  if (file.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) return QIcon(QPixmap::fromImage(image));
  }
  return QIcon(path);
}

BaseWindow::BaseWindow(const QString& title, const QString& subtitle, const std::optional<QString>& icon_path,
                       bool enable_log_panel, QWidget* parent)
    : QWidget(parent) {
  const BaseWindowResources& res = base_window_resources();
  setObjectName(QStringLiteral("m3BaseWindow"));
  setWindowTitle(title.isEmpty() ? text_of(res.title_fallback) : title);
  if (icon_path) set_window_icon(*icon_path);

  root_layout_ = new QVBoxLayout(this);
  root_layout_->setContentsMargins(res.root_margin, res.root_margin, res.root_margin, res.root_margin);
  root_layout_->setSpacing(res.root_spacing);

  header_ = new M3Header(title, subtitle, this);
  root_layout_->addWidget(header_, 0);
  root_layout_->addWidget(new M3Divider(Qt::Horizontal, this), 0);

  content_card_ = new M3Card(this, false);
  content_layout_ = new QVBoxLayout(content_card_);
  content_layout_->setContentsMargins(res.content_margin, res.content_margin, res.content_margin, res.content_margin);
  content_layout_->setSpacing(res.content_spacing);
  root_layout_->addWidget(content_card_, 1);

  status_bar_ = new M3StatusBar(this);
  root_layout_->addWidget(status_bar_, 0);

  if (enable_log_panel) {
    log_toggle_ = new M3Button(text_of(res.log_toggle), QStringLiteral("text"), this);
    log_toggle_->setCheckable(true);
    log_toggle_->setToolTip(QStringLiteral("Zobrazit nebo skrýt log (Ctrl+F hledá v logu)"));
    log_toggle_->setChecked(false);
    connect(log_toggle_, &QPushButton::toggled, this, &BaseWindow::toggle_log_panel);
    status_bar_->add_right_widget(log_toggle_);
  }
}

void BaseWindow::set_window_icon(const QString& icon_path) {
  if (QFileInfo(icon_path).isFile()) setWindowIcon(icon_from_file(icon_path));
}

// The initial state is applied by a direct call, so it reaches the panel and the callback even
// when there is no toggle button.
void BaseWindow::register_log_panel(QWidget* panel_widget, bool visible, std::function<void(bool)> on_toggle) {
  log_panel_widget_ = panel_widget;
  log_console_ = panel_widget;
  on_log_toggle_ = std::move(on_toggle);
  toggle_log_panel(visible);
  if (log_toggle_) {
    // Without blocking, a changed check state would emit toggled and call the callback a second
    // time. The earlier blocking state is put back afterwards.
    const bool blocked = log_toggle_->blockSignals(true);
    log_toggle_->setChecked(visible);
    log_toggle_->blockSignals(blocked);
  }
}

void BaseWindow::toggle_log_panel(bool visible) {
  if (log_panel_widget_) log_panel_widget_->setVisible(visible);
  if (on_log_toggle_) on_log_toggle_(visible);
}

// With a button, the change travels through its toggled signal to the panel and the callback, and
// nothing is emitted when the state is already right. Without one, only the panel changes.
void BaseWindow::set_log_collapsed(bool collapsed) {
  if (log_toggle_) {
    log_toggle_->setChecked(!collapsed);
  } else if (log_panel_widget_) {
    log_panel_widget_->setVisible(!collapsed);
  }
}

// An absent value leaves its text as it is; an empty one is passed on, because the title fallback
// applies only in the constructor.
void BaseWindow::set_header(const std::optional<QString>& title, const std::optional<QString>& subtitle) {
  if (title) {
    header_->set_title(*title);
    setWindowTitle(*title);
  }
  if (subtitle) header_->set_subtitle(*subtitle);
}

// qobject_cast gives null for a null pointer or another widget type, so a line with no fitting
// console is silently dropped.
void BaseWindow::append_log_line(const QString& text) {
  if (auto* console = qobject_cast<M3LogConsole*>(log_console_)) {
    console->append_line(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(log_console_)) {
    plain->appendPlainText(text);
  }
}

// Each key falls back separately: an object holding only width 1200 keeps the default height. The
// minimum wins over a smaller size, so width 600 with min_width 800 gives a window 800 wide.
void BaseWindow::apply_window_config(const nlohmann::ordered_json& app_config) {
  const BaseWindowResources& res = base_window_resources();
  resize(config_int(app_config, "width", res.default_width), config_int(app_config, "height", res.default_height));
  setMinimumSize(config_int(app_config, "min_width", res.default_min_width),
                 config_int(app_config, "min_height", res.default_min_height));
}

}  // namespace ui_material3
