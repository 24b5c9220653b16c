#include "tasks/otevrit_slozky/otevrit_slozky.h"

#include "runtime/config_utils.h"
#include "runtime/errors.h"
#include "runtime/json_members.h"
#include "runtime/log_utils.h"
#include "runtime/text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tasks::otevrit_slozky {

namespace {

using runtime::Json;
using runtime::log_step;
using runtime::fs::path;

// Compared with a key that is already trimmed, case folded and has "_" for blanks, so a new entry
// must be written in that form or it never matches.
constexpr std::array<const char*, 4> OLD_PHOTO_FOLDER_NAMES = {"samsung", "foto_mobil", "fotky_mobil", "telefon_fotky"};
// The window list is read once after this pause, so a window that gets its title later is not
// placed.
constexpr auto WAIT_AFTER_OPENING = std::chrono::milliseconds(2500);
// Gives the window time to take its new position before the rectangle is read back.
constexpr auto WAIT_AFTER_MOVING = std::chrono::milliseconds(120);

// A folder path from the configuration: "~" is the home folder, and
// backslashes separate folders on every system, since the technicians'
// configurations are written on Windows.
path folder_path(const std::string& text) {
  if (text.empty()) return {};
  return runtime::path_from_config_text(text);
}

// The last component, also of a path that ends in a separator.
path last_component(const path& p) {
  // "data/Klienti/" has an empty filename because of the closing separator; one step up gives
  // "data/Klienti", whose filename is Klienti.
  path normal = p.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  return normal.filename();
}

// Without the same separator step, the parent of "data/Klienti/" would come out as "data/Klienti"
// instead of "data".
path parent_folder(const path& p) {
  path normal = p.lexically_normal();
  if (normal.filename().empty()) normal = normal.parent_path();
  return normal.parent_path();
}

bool is_old_photo_folder_name(const path& name) {
  const std::string key =
      runtime::replace_all(runtime::full_case_fold(runtime::trim(runtime::path_to_utf8(name))), " ", "_");
  return std::find(OLD_PHOTO_FOLDER_NAMES.begin(), OLD_PHOTO_FOLDER_NAMES.end(), key) != OLD_PHOTO_FOLDER_NAMES.end();
}

// The cast cuts a fraction toward zero: 9.7 becomes 9 and -6.5 becomes -6.
int offset_member(const Json& offsets, const char* key, int fallback) {
  const auto found = offsets.find(key);
  if (found == offsets.end() || !found->is_number()) return fallback;
  return static_cast<int>(found->get<double>());
}

const char* side_name(Side side) {
  return side == Side::left ? "left" : "right";
}

std::string rect_text(const Placement& p) {
  return "x=" + std::to_string(p.x) + ", y=" + std::to_string(p.y) + ", w=" + std::to_string(p.w) +
         ", h=" + std::to_string(p.h);
}

std::string tuple_text(const Placement& p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.w) + ", " +
         std::to_string(p.h) + ")";
}

// Makes sure the folder exists and gives its absolute path.
path ensure_folder(const path& folder, const std::string& label) {
  if (folder.empty()) {
    throw runtime::UserError("❌ V config.json musí být vyplněná cesta pro " + label + ".");
  }
  // Made absolute before a name is taken from it: a configured "." becomes the working folder's
  // path, whose last component can appear in a window title.
  const path absolute = runtime::fs::absolute(folder);
  const std::string shown = runtime::path_to_utf8(absolute);
  std::error_code ec;
  // The error_code form does not throw; a failed look counts as not existing, so creation is tried
  // and its error is the one reported.
  const bool existed = runtime::fs::exists(absolute, ec);
  if (existed && !runtime::fs::is_directory(absolute, ec)) {
    throw runtime::UserError("❌ Cesta pro " + label + " neni slozka: " + shown);
  }
  if (!existed) {
    runtime::fs::create_directories(absolute, ec);
    if (ec) {
      throw runtime::UserError("❌ Složku pro " + label + " nelze vytvořit: " + shown + " (" + ec.message() + ")");
    }
  }
  if (!runtime::fs::is_directory(absolute, ec)) {
    throw runtime::UserError("❌ Cesta pro " + label + " neni slozka: " + shown);
  }
  log_step((existed ? "📂 Pouzivam slozku " : "📁 Vytvorena slozka ") + label + ": " + shown);
  return absolute;
}

