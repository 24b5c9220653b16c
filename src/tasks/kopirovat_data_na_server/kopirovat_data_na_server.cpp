#include "tasks/kopirovat_data_na_server/kopirovat_data_na_server.h"

#include "platform/platform.h"
#include "runtime/child_output_protocol.h"
#include "runtime/config_utils.h"
#include "runtime/google_sheets.h"
#include "runtime/json_members.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/run_lock.h"
#include "tasks/kopirovat_data_na_server/console.h"
#include "tasks/kopirovat_data_na_server/copy_rules.h"
#include "tasks/kopirovat_data_na_server/folder_copy.h"
#include "tasks/kopirovat_data_na_server/job_files.h"
#include "tasks/kopirovat_data_na_server/progress_report.h"
#include "tasks/kopirovat_data_na_server/share_guard.h"

#include <QDate>

#include <algorithm>
#include <ctime>
#include <optional>

namespace tasks::kopirovat_data_na_server {

namespace {

namespace fs = runtime::fs;
using runtime::Json;
using runtime::log_step;
using runtime::log_warn;
using runtime::path_to_utf8;
using runtime::print_line;

std::string now_text() {
  return runtime::format_task_timestamp(std::time(nullptr));
}

CivilDate today() {
  const QDate date = QDate::currentDate();
  return {date.year(), date.month(), date.day()};
}

std::string read_b1(const Json& config, const std::string& spreadsheet_id, const runtime::Services& services) {
  const auto client = runtime::authorize_from_config(config, runtime::GoogleScopes::sheets_and_drive, services.http);
  return client.worksheet(spreadsheet_id, runtime::JOB_WORKSHEET).acell("B1").value_or("");
}

// Sorted, so that folders are handled in the same order on every system. The month archive lies in
// Klienti too, so once it exists it is part of this list, and copy_day sorts it out by
// folder_belongs_to_day alone.
std::vector<fs::path> sub_folders(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::error_code ec;
    if (entry.is_directory(ec)) {
      found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The signal handler shows the notice on the terminal; the log file gets it
// from here, where writing a file is safe.
class StopCheck {
 public:
  explicit StopCheck(const runtime::StopRequest& request) : request_(request) {}

  bool operator()() {
    if (!request_.requested()) {
      return false;
    }
    if (!logged_) {
      runtime::append_log_line(STOP_NOTICE);
      logged_ = true;
    }
    return true;
  }

 private:
  const runtime::StopRequest& request_;
  bool logged_ = false;
};

// Runs first in main, because a value set later would come too late for code that has already
// looked for it. Outside Windows the body is empty.
void prepare_windows_environment() {
#if defined(_WIN32)
  // Libraries that keep per-user files expect APPDATA, which a process
  // started with a reduced environment may lack.
  if (!platform::get_env("APPDATA")) {
    if (const auto profile = platform::get_env("USERPROFILE")) {
      platform::set_env("APPDATA", *profile + "\\AppData\\Roaming");
    }
  }
#endif
}

struct CopySettings {
  std::string spreadsheet_id;
  fs::path klienti;
  fs::path server;
};

// The settings the copy needs, logged, with both folders checked to exist.
CopySettings read_copy_settings(const Json& config) {
  CopySettings settings;
  settings.spreadsheet_id = runtime::config_text(config, "spreadsheet_id");
  if (settings.spreadsheet_id.empty()) {
    throw runtime::UserError("Chybí spreadsheet_id v config.json.");
  }
  const fs::path credentials = runtime::google_credentials_path(config);
  settings.klienti = runtime::resolve_optional_path(runtime::config_path_text(config, "klienti_path"), "klienti_path");
  settings.server = runtime::resolve_optional_path(runtime::config_path_text(config, "server_path"), "server_path");
  log_step("⚙️ Načten config.json:");
  log_step("   - google_credentials: " + path_to_utf8(credentials));
  log_step("   - spreadsheet_id:     " + settings.spreadsheet_id);
  log_step("   - klienti_path:       " + path_to_utf8(settings.klienti));
  log_step("   - server_path:        " + path_to_utf8(settings.server));

  std::error_code ec;
  if (!fs::is_directory(settings.klienti, ec)) {
    throw runtime::UserError("Složka Klienti nenalezena: " + path_to_utf8(settings.klienti));
  }
  if (!fs::is_directory(settings.server, ec)) {
    throw runtime::UserError("Server base složka nenalezena: " + path_to_utf8(settings.server));
  }
  return settings;
}

// What one run needs to copy any day of the month.
struct MonthCopy {
  const ShareGuard& share;
  fs::path month_on_server;
  fs::path archive_month;
  const std::vector<fs::path>& client_folders;
  const DaySelection& selection;
  ProgressPrinter& progress;
  StopCheck& stop;
  const runtime::TaskRun& run;
};

// A set share_lost means the day was cut short and no further day may start; did_anything still
// tells whether earlier folders of the day were handled.
struct DayOutcome {
  bool did_anything = false;
  std::optional<std::string> share_lost;
};

DayOutcome copy_day(const MonthCopy& month, int day) {
  const std::string day_name = day_folder_name(day, month.selection.month, month.selection.year);
  std::vector<fs::path> matching;
  for (const auto& folder : month.client_folders) {
    if (folder_belongs_to_day(path_to_utf8(folder.filename()), day)) {
      matching.push_back(folder);
    }
  }
  print_line("");
  log_step(std::string(90, '-'));
  log_step("📅 Den: " + day_name + " | Match složek: " + std::to_string(matching.size()));

  const FolderTargets targets{month.share, month.month_on_server / runtime::path_from_utf8(day_name),
                              month.archive_month, month.run};
  DayOutcome outcome;
  for (const auto& folder : matching) {
    if (month.stop()) {
      print_line("");
      log_warn("⚠️ STOP: přerušeno – končím na žádost uživatele.");
      break;
    }
    try {
      month.share.check();
      outcome.did_anything = copy_client_folder(folder, targets, month.progress).did_anything() || outcome.did_anything;
    } catch (const ShareLost& lost) {
      outcome.share_lost = lost.what();
      return outcome;
    } catch (const std::exception& error) {
      // One folder's trouble (say, its destination cannot be made) leaves
      // the other folders of the day to try.
      print_line("");
      runtime::log_err("❌ CHYBA ve složce " + path_to_utf8(folder.filename()) + ": " +
                       error_text(error, month.month_on_server));
    }
  }
  remove_empty_folder_quietly(targets.server_day_folder);
  if (!outcome.did_anything) {
    log_step("ℹ️ Pro " + day_name + " nebylo nic zkopírováno.");
  }
  return outcome;
}

}  // namespace

void main(runtime::TaskRun& run) {
  prepare_windows_environment();
  runtime::bootstrap_task_logging(run, "kopirovat_data_na_server");
  // Two runs on one share would both number and copy the same files.
  const runtime::RunLock single_run = runtime::hold_run_lock_or_exit(
      "kopirovat_data_na_server",
      "❌ Kopírování na server už běží (z jiného okna nebo z automatiky). Tento běh nic nekopíruje a končí.");
  const bool escapes = enable_escape_sequences();
  const StopRequestScope stop_signals(run.stop);
  StopCheck stop(run.stop);

  const fs::path log_file = runtime::set_log_file(path_to_utf8(runtime::resolve_configured_path("log_file", false)));
  runtime::log_header("KOPÍROVAT DATA NA SERVER");
  runtime::log_block("START", {"🕒 Spuštěno: " + now_text(), "📄 Log: " + path_to_utf8(log_file)});

  const Json config = runtime::load_main_config(runtime::default_main_config(), true);
  runtime::configure_from_config(config);
  const CopySettings settings = read_copy_settings(config);

  log_step("🌐 Připojuji se na Google Sheets...");
  const std::string b1 = read_b1(config, settings.spreadsheet_id, run.services);
  const DaySelection selection = select_days(b1, today());
  const std::string month_name = month_folder_name(selection.year, selection.month);
  const fs::path month_on_server = settings.server / runtime::path_from_utf8(month_name);
  // The one place where folders of the share above a day folder are made:
  // from here on the run only checks that this month folder is still the one.
  fs::create_directories(month_on_server);
  const ShareGuard share(month_on_server);
  const std::string prefixes = day_prefixes_label(selection.days);
  log_step("🗓️ B1: " + b1);
  log_step("🔎 Hledám prefixy složek: " + prefixes);
  log_step("📂 Zdroj (Klienti): " + path_to_utf8(settings.klienti));
  log_step("🗃️ Cíl (server):    " + path_to_utf8(month_on_server));
  const std::vector<fs::path> client_folders = sub_folders(settings.klienti);
  log_step("📌 Nalezeno složek v Klienti: " + std::to_string(client_folders.size()));

  ProgressPrinter progress(
      choose_progress_mode(standard_output_is_terminal(), escapes, runtime::progress_events_enabled()), escapes,
      terminal_width());
  const MonthCopy month{share,
                        month_on_server,
                        settings.klienti / runtime::path_from_utf8(month_name),
                        client_folders,
                        selection,
                        progress,
                        stop,
                        run};
  bool anything = false;
  std::optional<std::string> share_lost;
  for (const int day : selection.days) {
    if (stop()) {
      print_line("");
      log_warn("⚠️ STOP: přerušeno před dalším dnem.");
      break;
    }
    const DayOutcome outcome = copy_day(month, day);
    anything = anything || outcome.did_anything;
    if (outcome.share_lost) {
      share_lost = outcome.share_lost;
      break;
    }
  }

  print_line("");
  log_step(std::string(90, '='));
  if (share_lost) {
    // Not a normal end: the launcher and the automation must see it failed.
    runtime::log_err("❌ " + *share_lost);
    log_step("🕒 Ukončeno: " + now_text());
    throw runtime::TaskExit{1};
  }
  if (stop()) {
    log_warn("⚠️ Kopírování bylo přerušeno uživatelem.");
  } else if (!anything) {
    runtime::log_err("❌ Nenalezeny žádné použitelné složky s prefixy (" + prefixes + ")");
  } else {
    runtime::log_ok("✅ Kopírování a archivace dokončena.");
  }
  log_step("🕒 Ukončeno: " + now_text());
}

}  // namespace tasks::kopirovat_data_na_server
