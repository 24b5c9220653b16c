#include "tasks/automatizace/automatizace.h"

#include "runtime/child_output_protocol.h"
#include "runtime/errors.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/task_registry.h"

#include <cstdio>
#include <ctime>
#include <exception>

namespace tasks::automatizace {

namespace {

namespace fs = runtime::fs;
using runtime::log_err;
using runtime::log_step;

constexpr const char* OWN_CONTEXT = "automatizace";

struct Step {
  const char* task_name;
  const char* title;
};

constexpr Step STEPS[] = {
    {"pripojit_k_vpn", "🔌 [1/3] Připojení k VPN"},
    {"kopirovat_data_na_server", "📂 [2/3] Kopírování dat na server"},
    {"google_script_automatika_a_slozky", "🚀 [3/3] Automatika a složky z Google Scriptu"},
};

std::string now_text() {
  return runtime::format_task_timestamp(std::time(nullptr));
}

// The registry's task id for the step's script; a script the registry knows
// only by the step's own name still runs under that name.
std::string step_task_id(const Step& step, const fs::path& script) {
  std::string task_id = runtime::resolve_task_id_for_script(script);
  if (task_id.empty() && runtime::build_task_registry().find(step.task_name) != nullptr) {
    task_id = step.task_name;
  }
  return task_id;
}

void run_step(const Step& step, runtime::TaskRun& run) {
  runtime::announce_log_context(OWN_CONTEXT);
  const fs::path script = runtime::resolve_script_path(step.task_name);
  const std::string task_id = step_task_id(step, script);
  const std::string shown_script = runtime::path_to_utf8(script);

  log_step(std::string(80, '-'));
  log_step("🕒 " + now_text());
  log_step(std::string("▶ ") + step.title);
  log_step("   Skript: " + shown_script);
  if (!task_id.empty()) {
    log_step("   Task ID: " + task_id);
  }
  if (task_id.empty()) {
    std::error_code ec;
    // A file that exists but belongs to no task cannot be run either: this
    // program runs tasks only through the registry.
    log_err(fs::exists(script, ec) ? "❌ CHYBA: skript není registrovaný task: " + shown_script
                                   : "❌ CHYBA: skript neexistuje: " + shown_script);
    throw runtime::TaskExit{1};
  }

  // Each step runs in a run of its own: a stop it was asked and the context
  // it announced end with it; what the pipeline takes over, it takes here.
  runtime::TaskRun step_run;
  try {
    step_run = runtime::execute_registered_task(task_id, {}, run.services);
  } catch (const runtime::TaskExit& exit) {
    runtime::announce_log_context(OWN_CONTEXT);
    log_err("❌ Krok skončil s kódem " + std::to_string(exit.code) + ": " + step.title);
    // The remaining steps did not run, so the run as a whole failed even when
    // the step called its own early end a success.
    throw runtime::TaskExit{exit.code == 0 ? 1 : exit.code};
  } catch (const runtime::RegistryError& error) {
    // The step ends as it would in a process of its own.
    const int code = runtime::report_registry_error(error);
    runtime::announce_log_context(OWN_CONTEXT);
    log_err("❌ Krok skončil s kódem " + std::to_string(code) + ": " + step.title);
    throw runtime::TaskExit{code};
  } catch (const std::exception& error) {
    std::fflush(stdout);
    runtime::announce_log_context(OWN_CONTEXT);
    log_err(std::string("❌ Výjimka v kroku: ") + step.title);
    runtime::write_error_chain("❌ ", error);
    throw runtime::TaskExit{1};
  } catch (...) {
    std::fflush(stdout);
    runtime::announce_log_context(OWN_CONTEXT);
    log_err(std::string("❌ Výjimka v kroku: ") + step.title);
    runtime::write_stderr_line("❌ neznámá chyba");
    throw runtime::TaskExit{1};
  }
  runtime::announce_log_context(OWN_CONTEXT);
  runtime::log_ok(std::string("✅ HOTOVO: ") + step.title);

  // The copy step takes the launcher's stop request to finish the file in
  // hand and then ends normally; the request is for the whole run, so no
  // later step may start (the web app would otherwise be called after Stop).
  if (step_run.stop.requested()) {
    run.stop.request();
    runtime::log_warn("⚠️ STOP: automatika přerušena na žádost uživatele, další kroky nespouštím.");
    throw runtime::TaskExit{1};
  }
}

}  // namespace

void main(runtime::TaskRun& run) {
  runtime::bootstrap_task_logging(run, OWN_CONTEXT);
  runtime::log_header("🚀 AUTOMATIKA START");
  log_step("🕒 Spuštěno: " + now_text());
  for (const Step& step : STEPS) {
    run_step(step, run);
  }
  runtime::log_header("✅ AUTOMATIKA HOTOVO");
  log_step("🕒 Ukončeno: " + now_text());
}

}  // namespace tasks::automatizace
