/*
 * Turns the update helper's status file and the result of the last check into text for the panel,
 * the status bar and the version dialog. take_pending_update_status consumes the file and yields a
 * JSON object of the kind that post_update_report and describe_last_install put into words. For
 * the dialog, collect_version_dialog_info gathers all values first, and version_dialog_text then
 * only formats them.
 */
#include "launcher/update/update_status.h"

#include "runtime/json_members.h"
#include "runtime/runtime_roots.h"
#include "runtime/text.h"

#include <stdexcept>
#include <vector>

namespace launcher {

using runtime::trim;

namespace {

// The status file's versions as the panel and the dialog show them.
std::string status_version_text(const Json& status) {
  const std::string source = runtime::member_text(status, "source_version");
  const std::string target = runtime::member_text(status, "target_version");
  // One known version is enough for a text; only when both are empty does the result stay empty,
  // and callers then leave out the version part.
  if (source.empty() && target.empty()) return {};
  return version_transition_text(source, target);
}

}  // namespace

PendingUpdateStatus take_pending_update_status(const fs::path& file) {
  PendingUpdateStatus pending;
  std::error_code ec;
  // With the error code overload a failed lookup does not throw: it counts as no file, and nothing
  // is deleted.
  if (!fs::exists(file, ec)) return pending;
  // Set before reading, so a broken file comes back as found with an error text and no status,
  // which differs from no file at all.
  pending.found = true;
  try {
    // The marks go before the trim, so a file holding just a mark and a line feed ends up empty
    // and is taken as {} instead of failing in the parser.
    const std::string text = trim(runtime::replace_all(runtime::read_file_bytes(file), "\xEF\xBB\xBF", ""));
    Json value = text.empty() ? Json::object() : runtime::parse_json_text(text);
    // Valid JSON such as [] or 3 is refused too, because later code reads named members. The throw
    // lands in the handler below, and this text becomes the error.
    if (!value.is_object()) throw std::runtime_error("Stav aktualizace nema podobu JSON objektu.");
    pending.status = std::move(value);
  } catch (const std::exception& error) {
    pending.error = error.what();
  }
  // Placed after the try block so that readable and broken files are both removed. If removal
  // fails, the next call finds the same file again.
  fs::remove(file, ec);
  return pending;
}

// Only "success", in any letter case, counts as success; every other state, an empty one included,
// is reported as a failed update.
PostUpdateReport post_update_report(const Json& status, std::string_view installed_version) {
  PostUpdateReport report;
  const std::string state = runtime::to_lower(runtime::member_text(status, "status"));
  const std::string phase = runtime::member_text(status, "phase");
  const std::string message = runtime::member_text(status, "message");
  report.version_text = status_version_text(status);
  if (state == "success") {
    const std::string summary = message.empty() ? "Aktualizace byla dokoncena." : message;
    std::string version = runtime::member_text(status, "target_version");
    // The version comes from the status first, then from the running installation, then from a
    // generic phrase. An empty target with " 2.1 " installed gives "Aktualizace dokoncena: 2.1."
    if (version.empty()) version = trim(installed_version);
    if (version.empty()) version = "nova verze";
    report.success = true;
    report.log_line = "✅ Post-update: " + summary;
    report.status_message = "Aktualizace dokoncena: " + version + ".";
    report.status_timeout_ms = 5000;
    report.panel_title = "Aktualizace dokoncena";
    report.panel_status = summary;
    return report;
  }
  const std::string summary = message.empty() ? "Posledni aktualizace se nedokoncila." : message;
  // With phase "copy" and no message, the panel reads "Posledni aktualizace se nedokoncila. (faze:
  // copy)"; without a phase nothing is appended.
  const std::string suffix = phase.empty() ? "" : " (faze: " + phase + ")";
  report.log_line = "⚠️ Post-update: " + summary + suffix;
  report.status_message = "Posledni aktualizace selhala.";
  report.status_timeout_ms = 7000;
  report.panel_title = "Posledni aktualizace se nedokoncila";
  report.panel_status = summary + suffix;
  return report;
}

std::string describe_last_check(const std::optional<UpdateCheckResult>& result) {
  if (!result) return "Zadne zaznamy.";
  std::string text;
  // Tested before ok, so a skipped check is described as skipped whatever its ok flag says.
  if (result->skipped) {
    text = result->message.empty() ? "Kontrola byla preskocena." : result->message;
  } else if (!result->ok) {
    text = result->error.empty() ? "Kontrola selhala bez detailu." : result->error;
  } else if (result->update_available) {
    text = "Dostupna verze " + unknown_if_empty(result->latest_version) + " (lokalni " +
           unknown_if_empty(result->local_version) + ").";
  } else {
    text = "Mate aktualni verzi (" + unknown_if_empty(result->local_version) + ").";
  }
  return result->checked_at.empty() ? text : result->checked_at + ": " + text;
}

// Unlike post_update_report, this does not treat an unknown state as a failure: its message is
// shown as it stands, with the versions added.
std::string describe_last_install(const std::optional<Json>& status) {
  if (!status) return "Zadne zaznamy.";
  const std::string state = runtime::to_lower(runtime::member_text(*status, "status"));
  const std::string message = runtime::member_text(*status, "message");
  const std::string versions = status_version_text(*status);
  const std::string version_part = versions.empty() ? "" : " (" + versions + ")";
  std::string text;
  if (state == "success") {
    text = (message.empty() ? "Aktualizace byla dokoncena." : message) + version_part;
  } else if (state == "error") {
    text = (message.empty() ? "Aktualizace selhala." : "Selhani: " + message) + version_part;
  } else if (!message.empty()) {
    text = message + version_part;
  } else {
    // Returns at once, so neither a timestamp nor the versions are attached when there is no
    // outcome to describe.
    return "Zadne zaznamy.";
  }
  const std::string stamp = runtime::member_text(*status, "timestamp");
  return stamp.empty() ? text : stamp + ": " + text;
}

VersionDialogInfo collect_version_dialog_info(const Json& launcher_config,
                                              const std::optional<UpdateCheckResult>& last_check,
                                              const std::optional<Json>& last_install,
                                              const std::function<void(const std::string&)>& warn) {
  using runtime::path_to_utf8;
  VersionDialogInfo info;
  const fs::path executable = runtime::get_runtime_executable_path();
  info.installed_version = installed_version();
  info.run_mode = "exe (" + path_to_utf8(executable.filename()) + ")";
  info.install_folder = path_to_utf8(executable.parent_path());
  info.version_file = path_to_utf8(installed_version_file());
  info.storage_name = runtime::get_runtime_storage_name();
  info.user_runtime_root = path_to_utf8(runtime::get_user_runtime_root());
  info.runtime_state_root = path_to_utf8(runtime::get_runtime_state_root());
  info.endpoint = update_endpoint(launcher_config, warn);
  info.channel = update_channel(launcher_config);
  info.device_id = device_id();
  info.last_check = describe_last_check(last_check);
  info.last_install = describe_last_install(last_install);
  // This makes collecting the info more than a read: it may create folders on disk.
  runtime::ensure_user_runtime_layout();
  info.helper_log = path_to_utf8(runtime::get_update_helper_log_path());
  info.status_file = path_to_utf8(runtime::get_update_status_file_path());
  // Without a check the notes stay empty, and version_dialog_text then leaves out the whole notes
  // section.
  if (last_check) info.release_notes = last_check->release_notes;
  return info;
}

// Uses nothing but the values in info, so the same info gives the same text.
std::string version_dialog_text(const VersionDialogInfo& info) {
  std::vector<std::string> lines = {
      "Tarvo Launcher - Version / Update status",
      "",
      "Verze: " + unknown_if_empty(info.installed_version),
      "Rezim: " + info.run_mode,
      "Bundle slozka: " + info.install_folder,
      "Version file: " + info.version_file,
      "Variant storage: " + info.storage_name,
      "User runtime root: " + info.user_runtime_root,
      "Runtime state root: " + info.runtime_state_root,
      "",
      "Update konfigurace:",
      "- Endpoint: " + (trim(info.endpoint).empty() ? std::string("(neni nastavene)") : info.endpoint),
      "- Channel: " + info.channel,
      "- Device ID: " + info.device_id,
      "",
      "Posledni kontrola aktualizace:",
      info.last_check,
      "",
      "Posledni vysledek instalace:",
      info.last_install,
      "",
      "Diagnostika:",
      "- Helper log: " + info.helper_log,
      "- Stavovy soubor: " + info.status_file,
  };
  // The notes are cut to the dialog's own limits, which are wider than the panel's: 10 lines and
  // 1600 characters against 8 and 900.
  const std::string preview = release_notes_preview(info.release_notes, DIALOG_NOTES_MAX_LINES, DIALOG_NOTES_MAX_CHARS);
  if (!preview.empty()) {
    lines.insert(lines.end(), {"", "Posledni release notes preview:", preview});
  }
  // Trimming first removes line breaks the last entry may end with, so the added one is the only
  // one at the end.
  return trim(runtime::join(lines, "\n")) + "\n";
}

}  // namespace launcher
