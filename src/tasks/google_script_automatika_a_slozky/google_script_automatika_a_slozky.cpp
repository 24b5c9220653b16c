#include "tasks/google_script_automatika_a_slozky/google_script_automatika_a_slozky.h"

#include "platform/browser.h"
#include "runtime/config_utils.h"
#include "runtime/errors.h"
#include "runtime/log_utils.h"
#include "runtime/run_lock.h"
#include "tasks/google_script_automatika_a_slozky/web_app_answer.h"
#include "tasks/google_script_automatika_a_slozky/web_app_request.h"
#include "tasks/klienti_folders/klienti_folders.h"

namespace tasks::google_script_automatika_a_slozky {

namespace {

using runtime::Json;

// Every line of this task goes through here, so that the web app's token
// never reaches the output or the log, whatever the web app echoes.
class Output {
 public:
  // The token is fixed for the object's lifetime, so the object has to be built before the first
  // line that could carry the token.
  explicit Output(std::string secret) : secret_(std::move(secret)) {}

  void step(const std::string& line) const { runtime::log_step(mask(line)); }
  void warn(const std::string& line) const { runtime::log_warn(mask(line)); }
  void err(const std::string& line) const { runtime::log_err(mask(line)); }
  std::string mask(const std::string& text) const { return mask_secret(text, secret_); }

  // The answer may span lines; shown as one, none of them can pass for a
  // line of the task or a control line of the launcher.
  void answer(const std::string& text) const { step("ℹ️ WebApp odpověď: " + runtime::one_line(text)); }

 private:
  std::string secret_;
};

// Prints nothing itself, so the caller reports the reason first.
[[noreturn]] void end_with_failure() {
  throw runtime::TaskExit{1};
}

// Returns silently when nothing is missing; otherwise it prints the state, the next step and the
// missing items, and ends the task before the browser or the web app is touched.
void check_runtime_ready(const WebAppSettings& s, const Output& out) {
  const auto missing = missing_runtime_items(s);
  if (missing.empty()) {
    return;
  }
  out.err("❌ Google runtime zatím není dokončen.");
  out.warn("⚠️ Stav: " + (s.runtime_status.empty() ? std::string("(neznamy)") : s.runtime_status));
  if (!s.runtime_status_detail.empty()) {
    out.warn("⚠️ Detail: " + s.runtime_status_detail);
  }
  out.warn(
      "⚠️ Dokončete v Google Sheetu krok Skripty > Povolit Tarvo Launcher a pak znovu spusťte setup/import.");
  out.warn("⚠️ Chybí: " + runtime::join(missing, ", "));
  end_with_failure();
}

// A convenience for the technician: the task goes on without it.
void open_spreadsheet(const std::string& address, const Output& out) {
  if (!platform::is_web_address(address)) {
    out.warn("⚠️ sheets_url v configu není webová adresa (http/https), v prohlížeči ji neotevírám.");
    return;
  }
  // Only a BrowserError is turned into a warning; another exception would still end the task.
  try {
    platform::open_web_address(address);
  } catch (const platform::BrowserError& error) {
    out.warn(std::string("⚠️ Google Sheet se nepodařilo otevřít v prohlížeči: ") + error.what());
  }
}

runtime::HttpResponse call_web_app(const WebAppSettings& s, const Output& out, const runtime::Services& services) {
  try {
    return services.http_client()->send(web_app_request(s));
  } catch (const runtime::HttpError& error) {
    const std::string reason = out.mask(error.what());
    out.warn("⚠️ Nelze spustit WebApp: " + reason);
    throw runtime::UserError(reason);
  }
}

}  // namespace

void main(runtime::TaskRun& run) {
  runtime::bootstrap_task_logging(run, "google_script_automatika_a_slozky");
  // Both tasks make the client folders in Klienti; two at once would race
  // for the same names.
  const runtime::RunLock single_run = runtime::hold_run_lock_or_exit(
      "klienti_folders", "❌ Zakládání složek klientů už běží v jiném okně. Tento běh nic nezakládá a končí.");

  const Json config = runtime::load_main_config(runtime::default_main_config(), true);
  const WebAppSettings settings = read_web_app_settings(config);
  const Output out(settings.runtime_token);
  check_runtime_ready(settings, out);

  if (!settings.mailbox.empty()) {
    out.step("📧 Čteme zprávy z " + settings.mailbox);
  } else {
    out.step("ℹ️ Google runtime je ve starsim sdilenem rezimu. Mailbox muze bezet pod sdilenym Google uctem.");
  }
  if (!settings.sheets_url.empty()) {
    open_spreadsheet(settings.sheets_url, out);
  }
  if (settings.web_app_url.empty()) {
    out.err("❌ Chybí Web App URL v configu.");
    end_with_failure();
  }

  const runtime::HttpResponse response = call_web_app(settings, out, run.services);
  const std::string content_type = response.header("Content-Type").value_or("");
  const std::string shown_answer = answer_text(content_type, response.body);
  if (response.status != 200) {
    out.err("❌ Chyba: " + std::to_string(response.status));
    out.answer(shown_answer);
    end_with_failure();
  }
  if (is_html_answer(content_type, response.body)) {
    out.warn("⚠️ WebApp nevrátila očekávanou JSON odpověď.");
    out.answer(shown_answer);
    end_with_failure();
  }

  const auto answer = parse_answer(response.body);
  const Json judged = answer ? *answer : Json();
  const std::string summary = summary_line(judged);
  switch (classify(judged)) {
    case Verdict::error: {
      out.err("❌ Automatika nahlásila chybu.");
      if (const auto issue = operational_issue(judged)) {
        out.warn("⚠️ Důvod: " + *issue);
      }
      if (!summary.empty()) out.step("📊 Shrnutí: " + summary);
      out.answer(shown_answer);
      end_with_failure();
    }
    case Verdict::skipped:
      out.step("⏭️ Automatika byla přeskočena.");
      break;
    case Verdict::success:
      out.step("✅ Automatika spuštěna.");
      break;
  }
  if (!summary.empty()) out.step("📊 Shrnutí: " + summary);
  out.answer(shown_answer);

  klienti_folders::create_client_folders(klienti_folders::klienti_root(config),
                                         klienti_folders::read_client_names(config, run.services), false);
}

}  // namespace tasks::google_script_automatika_a_slozky