// A failure costs only a log line, so the other folder is still opened and windows already on the
// screen can still be placed.
void open_folder(const path& folder) {
  try {
    platform::open_with_system(runtime::path_to_utf8(folder));
  } catch (const std::exception& e) {
    log_step("⚠️ Složku se nepodařilo otevřít: " + runtime::path_to_utf8(folder) + " (" + e.what() + ")");
  }
}

// Windows whose title holds the folder name, ignoring letter case; a name
// that is empty (a folder at the root of a drive) matches nothing rather
// than every window.
std::vector<platform::WindowInfo> windows_with(const std::vector<platform::WindowInfo>& all,
                                               const std::string& lower_name) {
  std::vector<platform::WindowInfo> found;
  if (lower_name.empty()) return found;
  for (const auto& w : all) {
    // Only the title is lowered here, so lower_name must arrive in lower case. Part of a title is
    // enough: "klienti" also finds "Klienti archiv".
    if (runtime::to_lower(w.title).find(lower_name) != std::string::npos) found.push_back(w);
  }
  return found;
}

// Moves one window, waits, then logs the expected and the actual rectangle with a verdict; a
// mismatch is not tried again. A DesktopError from the screen queries or the move goes up to the
// loop in main.
void snap_exact(const platform::WindowInfo& window, Side side, const SnapOffsets& offsets) {
  const platform::ScreenSize screen = platform::screen_size();
  const platform::Rect area = platform::work_area();
  const Placement expected = snap_placement(area, side, offsets);
  platform::move_window(window.handle, expected.x, expected.y, expected.w, expected.h);
  std::this_thread::sleep_for(WAIT_AFTER_MOVING);
  // The move is already made at this point, so a failed reading is not an error of the placement:
  // the empty optional leads to the "unverified" warning below.
  std::optional<platform::Rect> actual_rect;
  try {
    actual_rect = platform::window_rect(window.handle);
  } catch (const platform::DesktopError&) {
  }
  log_step("[DEBUG] Monitor=" + std::to_string(screen.width) + "x" + std::to_string(screen.height) + " | WorkArea=(" +
           std::to_string(area.left) + "," + std::to_string(area.top) + ")-(" + std::to_string(area.right) + "," +
           std::to_string(area.bottom) + ") => " + std::to_string(area.width()) + "x" + std::to_string(area.height()));
  log_step(std::string("[DEBUG] Očekávaný rect (") + side_name(side) + "): " + rect_text(expected));
  if (!actual_rect) {
    log_step(std::string("[WARN] Zarovnání neověřeno (") + side_name(side) +
             ") – nepodařilo se načíst skutečnou geometrii: " + window.title);
    return;
  }
  const Placement actual{actual_rect->left, actual_rect->top, std::max(0, actual_rect->width()),
                         std::max(0, actual_rect->height())};
  log_step(std::string("[DEBUG] Skutečný rect (") + side_name(side) + "): " + rect_text(actual));
  if (placement_taken(expected, actual)) {
    log_step(std::string("[OK] Zarovnáno: ") + side_name(side) + " (" + window.title + ")");
  } else {
    log_step(std::string("[WARN] Zarovnání nepotvrzeno: ") + side_name(side) + " (" + window.title +
             ") | expected=" + tuple_text(expected) + " actual=" + tuple_text(actual));
  }
}

}  // namespace

FolderPaths configured_folders(const Json& config) {
  const std::string root_text = runtime::config_path_text(config, "folders_root_path");
  std::string klienti_text = runtime::config_path_text(config, "klienti_path");
  std::string photos_text = runtime::config_path_text(config, "fotky_mobil_external_path");
  FolderPaths out;
  out.klienti = folder_path(klienti_text);
  out.photos = folder_path(photos_text);
  if (!root_text.empty()) {
    const path root = folder_path(root_text);
    if (out.klienti.empty()) out.klienti = root / KLIENTI_LABEL;
    if (out.photos.empty()) out.photos = root / PHOTOS_LABEL;
  }
  if (!out.photos.empty() && is_old_photo_folder_name(last_component(out.photos))) {
    const path above = out.klienti.empty() ? parent_folder(out.photos) : parent_folder(out.klienti);
    const path renamed = above / PHOTOS_LABEL;
    if (renamed.lexically_normal() != out.photos.lexically_normal()) out.replaced_photos = renamed;
    out.photos = renamed;
  }
  return out;
}

