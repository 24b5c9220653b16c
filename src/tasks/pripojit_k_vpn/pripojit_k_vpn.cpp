#include "tasks/pripojit_k_vpn/pripojit_k_vpn.h"

#include "platform/captured_run.h"
#include "platform/desktop.h"
#include "runtime/child_process.h"
#include "runtime/config_utils.h"
#include "runtime/errors.h"
#include "runtime/image_tools.h"
#include "runtime/json_members.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

namespace tasks::pripojit_k_vpn {

namespace {

using namespace std::chrono_literals;
using runtime::Json;
using runtime::log_step;
using runtime::fs::path;

constexpr const char* DEFAULT_PING_IP = "192.168.88.254";
constexpr int DEFAULT_MAX_ATTEMPTS = 5;
// Height in pixels of the strip at the bottom of the screen that is searched for the icon.
constexpr int ICON_REGION_HEIGHT = 100;
constexpr double ICON_CONFIDENCE = 0.8;
// Half the side of the search square around the icon, which is thus 600 by 600 pixels.
constexpr int MENU_REGION_HALF = 300;
constexpr double MENU_CONFIDENCE = 0.85;
constexpr auto PAUSE_AFTER_ICON_TRY = 2s;
// Gives the menu time to open before the first screenshot of it.
constexpr auto PAUSE_BEFORE_MENU = 2s;
constexpr auto PAUSE_AFTER_MENU_TRY = 1s;
constexpr int CONNECT_WAIT_SECONDS = 10;
constexpr auto PING_TIME_LIMIT = 8s;
constexpr auto NOTIFICATION_TIME = 5s;
constexpr const char* CONNECT_ENTRY = "Connect to KDV";

// An image that was looked for and is not on the screen region.
class ImageNotFound : public std::runtime_error {
 public:
  // A type of its own lets the retry loops log an expected miss apart from a real error.
  ImageNotFound() : std::runtime_error("ImageNotFound") {}
};

// The initial values apply where the configuration gives nothing usable. An empty server_path is
// allowed and only produces a log line.
struct Settings {
  std::string ping_ip = DEFAULT_PING_IP;
  int max_attempts = DEFAULT_MAX_ATTEMPTS;
  std::string server_path;
};

// At least one attempt; a value that is no whole number keeps the default.
int attempts_member(const Json& config) {
  const auto found = config.find("vpn_max_attempts");
  if (found == config.end()) return DEFAULT_MAX_ATTEMPTS;
  long long value = DEFAULT_MAX_ATTEMPTS;
  if (found->is_number()) {
    // Fractions are cut off, so 2.9 gives 2.
    value = static_cast<long long>(std::trunc(found->get<double>()));
  } else if (found->is_string()) {
    const std::string text = runtime::trim(found->get<std::string>());
    // At most six digits reach stoll, so it cannot overflow. A sign is no digit: the text "-3"
    // keeps the default, while the number -3 is raised to 1 below.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) {
      return DEFAULT_MAX_ATTEMPTS;
    }
    value = std::stoll(text);
  } else {
    return DEFAULT_MAX_ATTEMPTS;
  }
  // Limits the result to 1 to 1000, so 0 gives 1 and "5000" gives 1000.
  return static_cast<int>(std::max(1LL, std::min(value, 1000LL)));
}

Settings read_settings(const Json& config) {
  Settings s;
  if (const std::string ip = runtime::config_text(config, "vpn_ping_ip"); !ip.empty()) s.ping_ip = ip;
  s.max_attempts = attempts_member(config);
  s.server_path = runtime::config_path_text(config, "server_path");
  return s;
}

// Display errors are logged and swallowed, so a missing notification cannot turn a finished
// connection into a failed task.
void notify(const std::string& title, const std::string& message) {
  try {
    platform::show_notification(title, message, NOTIFICATION_TIME);
  } catch (const std::exception& e) {
    log_step(std::string("⚠️ Oznámení se nepodařilo zobrazit (") + e.what() + "), pokračuji bez něj.");
  }
}

// Marked noreturn so that click_icon, which must return a Point, can end with this call.
[[noreturn]] void end_with_failure() {
  throw runtime::TaskExit{1};
}

// --- assets ------------------------------------------------------------------

const char* const NOT_AN_IMAGE_HINT =
    "⚠️ Soubor může být poškozený, prázdný nebo ve špatném formátu navzdory příponě .png";

// Separates an absent file from an unusable one, so that main can word its error accordingly.
enum class AssetStatus { ok, missing, invalid };

struct Asset {
  AssetStatus status = AssetStatus::missing;
  runtime::Image image;
};

// Tests existence, reading, size and decoding in that order and logs the first obstacle. From the
// moment the file is known to exist the status is invalid, so every early return after that
// reports it as such; only the last step can set ok.
Asset check_asset(const path& file, runtime::ImageTools* tools, const std::string& tools_error) {
  const std::string shown = runtime::path_to_utf8(file);
  log_step("📸 Kontroluji asset: " + shown);
  std::error_code ec;
  const bool exists = runtime::fs::exists(file, ec);
  std::string size_text = "n/a";
  std::uintmax_t size = 0;
  if (exists) {
    // On an error file_size returns the largest value rather than 0, so such a file is not
    // mistaken for an empty one below.
    size = runtime::fs::file_size(file, ec);
    size_text = ec ? "error:" + ec.message() : std::to_string(size);
  }
  log_step(std::string("   exists=") + (exists ? "True" : "False") + " size=" + size_text);
  Asset asset;
  if (!exists) return asset;
  asset.status = AssetStatus::invalid;

  std::ifstream in(file, std::ios::binary);
  char head[32];
  // A trial read. A file shorter than 32 bytes sets only eof and fail, not bad, so short and empty
  // files go on to the checks below.
  if (!in || (in.read(head, sizeof head), in.bad())) {
    log_step("❌ Soubor obrázku existuje, ale nelze ho přečíst: " + shown);
    log_step(std::string("⚠️ Detail čtení: ") + (ec ? ec.message() : std::string("soubor nejde otevřít")));
    return asset;
  }
  in.close();
  if (size == 0) {
    log_step("❌ Soubor obrázku existuje, ale je prázdný: " + shown);
    log_step(NOT_AN_IMAGE_HINT);
    return asset;
  }
  try {
    // Without image tools the stored reason is thrown here, to be logged by the std::exception
    // handler below.
    if (tools == nullptr) throw std::runtime_error(tools_error);
    asset.image = tools->decode(runtime::read_file_bytes(file), runtime::ImageDecodeMode::colour);
  } catch (const runtime::ImageError& e) {
    // Undecodable means the contents of the file are at fault; other kinds are logged as trouble
    // in the image library.
    if (e.kind() == runtime::ImageError::Kind::undecodable) {
      log_step("❌ Soubor obrázku existuje, ale nelze ho načíst jako platný obrázek pro vyhledávání na obrazovce: " +
               shown);
      log_step(NOT_AN_IMAGE_HINT);
    } else {
      log_step("⚠️ OpenCV diagnostika selhala při načítání assetu: " + shown);
      log_step(std::string("⚠️ Detail OpenCV: ") + e.what());
    }
    return asset;
  } catch (const std::exception& e) {
    log_step("⚠️ OpenCV diagnostika selhala při načítání assetu: " + shown);
    log_step(std::string("⚠️ Detail OpenCV: ") + e.what());
    return asset;
  }
  // A decoder result without pixels does not count as an image, even though nothing was thrown.
  asset.status = asset.image.empty() ? AssetStatus::invalid : AssetStatus::ok;
  return asset;
}

// --- the screen ---------------------------------------------------------------

struct Point {
  int x = 0;
  int y = 0;
};

// Drops the fourth byte of each pixel, as the template search is given three channels. Pixel 2,
// for example, moves from bytes 8 to 10 to bytes 6 to 8. The screenshot must hold four bytes per
// pixel with no padding between rows.
runtime::Image as_bgr(const platform::Screenshot& shot) {
  runtime::Image image;
  image.width = shot.width;
  image.height = shot.height;
  image.channels = 3;
  // Both sides are widened before multiplying, so the product is not computed in int.
  image.pixels.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3);
  for (std::size_t i = 0, n = image.pixels.size() / 3; i < n; ++i) {
    image.pixels[3 * i] = shot.bgra[4 * i];
    image.pixels[3 * i + 1] = shot.bgra[4 * i + 1];
    image.pixels[3 * i + 2] = shot.bgra[4 * i + 2];
  }
  return image;
}

