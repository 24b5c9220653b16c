#include "tasks/SouhrnMesicu/SouhrnMesicu.h"

#include "runtime/child_output_protocol.h"
#include "runtime/child_process.h"
#include "runtime/config_utils.h"
#include "runtime/errors.h"
#include "runtime/json_members.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/run_lock.h"
#include "runtime/runtime_roots.h"
#include "tasks/SouhrnMesicu/month_summary.h"
#include "tasks/SouhrnMesicu/server_month.h"

#include <QDate>

#include <cstdio>
#include <ctime>
#include <iostream>

namespace tasks::SouhrnMesicu {

namespace {

using runtime::Json;
using runtime::log_step;
using runtime::path_to_utf8;

constexpr const char* RED_BACKGROUND = "\x1b[41m";
constexpr const char* RESET_COLOURS = "\x1b[0m";

std::string now_text() {
  return runtime::format_task_timestamp(std::time(nullptr));
}

// The prompt stays open on its line, so the answer is typed right after it.
std::string ask(const std::string& prompt) {
  std::fwrite(prompt.data(), 1, prompt.size(), stdout);
  std::fflush(stdout);
  std::string line;
  if (!std::getline(std::cin, line)) {
    throw runtime::UserError("Na otázku nepřišla odpověď (vstup skončil).");
  }
  return runtime::trim(line);
}

// Without the VPN or the server there is nothing to summarise and nothing
// was written, so the task ends safely, but as a failure: a caller that
// looks at the status must not take a run without a report for a done one.
[[noreturn]] void end_unreached(const std::string& message) {
  log_step(message);
  log_step("[SYS] Souhrn měsíců aborted safely.");
  throw runtime::TaskExit{1};
}

// A month the server does not hold is an answer, not a failure.
void end_quietly(const std::string& message) {
  log_step(message);
  log_step("[SYS] Souhrn měsíců aborted safely.");
}

// The count file as it is before this run; nothing when there is none. A file
// that is no UTF-8 text is not rewritten, so that no record in it is lost.
std::optional<std::string> read_count_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    return std::nullopt;
  }
  if (!fs::is_regular_file(file, ec)) {
    throw runtime::UserError("Nelze přečíst soubor " + path_to_utf8(file) + ": není to soubor.");
  }
  std::string bytes;
  try {
    bytes = runtime::read_file_bytes(file);
  } catch (const std::exception& e) {
    throw runtime::UserError("Nelze přečíst soubor " + path_to_utf8(file) + ": " + e.what());
  }
  if (!runtime::is_valid_utf8(bytes)) {
    throw runtime::UserError("Soubor " + path_to_utf8(file) + " není text v UTF-8, nepřepisuji ho.");
  }
  return bytes;
}

void write_text_file(const fs::path& file, const std::string& text) {
  try {
    runtime::write_file_safely(file, text);
  } catch (const std::exception& e) {
    throw runtime::UserError("Nelze zapsat soubor " + path_to_utf8(file) + ": " + e.what());
  }
}

struct MonthOnServer {
  Json config;
  fs::path folder;
};

// Brings up the VPN and finds the month's folder on the share; ends the task
// with a failure when the share cannot be reached. Nothing when the share has
// no folder for the month (said on screen, not a failure).
std::optional<MonthOnServer> reach_month_folder(const std::string& own_path, int year, int month,
                                                const std::string& month_label) {
  log_step("🔌 Připojuji k VPN...");
  const runtime::SubprocessResult vpn =
      runtime::run_script_subprocess(runtime::resolve_script_path("pripojit_k_vpn"), runtime::get_runtime_root(),
                                     std::nullopt, /*hide_window=*/true, /*check=*/false, /*passthrough_output=*/true);
  runtime::announce_log_context(own_path);
  if (vpn.exit_code != 0) {
    end_unreached("[ERR] VPN script exited with code " + std::to_string(vpn.exit_code));
  }

  Json config = runtime::load_main_config_or_empty();
  std::string server_text;
  try {
    server_text = runtime::config_path_text(config, "server_path");
  } catch (const runtime::UserError& wrong_type) {
    end_unreached(wrong_type.what());
  }
  if (server_text.empty()) {
    end_unreached("[ERR] SERVER_PATH is empty in config.json");
  }
  const fs::path server = runtime::resolve_relative_path(server_text);
  std::error_code ec;
  if (!fs::exists(server, ec)) {
    end_unreached("[ERR] VPN connected but server path not reachable");
  }
  std::optional<fs::path> month_folder;
  try {
    month_folder = find_month_folder(server, year, month);
  } catch (const std::exception& e) {
    end_unreached(std::string("[ERR] SERVER_PATH not reachable. VPN not connected? (") + e.what() + ")");
  }
  if (!month_folder) {
    end_quietly("❌ Složka pro " + month_label + " nebyla nalezena v " + path_to_utf8(server));
    return std::nullopt;
  }
  return MonthOnServer{std::move(config), *month_folder};
}

