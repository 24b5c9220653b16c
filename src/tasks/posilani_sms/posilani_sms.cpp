#include "tasks/posilani_sms/posilani_sms.h"

#include "runtime/config_utils.h"
#include "runtime/json_members.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/secrets.h"
#include "tasks/posilani_sms/duplicate_check.h"
#include "tasks/posilani_sms/httpsms_api.h"
#include "tasks/posilani_sms/sms_text.h"
#include "tasks/posilani_sms/socket_detection.h"
#include "tasks/posilani_sms/yes_no.h"

#include <iostream>
#include <optional>

namespace tasks::posilani_sms {

namespace {

using runtime::Json;
using runtime::print_line;

// name is the file name. Besides the preview and the log it goes into the request identity, so
// renaming a template file changes the identity of the same job.
struct Template {
  std::string name;
  std::string text;
};

// A row may have fewer cells than the column asked for; the missing cell then reads as empty.
std::string cell(const std::vector<std::string>& row, std::size_t index) {
  return index < row.size() ? runtime::trim(row[index]) : std::string();
}

// nullopt means that the file is missing, is not a regular file or cannot be read. An empty file
// gives an empty text, so callers can tell the two apart.
std::optional<std::string> read_text_file(const runtime::fs::path& path) {
  std::error_code ec;
  if (!runtime::fs::is_regular_file(path, ec)) {
    return std::nullopt;
  }
  try {
    return runtime::utf8_with_replacement(runtime::read_file_bytes(path));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Everything the loop needs about the technician and the service.
struct Settings {
  bool test_mode = false;
  std::string api_key;
  std::string sender;
  std::string test_number;
  std::string technician_name;
  std::string signature;
  std::string api_url;
  bool api_key_unopenable = false;  // stored protected, but not for this user here
};

Settings read_settings(const Json& config) {
  Settings s;
  const auto test = config.find("sms_test_mode");
  s.test_mode = test != config.end() && runtime::json_truth(*test);
  s.api_key = runtime::trim(runtime::config_secret(config, "httpsms_api_key"));
  s.api_key_unopenable =
      runtime::config_secret_state(config, "httpsms_api_key") == runtime::StoredSecretState::unopenable;
  s.sender = runtime::config_text(config, "sms_from_number");
  s.test_number = runtime::config_text(config, "sms_test_to_number");
  s.technician_name = runtime::config_text(config, "technik_jmeno");
  if (s.technician_name.empty()) s.technician_name = runtime::config_text(config, "technik");
  s.signature = runtime::config_text(config, "technik_podpis");
  if (s.signature.empty()) s.signature = runtime::config_text(config, "technik_podpis_sms");
  if (s.signature.empty()) {
    s.signature = s.technician_name.empty() ? "Linkora technik" : s.technician_name + ", Linkora technik";
  }
  s.api_url = runtime::config_text(config, "httpsms_api_url");
  if (s.api_url.empty()) s.api_url = DEFAULT_HTTPSMS_API_URL;
  return s;
}

// One SMS log line; its marker decides the level.
class SmsLog {
 public:
  explicit SmsLog(bool test_mode) : suffix_(test_mode ? "_TEST" : "") {}

  void write(const std::string& marker, const std::vector<std::string>& fields) const {
    // The suffix directly follows the marker, as in SMS_SKIP_TEST, so the searches below still
    // find the marker in test mode.
    std::string line = marker + suffix_;
    for (const auto& f : fields) line += " " + f;
    if (line.find("SMS_ERR") != std::string::npos || line.find("SMS_EXC") != std::string::npos) {
      runtime::log_err(line);
    } else if (line.find("SMS_SKIP") != std::string::npos) {
      runtime::log_warn(line);
    } else {
      runtime::log_step(line);
    }
  }

 private:
  std::string suffix_;
};

struct Job {
  std::string recipient;
  std::string name;
  std::string address;
  std::string time_window;
  std::string detected_socket;
  std::string final_socket;
  bool socket_confirmed = false;
  const Template* tmpl = nullptr;
  std::string message;
  // The text as the preview shows it: the template's own lines, with every
  // value from the sheet on one line, so a cell cannot add lines of its own.
  std::string preview;
  std::string request_id;

  // sent_according_to_log searches for exactly "request_id=" and "to=" followed by these values.
  // Changing the form here alone would make the log fallback miss SMS messages that were sent.
  std::vector<std::string> head_fields() const {
    return {"request_id=" + request_id, "to=" + recipient, "name=" + name};
  }
  std::vector<std::string> tail_fields() const {
    return {"template=" + tmpl->name, std::string("socket_confirmed=") + (socket_confirmed ? "True" : "False"),
            "socket='" + final_socket + "'"};
  }
};

std::vector<std::string> join_fields(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void show_preview(const Job& job, const Settings& s, const std::string& date) {
  print_line("");
  print_line(std::string(80, '-'));
  print_line("📤 Náhled SMS k odeslání:");
  const auto show = [](const std::string& line) { print_line(runtime::one_line(line)); };
  show("➡️ Odesílatel: " + s.sender);
  show("➡️ Příjemce:   " + job.recipient);
  if (!job.name.empty()) show("➡️ Jméno:      " + job.name);
  if (!job.address.empty()) show("➡️ Adresa:     " + job.address);
  if (!job.time_window.empty()) show("➡️ Čas:        " + job.time_window);
  if (!date.empty()) show("➡️ Datum:      " + date);
  show("➡️ Šablona:    " + job.tmpl->name);
  show("➡️ Socket detekován: " + (job.detected_socket.empty() ? std::string("(nenalezen)") : job.detected_socket));
  print_line(std::string("➡️ Socket potvrzen: ") + (job.socket_confirmed ? "ano" : "ne"));
  show("➡️ Finální socket: " + (job.final_socket.empty() ? std::string("(prázdný)") : job.final_socket));
  show("➡️ request_id: " + job.request_id);
  print_line("➡️ Text:");
  print_line(job.preview);
}

// The job sheet's columns (A is 0); the date of the day is cell B1.
enum Column : std::size_t {
  // main prints the column letters as fixed text, so moving a column here means changing that line
  // too.
  COLUMN_TIME = 2,     // C
  COLUMN_NAME = 3,     // D
  COLUMN_ADDRESS = 4,  // E
  COLUMN_PHONE = 5,    // F
};

struct Templates {
  Template plain;
  Template socket;
};

// The plain template (required) and the socket template (the plain one when missing).
std::optional<Templates> load_templates() {
  const runtime::fs::path plain_path = runtime::resolve_configured_path("sms_template", false);
  const auto plain_text = read_text_file(plain_path);
  // Blank text is refused like a missing file, because every row without a confirmed socket code
  // depends on this template.
  if (!plain_text || runtime::is_blank(*plain_text)) {
    print_line("⚠️ Soubor " + runtime::path_to_utf8(plain_path.filename()) + " je prázdný nebo chybí!");
    return std::nullopt;
  }
  Templates t{{runtime::path_to_utf8(plain_path.filename()), *plain_text}, {}};
  const runtime::fs::path socket_path = runtime::resolve_configured_path("sms_socket_template", false);
  t.socket.name = runtime::path_to_utf8(socket_path.filename());
  // The fallback is for a file that cannot be read; one that exists but is empty is kept as it is.
  if (const auto text = read_text_file(socket_path)) {
    t.socket.text = *text;
  } else {
    runtime::log_warn("⚠️ Chybí " + t.socket.name + " (" + runtime::path_to_utf8(socket_path) +
                      "). Používám fallback " + t.plain.name + ".");
    // The name is copied along with the text, so preview, log and request identity name the
    // template that is really used.
    t.socket = t.plain;
  }
  return t;
}

// Sending counts as on unless the member is there and false: without an automation object, or with
// an empty one, the task goes on.
bool sending_switched_off(const Json& config) {
  const auto automation = config.find("automation");
  if (automation == config.end() || !automation->is_object()) return false;
  const auto send_sms = automation->find("send_sms");
  return send_sms != automation->end() && !runtime::json_truth(*send_sms);
}

// The settings that every SMS needs; false (and said why) when one is missing.
bool settings_complete(const Settings& settings) {
  if (settings.api_key.empty() && settings.api_key_unopenable) {
    // The key is there; telling the technician it is missing sends him to
    // look for the wrong fault.
    print_line(
        "❌ httpsms_api_key v config.json je uložený šifrovaně, ale na tomto počítači a pod tímto uživatelem "
        "ho nejde otevřít. Zadej klíč znovu v nastavení služeb.");
    return false;
  }
  if (settings.api_key.empty()) {
    print_line("❌ Chybí httpsms_api_key v config.json.");
    return false;
  }
  if (settings.sender.empty()) {
    print_line("❌ Chybí sms_from_number v config.json.");
    return false;
  }
  return true;
}

// One row's SMS: the template (the socket one when the technician confirms a
// detected socket code), the filled text and the request id.
Job build_job(const std::vector<std::string>& row, const std::string& recipient, const Templates& templates,
              const SocketPatterns& patterns, const Settings& settings, const std::string& date) {
  Job job;
  job.recipient = recipient;
  job.name = normalize_name(cell(row, COLUMN_NAME));
  job.address = cell(row, COLUMN_ADDRESS);
  job.time_window = cell(row, COLUMN_TIME);
  job.detected_socket = detect_socket(row, patterns);
  job.tmpl = &templates.plain;
  if (!job.detected_socket.empty() && ask_yes_no(runtime::one_line("Detekován socket kód '" + job.detected_socket +
                                                                   "'. Použít šablonu " + templates.socket.name + "?"),
                                                 false, std::cin)) {
    job.tmpl = &templates.socket;
    job.socket_confirmed = true;
    job.final_socket = clean_socket(job.detected_socket);
  }
  const std::map<std::string, std::string> values{{"jmeno", job.name},
                                                  {"adresa", job.address},
                                                  {"cas", job.time_window},
                                                  {"datum", date},
                                                  {"telefon", job.recipient},
                                                  {"socket", job.final_socket},
                                                  {"technik", settings.signature},
                                                  {"technik_jmeno", settings.technician_name}};
  job.message = runtime::trim(fill_sms_template(job.tmpl->text, values));
  std::map<std::string, std::string> shown_values;
  for (const auto& [key, value] : values) shown_values[key] = runtime::one_line(value);
  // The template's own line breaks stay; a control character of the
  // template itself is shown marked like any other.
  for (const std::string& line : runtime::split(runtime::trim(fill_sms_template(job.tmpl->text, shown_values)), '\n')) {
    job.preview += (job.preview.empty() ? "" : "\n") + runtime::one_line(line);
  }
  if (!job.message.empty()) {
    job.request_id = request_id_for(build_request_identity(
        {cell(row, COLUMN_PHONE), date, job.time_window, job.name, job.address, job.tmpl->name, job.final_socket}));
  }
  return job;
}

// An empty result of normalize_phone is replaced by the number as given, so the history is not
// asked with an empty owner or contact.
std::string phone_or_as_given(const std::string& phone) {
  const std::string normal = normalize_phone(phone);
  return normal.empty() ? phone : normal;
}

// Whether the SMS was sent before: the httpSMS history, or the log file when
// the history cannot be read. Logged and reported as skipped when it was.
bool already_sent(HttpSmsApi& api, const Job& job, const Settings& settings, const SmsLog& sms_log) {
  const std::string owner = phone_or_as_given(settings.sender);
  const std::string contact = phone_or_as_given(job.recipient);
  print_line(runtime::one_line("🔎 Kontrola duplicity přes httpSMS: owner=" + owner + ", contact=" + contact +
                               ", request_id=" + job.request_id));
  const HistoryCheck check = check_history(api, owner, contact, job.request_id, job.message);
  if (check.outcome == HistoryCheck::Outcome::already_sent) {
    const auto status_found = check.matched.find("status");
    std::string status = status_found != check.matched.end() && !status_found->is_null()
                             ? runtime::trim(runtime::json_text_form(*status_found))
                             : std::string();
    if (status.empty()) status = "(prázdný)";
    const auto id_found = check.matched.find("request_id");
    const bool has_id = id_found != check.matched.end() && !id_found->is_null() &&
                        !runtime::trim(runtime::json_text_form(*id_found)).empty();
    print_line("⚠️ Tato SMS už existuje v historii httpSMS. Přeskakuji.");
    print_line(runtime::one_line("   Telefon: " + job.recipient));
    print_line(runtime::one_line("   request_id: " + job.request_id));
    print_line(runtime::one_line("   status: " + status));
    sms_log.write(
        "⏭️ SMS_SKIP",
        join_fields(job.head_fields(),
                    join_fields({std::string("reason=") + (has_id ? "duplicate_api" : "duplicate_api_legacy_content"),
                                 "api_status=" + status},
                                job.tail_fields())));
    return true;
  }
  if (check.outcome != HistoryCheck::Outcome::failed) return false;
  print_line(runtime::one_line(
      "⚠️ Nepodařilo se načíst historii httpSMS. Používám fallback log.txt. Detail: " + check.error));
  const runtime::fs::path log_file = runtime::current_log_file().value_or(runtime::default_log_file());
  if (!sent_according_to_log(log_file, job.request_id, job.recipient)) return false;
  print_line("⚠️ Tato SMS už byla odeslána (fallback podle logu).");
  print_line(runtime::one_line("   Telefon: " + job.recipient));
  print_line(runtime::one_line("   request_id: " + job.request_id));
  sms_log.write("⏭️ SMS_SKIP",
                join_fields(job.head_fields(),
                            join_fields({"reason=duplicate_log", "history_error=" + quote_log_text(check.error)},
                                        job.tail_fields())));
  return true;
}

// Sends the SMS; true when the service accepted it. Every outcome is logged.
bool send_sms(HttpSmsApi& api, const Job& job, const Settings& settings, const SmsLog& sms_log) {
  try {
    const SendResult result = api.send(settings.sender, job.recipient, job.message, job.request_id);
    if (result.accepted()) {
      sms_log.write("✅ SMS_SENT", join_fields(job.head_fields(), job.tail_fields()));
      print_line("✅ SMS úspěšně odeslána!");
      return true;
    }
    sms_log.write(
        "⚠️ SMS_ERR",
        join_fields(job.head_fields(),
                    join_fields({"provider_payload=" + quote_log_text(result.payload.shown())}, job.tail_fields())));
    print_line("❌ SMS se nepodařilo odeslat.");
  } catch (const runtime::HttpError& error) {
    sms_log.write("❌ SMS_EXC",
                  join_fields(job.head_fields(), join_fields({std::string("err=") + error.what()}, job.tail_fields())));
    print_line(runtime::one_line(std::string("❌ Chyba připojení: ") + error.what()));
  }
  return false;
}

}  // namespace

void main(runtime::TaskRun& run) {
  runtime::bootstrap_task_logging(run, "posilani_sms");

  const std::optional<Templates> templates = load_templates();
  if (!templates) return;
  const Json config = runtime::load_main_config(runtime::default_main_config(), true);
  if (sending_switched_off(config)) {
    print_line(
        "ℹ️ Odesilani SMS je v Tarvo Launcher nastaveni vypnute. Nejdriv ho zapnete, pokud ho chcete "
        "pouzit.");
    return;
  }

  const SocketPatterns patterns = load_socket_patterns();
  const JobSheet sheet = read_job_sheet(config, run.services);
  if (sheet.rows.empty()) {
    print_line("⚠️ Google Sheet je prázdný.");
    return;
  }
  const Settings settings = read_settings(config);
  print_line("📄 Použité sloupce: B1=datum, C=čas, D=jméno, E=adresa, F=telefon");
  if (settings.test_mode) {
    print_line("🚧 TEST MODE ACTIVE — všechny SMS budou odeslány na TEST_TO_NUMBER");
  }
  if (!settings_complete(settings)) return;

  HttpSmsApi api(settings.api_url, settings.api_key, run.services);
  const SmsLog sms_log(settings.test_mode);
  const std::string date = runtime::trim(sheet.date_cell);
  int sent = 0;
  int skipped = 0;

  for (const auto& row : sheet.rows) {
    const std::string phone = cell(row, COLUMN_PHONE);
    if (phone.empty()) {
      continue;
    }
    const std::string recipient = settings.test_mode ? settings.test_number : phone;
    if (settings.test_mode && recipient.empty()) {
      print_line("❌ TEST_MODE je zapnutý, ale chybí sms_test_to_number.");
      return;
    }
    const Job job = build_job(row, recipient, *templates, patterns, settings, date);
    if (job.message.empty()) {
      print_line(runtime::one_line("⚠️ Prázdná SMS pro " + job.recipient + ", přeskočeno."));
      ++skipped;
      continue;
    }
    if (!settings.test_mode && already_sent(api, job, settings, sms_log)) {
      ++skipped;
      continue;
    }
    show_preview(job, settings, date);
    if (!ask_yes_no("Odeslat tuto SMS?", false, std::cin)) {
      sms_log.write("⏭️ SMS_SKIP", join_fields(job.head_fields(), job.tail_fields()));
      ++skipped;
      continue;
    }
    if (send_sms(api, job, settings, sms_log)) ++sent;
  }
  print_line("");
  print_line(std::string(60, '='));
  print_line("Hotovo. Odesláno: " + std::to_string(sent) + ", přeskočeno: " + std::to_string(skipped));
}

}  // namespace tasks::posilani_sms