// Centre of the best match of the image in the region, in screen pixels.
Point locate_on_screen(runtime::ImageTools& tools, const runtime::Image& needle, int left, int top, int width,
                       int height, double confidence) {
  const platform::Screenshot shot = platform::capture_screen(left, top, width, height);
  const auto match = tools.find_template(as_bgr(shot), needle, confidence);
  if (!match) throw ImageNotFound();
  // The match is relative to the screenshot, so the shot's origin is added: with top 980, a centre
  // at y 50 becomes screen row 1030.
  return {shot.left + match->centre_x, shot.top + match->centre_y};
}

// Holds references to the settings and the image tools, so both must outlive the object; the two
// images are its own. The steps depend on each other: click_menu needs the point returned by
// click_icon and the menu which that click opened.
class Automation {
 public:
  Automation(const Settings& settings, runtime::ImageTools& tools, runtime::Image icon, runtime::Image entry)
      : settings_(settings), tools_(tools), icon_(std::move(icon)), entry_(std::move(entry)) {}

  // Any failure, even one to start the ping, is logged and counts as not connected, so callers
  // need to handle only true and false.
  bool is_vpn_connected() {
    try {
      const platform::PingCommand ping = platform::ping_command(settings_.ping_ip);
      const std::string cwd = runtime::path_to_utf8(runtime::get_runtime_root());
      std::vector<std::string> shown{"'" + ping.program + "'"};
      for (const auto& a : ping.args) shown.push_back("'" + a + "'");
      char flags[16];
      std::snprintf(flags, sizeof flags, "%08X", runtime::hidden_start_settings().creation_flags);
      log_step(std::string("[DEBUG] SPAWN shell=False creationflags=0x") + flags + " cwd=" + cwd + " cmd=[" +
               runtime::join(shown, ", ") + "]");
      platform::ProcessLaunch process_launch;
      process_launch.program = ping.program;
      process_launch.args = ping.args;
      process_launch.working_directory = cwd;
      process_launch.hide_window = true;
      // The time limit keeps a hanging ping from blocking the task.
      const platform::CapturedRun run = platform::run_captured(process_launch, PING_TIME_LIMIT);
      const std::string output = runtime::utf8_with_replacement(run.output);
      const std::string error = runtime::trim(runtime::utf8_with_replacement(run.error));
      if (!error.empty()) log_step("[DEBUG] ping stderr: " + error);
      if (run.exit_code != 0 && runtime::trim(output).empty()) {
        log_step("[DEBUG] ping return code: " + std::to_string(run.exit_code));
      }
      // Decided by the answer text and not by the exit code, because ping on Windows can end with
      // 0 when a router merely reports the host unreachable.
      return output.find(ping.answer_marker) != std::string::npos;
    } catch (const std::exception& e) {
      log_step(std::string("⚠️ Chyba při pingu: ") + e.what());
      return false;
    }
  }