// Each member is replaced on its own, so a snap_offset with only gap_fix leaves the other four at
// their defaults.
SnapOffsets snap_offsets(const Json& config) {
  SnapOffsets o;
  const auto found = config.find("snap_offset");
  if (found == config.end() || !found->is_object()) return o;
  o.left_fix = offset_member(*found, "left_fix", o.left_fix);
  o.right_fix = offset_member(*found, "right_fix", o.right_fix);
  o.gap_fix = offset_member(*found, "gap_fix", o.gap_fix);
  o.top_fix = offset_member(*found, "top_fix", o.top_fix);
  o.bottom_fix = offset_member(*found, "bottom_fix", o.bottom_fix);
  return o;
}

// With the default offsets and a work area of 1920x1040 at (0, 0), half is 960. Both windows get
// w=976, h=1046 and y=0; the left one starts at x=-10, the right one at x=951. right_fix widens
// both sides, and a positive top_fix raises the window and takes the same amount off its height.
Placement snap_placement(const platform::Rect& area, Side side, const SnapOffsets& o) {
  const int half = area.width() / 2;
  Placement p;
  p.w = half + o.right_fix;
  p.h = area.height() - o.top_fix - o.bottom_fix;
  p.y = area.top - o.top_fix;
  p.x = side == Side::left ? area.left - o.left_fix : area.left + half - o.gap_fix;
  return p;
}

bool placement_taken(const Placement& e, const Placement& a) {
  // The limit itself still counts: for an expected x of -10, values from -18 to -2 pass and -1
  // does not.
  const auto close = [](int x, int y) { return std::abs(x - y) <= POSITION_TOLERANCE; };
  return close(e.x, a.x) && close(e.y, a.y) && close(e.w, a.w) && close(e.h, a.h);
}

void main(runtime::TaskRun& run) {
  runtime::bootstrap_task_logging(run, "otevrit_slozky");
  const Json config = runtime::load_main_config(runtime::default_main_config(), true);

  const FolderPaths configured = configured_folders(config);
  if (configured.replaced_photos) {
    log_step("ℹ️ Starou cestu pro fotky z mobilu nahrazuji novym nazvem: " +
             runtime::path_to_utf8(*configured.replaced_photos));
  }
  if (configured.photos.empty() || configured.klienti.empty()) {
    throw runtime::UserError("❌ V config.json musí být 'fotky_mobil_external_path' a 'klienti_path'.");
  }
  const path photos = ensure_folder(configured.photos, PHOTOS_LABEL);
  const path klienti = ensure_folder(configured.klienti, KLIENTI_LABEL);
  const std::string photos_name = runtime::to_lower(runtime::path_to_utf8(last_component(photos)));
  const std::string klienti_name = runtime::to_lower(runtime::path_to_utf8(last_component(klienti)));

  log_step("📂 Otevírám složky...");
  open_folder(photos);
  open_folder(klienti);
  std::this_thread::sleep_for(WAIT_AFTER_OPENING);

  std::vector<platform::WindowInfo> all;
  try {
    all = platform::top_level_windows();
  } catch (const platform::DesktopError& e) {
    log_step(std::string("⚠️ Okna nelze vyhledat: ") + e.what());
  }
  std::vector<platform::WindowInfo> collected = windows_with(all, photos_name);
  const auto right = windows_with(all, klienti_name);
  collected.insert(collected.end(), right.begin(), right.end());
  if (collected.empty()) {
    log_step("⚠️ Nepodařilo se najít žádná okna.");
  } else {
    std::vector<std::string> titles;
    for (const auto& w : collected) {
      if (w.visible) titles.push_back("'" + w.title + "'");
    }
    log_step("🪟 Nalezena okna: [" + runtime::join(titles, ", ") + "]");
  }

  const SnapOffsets offsets = snap_offsets(config);
  for (const auto& w : collected) {
    if (!w.visible) continue;
    const std::string title = runtime::to_lower(w.title);
    try {
      if (title.find(photos_name) != std::string::npos) {
        snap_exact(w, Side::left, offsets);
      } else if (title.find(klienti_name) != std::string::npos) {
        snap_exact(w, Side::right, offsets);
      }
    } catch (const platform::DesktopError& e) {
      log_step(std::string("[WARN] Zarovnání se nepodařilo: ") + e.what());
    }
  }
  log_step("🎯 Hotovo – levé i pravé okno nastaveno.");
}

}  // namespace tasks::otevrit_slozky
