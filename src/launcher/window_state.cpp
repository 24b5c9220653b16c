#include "launcher/window_state.h"

#include "runtime/json_file.h"
#include "runtime/runtime_roots.h"
#include "runtime/safe_write.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

namespace launcher {

using runtime::Json;

namespace {

// Bounds the stored coordinates and sizes, so a sum such as x plus width stays at 200000 or less,
// far inside int.
constexpr int LARGEST_SIDE = 100000;

// Gives nullopt for a missing key, a number written with a fraction such as 10.0, or a value
// outside low to high, both ends included. The comparison runs on 64 bits before the cast, so
// 4294967297 is refused instead of turning into 1.
std::optional<int> int_member(const Json& object, const char* key, int low, int high) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) {
    return std::nullopt;
  }
  const auto value = it->get<std::int64_t>();
  if (value < low || value > high) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::optional<bool> bool_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) {
    return std::nullopt;
  }
  return it->get<bool>();
}

// Widened before multiplying: two sides of 100000 make 10000000000, more than int holds.
std::int64_t overlap_area(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : static_cast<std::int64_t>(both.width()) * both.height();
}

std::int64_t squared_distance(const QPoint& a, const QPoint& b) {
  const std::int64_t dx = a.x() - b.x();
  const std::int64_t dy = a.y() - b.y();
  return dx * dx + dy * dy;
}

std::optional<QByteArray> blob_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return std::nullopt;
  }
  const QByteArray text = QByteArray::fromStdString(it->get<std::string>());
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) {
    return std::nullopt;
  }
  return decoded.decoded;
}

std::optional<WindowState> load_qt_layout(const Json& document) {
  const auto geometry = blob_member(document, "window_geometry");
  const auto splitter = blob_member(document, "splitter_state");
  const auto log_visible = bool_member(document, "log_visible");
  const bool has_wrap = document.contains("wrap_lines");
  const auto wrap_lines = bool_member(document, "wrap_lines");
  if (!geometry || !splitter || !log_visible || (has_wrap && !wrap_lines)) {
    return std::nullopt;
  }
  WindowState state;
  state.window_geometry = *geometry;
  state.splitter_state = *splitter;
  state.log_visible = *log_visible;
  state.wrap_lines = wrap_lines.value_or(false);
  return state;
}

}  // namespace

fs::path window_state_path() {
  return runtime::get_runtime_state_root() / "launcher-window.json";
}