  // Returns the clicked point because click_menu searches around it. Errors from the capture or
  // the mouse use up an attempt just like a miss does.
  Point click_icon() {
    const int max = settings_.max_attempts;
    for (int t = 1; t <= max; ++t) {
      log_step("🔎 Pokus " + std::to_string(t) + "/" + std::to_string(max) + " – hledám FortiClient ikonu...");
      try {
        const platform::ScreenSize screen = platform::screen_size();
        // Full width, bottom strip only: on a screen 1080 pixels high the search covers rows 980
        // to 1079.
        const Point p = locate_on_screen(tools_, icon_, 0, screen.height - ICON_REGION_HEIGHT, screen.width,
                                         ICON_REGION_HEIGHT, ICON_CONFIDENCE);
        log_step("✅ FortiClient ikona nalezena.");
        platform::mouse_move(p.x, p.y);
        platform::mouse_click(platform::MouseButton::right);
        return p;
      } catch (const ImageNotFound& e) {
        log_step(std::string("❌ Ikona nenalezena (") + e.what() + ")");
      } catch (const std::exception& e) {
        log_step(std::string("⚠️ Neočekávaná chyba při hledání ikony: ") + e.what());
      }
      std::this_thread::sleep_for(PAUSE_AFTER_ICON_TRY);
    }
    log_step("❌ Nepodařilo se najít ikonu FortiClient.");
    notify("VPN Selhalo", "Ikona FortiClient nenalezena ❌");
    // Called outside the try block, so the handlers of the loop cannot turn the end of the task
    // into another attempt.
    end_with_failure();
  }

  // Retries only take new screenshots and do not click the icon again, so they rely on the menu
  // staying open. Running out of attempts ends the whole task instead of returning to connect_vpn
  // for another round.
  void click_menu(Point icon) {
    const int max = settings_.max_attempts;
    for (int t = 1; t <= max; ++t) {
      log_step("🔎 Pokus " + std::to_string(t) + "/" + std::to_string(max) + " – hledám '" + CONNECT_ENTRY + "'...");
      try {
        // For an icon at (1800, 1060) the search square starts at (1500, 760).
        const Point p = locate_on_screen(tools_, entry_, icon.x - MENU_REGION_HALF, icon.y - MENU_REGION_HALF,
                                         2 * MENU_REGION_HALF, 2 * MENU_REGION_HALF, MENU_CONFIDENCE);
        log_step(std::string("✅ '") + CONNECT_ENTRY + "' nalezen.");
        platform::mouse_move(p.x, p.y);
        platform::mouse_click(platform::MouseButton::left);
        return;
      } catch (const ImageNotFound&) {
        log_step(std::string("❌ Text '") + CONNECT_ENTRY + "' nenalezen.");
      } catch (const std::exception& e) {
        log_step(std::string("⚠️ Chyba při hledání textu '") + CONNECT_ENTRY + "': " + e.what());
      }
      std::this_thread::sleep_for(PAUSE_AFTER_MENU_TRY);
    }
    log_step(std::string("❌ Nepodařilo se najít '") + CONNECT_ENTRY + "'.");
    notify("VPN Selhalo", std::string("'") + CONNECT_ENTRY + "' nenalezen ❌");
    end_with_failure();
  }