struct MonthCounts {
  std::vector<DayCount> day_counts;
  std::optional<long long> fewest;
  long long most = 0;
};

// Each day's clients with their file counts on screen and in the log; a
// client folder with fewer files than the smallest minimum ever recorded
// stands out in red.
MonthCounts count_month(const DayFolders& days, const std::vector<std::string>& words,
                        std::optional<long long> minimum) {
  MonthCounts counts;
  for (const DayFolder& day : days.days) {
    const std::vector<ClientFolder> clients = count_clients(day.path, words);
    log_step(day.name + " - " + std::to_string(clients.size()) + " klientů");
    for (const ClientFolder& client : clients) {
      const std::string line = display_name(client.name) + " - " + std::to_string(client.files) + " souborů";
      if (minimum && client.files < *minimum) {
        runtime::print_line(RED_BACKGROUND + line + RESET_COLOURS);
        runtime::append_log_line(line);
      } else {
        log_step(line);
      }
      counts.fewest = counts.fewest ? std::min(*counts.fewest, client.files) : client.files;
      counts.most = std::max(counts.most, client.files);
    }
    log_step("");
    counts.day_counts.push_back({day.date, static_cast<long long>(clients.size())});
  }
  return counts;
}

}  // namespace

void main(runtime::TaskRun& run) {
  const std::string own_path = run.own_path("SouhrnMesicu");
  runtime::bootstrap_task_logging(run, own_path);
  // Two runs would each rewrite the count file from what they read before.
  const runtime::RunLock single_run = runtime::hold_run_lock_or_exit(
      "SouhrnMesicu", "❌ Měsíční souhrn už běží v jiném okně. Tento běh nic nezapisuje a končí.");

  const QDate today = QDate::currentDate();
  const int month =
      read_month_answer(ask("Zadej číslo měsíce (např. 3) (nebo nech prázdné pro aktuální měsíc): "), today.month());
  const int year = read_year_answer(ask("Zadej rok (nebo nech prázdné pro aktuální rok): "), today.year());
  const std::string month_label = two_digits(month) + "." + std::to_string(year);

  log_step("");
  log_step(std::string(80, '='));
  log_step("🕒 Spuštěno: " + now_text());
  const std::optional<MonthOnServer> on_server = reach_month_folder(own_path, year, month, month_label);
  if (!on_server) {
    return;
  }

  const DayFolders days = list_day_folders(on_server->folder, year, month);
  for (const std::string& name : days.passed_over) {
    log_step("⏭️ Přeskakuji složku, která není den měsíce " + month_label + ": " + display_name(name));
  }
  const fs::path count_file = runtime::resolve_configured_path("count_file", false);
  const std::optional<std::string> count_text = read_count_file(count_file);
  const std::optional<long long> minimum = count_text ? recorded_minimum(*count_text) : std::nullopt;
  runtime::enable_windows_virtual_terminal_processing();

  const MonthCounts counts = count_month(days, ignore_words(on_server->config), minimum);
  const MonthFooter footer = month_footer(year, month, counts.day_counts);
  log_step("🧮 Celkový počet klientů za " + month_label + ": " + std::to_string(footer.total_clients));
  log_step("📦 Minimum souborů ve složce: " + (counts.fewest ? std::to_string(*counts.fewest) : std::string("-")));
  log_step("📦 Maximum souborů ve složce: " + std::to_string(counts.most));

  write_text_file(count_file, updated_count_file(count_text, count_file_block(year, month, counts.fewest, counts.most,
                                                                              footer.total_clients)));
  const fs::path report = runtime::get_technik_root() / runtime::path_from_utf8("Souhrn Měsíce") /
                          runtime::path_from_utf8(month_report_file_name(year, month));
  write_text_file(report, month_report_text(year, month, counts.day_counts));

  log_step("📊 Export souhrn: klientů=" + std::to_string(footer.total_clients) +
           ", dny=" + std::to_string(footer.worked_days) + "/" + std::to_string(footer.possible_days) +
           ", průměr=" + format_average(footer.average));
  log_step("📝 Souhrn uložen: " + path_to_utf8(report));
  log_step("🕒 Ukončeno: " + now_text());
}

}  // namespace tasks::SouhrnMesicu