std::string run_mark_key(const Json& item) {
  const auto text = [&item](const char* key) {
    const auto it = item.is_object() ? item.find(key) : item.end();
    return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return text("name") + '\x1f' + text("path");
}

fs::path run_marks_path() {
  return runtime::get_runtime_state_root() / "launcher-marks.json";
}

RunMarks load_run_marks(const fs::path& path) {
  RunMarks marks;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return marks;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const Json document = Json::parse(bytes.str(), nullptr, false);
  const auto items = document.is_object() ? document.find("items") : document.end();
  if (items == document.end() || !items->is_array()) {
    return marks;
  }
  for (const Json& entry : *items) {
    if (!entry.is_object()) {
      continue;
    }
    const auto key = entry.find("key");
    const auto state = entry.find("state");
    const auto line = entry.find("line");
    if (key == entry.end() || !key->is_string() || state == entry.end() || !state->is_string() || line == entry.end() ||
        !line->is_string()) {
      continue;
    }
    const std::string& kind = state->get_ref<const std::string&>();
    if (kind != "success" && kind != "failure" && kind != "stopped") {
      continue;
    }
    marks[key->get<std::string>()] = RunMark{kind, line->get<std::string>()};
  }
  return marks;
}

void save_run_marks(const fs::path& path, const RunMarks& marks) {
  Json items = Json::array();
  for (const auto& [key, mark] : marks) {
    items.push_back({{"key", key}, {"state", mark.state}, {"line", mark.tooltip_line}});
  }
  fs::create_directories(path.parent_path());
  runtime::write_file_safely(path, Json{{"items", items}}.dump(2) + "\n");
}

std::string load_theme_choice(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const Json document = Json::parse(bytes.str(), nullptr, false);
  const auto theme = document.is_object() ? document.find("theme") : document.end();
  if (theme == document.end() || !theme->is_string()) {
    return {};
  }
  const std::string& choice = theme->get_ref<const std::string&>();
  return choice == "light" || choice == "dark" || choice == "system" ? choice : std::string();
}

std::optional<WindowState> load_window_state(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const Json document = Json::parse(bytes.str(), nullptr, false);
  if (!document.is_object()) {
    return std::nullopt;
  }
  if (document.contains("window_geometry")) {
    return load_qt_layout(document);
  }
  const auto x = int_member(document, "x", -LARGEST_SIDE, LARGEST_SIDE);
  const auto y = int_member(document, "y", -LARGEST_SIDE, LARGEST_SIDE);
  const auto width = int_member(document, "width", 1, LARGEST_SIDE);
  const auto height = int_member(document, "height", 1, LARGEST_SIDE);
  const auto maximized = bool_member(document, "maximized");
  const auto log_visible = bool_member(document, "log_visible");
  const bool has_wrap = document.contains("wrap_lines");
  const auto wrap_lines = bool_member(document, "wrap_lines");
  const auto sizes = document.find("splitter");
  if (!x || !y || !width || !height || !maximized || !log_visible || (has_wrap && !wrap_lines) ||
      sizes == document.end() || !sizes->is_array() || sizes->size() != 2) {
    return std::nullopt;
  }
  WindowState state;
  for (const Json& size : *sizes) {
    if (!size.is_number_integer() || size.get<std::int64_t>() < 0 || size.get<std::int64_t>() > LARGEST_SIDE) {
      return std::nullopt;
    }
    state.splitter_sizes.append(static_cast<int>(size.get<std::int64_t>()));
  }
  state.geometry = QRect(*x, *y, *width, *height);
  state.maximized = *maximized;
  state.log_visible = *log_visible;
  state.wrap_lines = wrap_lines.value_or(false);
  return state;
}

void save_window_state(const fs::path& path, const WindowState& state) {
  Json document = {{"window_geometry", state.window_geometry.toBase64().toStdString()},
                   {"splitter_state", state.splitter_state.toBase64().toStdString()},
                   {"log_visible", state.log_visible},
                   {"wrap_lines", state.wrap_lines}};
  if (!state.theme_choice.empty()) {
    document["theme"] = state.theme_choice;
  }
  runtime::write_file_safely(path, document.dump(2) + "\n");
}

QRect keep_on_screen(const QRect& wanted, const QList<QRect>& available_areas, const QSize& minimum) {
  if (available_areas.isEmpty()) {
    return wanted;
  }
  const QRect* best = &available_areas.front();
  // Starting at -1 lets the first area win even with an overlap of 0. On a full tie the earlier
  // area stays.
  std::int64_t best_overlap = -1;
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (const QRect& area : available_areas) {
    const std::int64_t overlap = overlap_area(wanted, area);
    const std::int64_t distance = squared_distance(wanted.center(), area.center());
    if (overlap > best_overlap || (overlap == best_overlap && distance < best_distance)) {
      best = &area;
      best_overlap = overlap;
      best_distance = distance;
    }
  }
  const QRect& area = *best;
  // The minimum is applied last and so beats the area: 1200 wanted on an area 1000 wide gives
  // 1000, but 1100 with a minimum of 1100.
  const int width = std::max(std::min(wanted.width(), area.width()), minimum.width());
  const int height = std::max(std::min(wanted.height(), area.height()), minimum.height());
  // A window 800 wide at x 1500 on an area from 0 to 1920 moves to 1120. The sum is spelled out
  // because QRect::right() is one less than left plus width.
  const int x = std::max(area.left(), std::min(wanted.x(), area.left() + area.width() - width));
  const int y = std::max(area.top(), std::min(wanted.y(), area.top() + area.height() - height));
  return {x, y, width, height};
}

QList<QRect> available_screen_areas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    areas.append(screen->availableGeometry());
  }
  return areas;
}

}  // namespace launcher