  void connect_vpn() {
    // Pings before each round, so no click is made if the VPN has come up in the meantime. Only a
    // timeout leads to the next round; a missing icon or menu entry ends the task inside the click
    // methods.
    for (int a = 1; a <= settings_.max_attempts && !is_vpn_connected(); ++a) {
      log_step("🔁 Pokus č. " + std::to_string(a) + " o připojení VPN...");
      const Point icon = click_icon();
      std::this_thread::sleep_for(PAUSE_BEFORE_MENU);
      click_menu(icon);
      log_step("⏳ Čekám až se VPN připojí...");
      // A ping without an answer takes seconds of its own, so the wait is
      // bounded by the clock, not by the number of pings.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(CONNECT_WAIT_SECONDS);
      // The clock is read only between pings. A round begun just before the deadline can add its
      // one-second sleep and a ping of up to 8 seconds, so the wait may last about 19 seconds.
      while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        if (is_vpn_connected()) {
          log_step("✅ VPN připojena!");
          notify("VPN Připojeno", "VPN byla úspěšně připojena ✅");
          return;
        }
      }
      log_step("❌ VPN se nepřipojila do 10 sekund. Zkouším znovu...");
    }
    // The loop ends either on an answered ping or with its attempts used up. This last ping tells
    // the two apart and also accepts a connection that came up late.
    if (!is_vpn_connected()) {
      log_step("❌ VPN se nepodařilo připojit.");
      notify("VPN Selhalo", "Nepodařilo se připojit k VPN ❌");
      end_with_failure();
    }
  }

 private:
  const Settings& settings_;
  runtime::ImageTools& tools_;
  runtime::Image icon_;
  runtime::Image entry_;
};

// Only logs its finding; an unreachable path does not make the task fail.
void check_server(const std::string& server_path) {
  if (server_path.empty()) {
    log_step("[ERR] SERVER_PATH is empty in config.json");
    return;
  }
  std::error_code ec;
  // With an error code passed, exists returns false instead of throwing, so a network error is
  // reported as not reachable.
  if (!runtime::fs::exists(runtime::expand_user(runtime::path_from_utf8(server_path)), ec)) {
    log_step("[ERR] VPN connected but server path not reachable");
    return;
  }
  log_step("[DEBUG] SERVER_PATH reachable: " + server_path);
}

}  // namespace

void main(runtime::TaskRun& run) {
  runtime::bootstrap_task_logging(run, "pripojit_k_vpn");
  const Settings settings = read_settings(runtime::load_main_config_or_empty());

  const char* const keys[] = {"forti_icon", "connect_text", "vpn_icon"};
  std::vector<path> files;
  for (const char* key : keys) files.push_back(runtime::resolve_configured_path(key, false));
  log_step("📸 Hledám obrázek zde: " + runtime::path_to_utf8(files[0]));

  std::unique_ptr<runtime::ImageTools> tools;
  std::string tools_error;
  try {
    tools = run.services.image_tools();
  } catch (const std::exception& e) {
    tools_error = e.what();
  }
  std::vector<runtime::Image> images;
  for (const path& file : files) {
    Asset asset = check_asset(file, tools.get(), tools_error);
    if (asset.status != AssetStatus::ok) {
      log_step((asset.status == AssetStatus::missing ? "❌ Chyba: Obrázek chybí → "
                                                     : "❌ Chyba: Obrázek existuje, ale není čitelný jako platný "
                                                       "PNG/OpenCV asset → ") +
               runtime::path_to_utf8(file));
      log_step("❌ VPN automatika byla ukončena dřív, protože povinné assety nejsou validní.");
      end_with_failure();
    }
    images.push_back(std::move(asset.image));
  }

  Automation automation(settings, *tools, std::move(images[0]), std::move(images[1]));
  if (automation.is_vpn_connected()) {
    log_step("🟢 VPN už je připojena.");
    notify("VPN Aktivní", "VPN už je připojena 🟢");
  } else {
    automation.connect_vpn();
  }
  check_server(settings.server_path);
}

}  // namespace tasks::pripojit_k_vpn
