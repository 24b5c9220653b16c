/*
 * Merges the files of one folder layout into another by copying, and keeps a summary of what
 * happened to them. Both migration routes resolve their roots, stamp the summary and hand folders
 * to merge_tree, which passes files to merge_file; there a file is copied, found equal, put in
 * place after a backup, or listed as a conflict. File copies go through
 * copy_file_through_side_file, which reports failures as UserError. The launcher's route saves the
 * data-root pointer last. Its outcome then travels through a status file: write_migration_status
 * stores it, take_pending_migration_status reads and deletes it, and migration_notice_text words
 * it.
 */
#include "runtime/layout_migration.h"

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/log_utils.h"
#include "runtime/runtime_roots.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

namespace runtime {

namespace {

constexpr std::string_view MIGRATION_BACKUP_TAG = "migration-backup";

std::string now_local() {
  return format_launcher_timestamp(std::time(nullptr));
}

std::string system_reason() {
  return std::strerror(errno);
}

// Callers rely on this not returning: merge_file would otherwise go on to treat a folder in the
// target's place as a file with other contents.
[[noreturn]] void copy_failed(const fs::path& source, const fs::path& target, const std::string& reason) {
  throw UserError("Nepodarilo se zkopirovat " + path_to_utf8(source) + " -> " + path_to_utf8(target) + ": " + reason);
}

// Paths are stored as UTF-8 text, ready for JSON. An empty backup path stays an empty string,
// which MigrationEvent::to_json leaves out.
void record(std::vector<MigrationEvent>& list, const fs::path& source, const fs::path& target, std::string_view reason,
            const fs::path& backup = {}) {
  list.push_back({path_to_utf8(source), path_to_utf8(target), std::string(reason),
                  backup.empty() ? std::string() : path_to_utf8(backup)});
}

// Adds one event per file, or none when the source is not a regular file. The order of the tests
// matters: absent target, target of another kind, equal contents, and only then the preference.
void merge_file(const fs::path& source, const fs::path& target, bool prefer_source, MigrationSummary& summary,
                const CopyObserver& observer) {
  std::error_code ec;
  // A missing source is no error: an installation without a log.txt simply contributes nothing.
  if (!fs::is_regular_file(source, ec)) return;
  fs::create_directories(target.parent_path());
  const fs::file_status target_status = fs::status(target, ec);
  if (!fs::exists(target_status)) {
    copy_file_through_side_file(source, target, {.permissions = std::nullopt, .observer = observer});
    record(summary.copied, source, target, "");
    return;
  }
  // A folder standing where the file should go ends the migration; it is neither replaced nor
  // counted as a conflict.
  if (!fs::is_regular_file(target_status)) {
    copy_failed(source, target, "v cili je neco jineho nez soubor");
  }
  // Compared before the preference is looked at, so a repeated migration lists equal files as
  // unchanged instead of making another backup of each.
  if (same_file_contents(source, target)) {
    record(summary.unchanged, source, target, MIGRATION_REASON_SAME_CONTENTS);
    return;
  }
  if (prefer_source) {
    // The backup is finished before the target is touched, so if it throws, the old target is
    // still in place. It gets no observer: progress counts only the blocks written for the
    // migrated file itself.
    const fs::path backup = free_backup_path(target, MIGRATION_BACKUP_TAG, backup_stamp_now());
    copy_file_through_side_file(target, backup);
    copy_file_through_side_file(source, target, {.permissions = std::nullopt, .observer = observer});
    record(summary.overwritten, source, target, MIGRATION_REASON_SOURCE_PREFERRED, backup);
    return;
  }
  record(summary.conflicts, source, target, MIGRATION_REASON_TARGET_EXISTS);
}

// Lists the whole tree first and copies afterwards in sorted order, so the events do not depend on
// the order in which the file system lists entries. Files that exist only in the target are left
// alone.
void merge_tree(const fs::path& source, const fs::path& target, bool prefer_source, MigrationSummary& summary,
                const CopyObserver& observer) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return;
  std::vector<fs::path> entries;
  // Errors while listing (a folder that may not be read) end the migration:
  // skipping them would report data as migrated that never was.
  for (auto it = fs::recursive_directory_iterator(source, fs::directory_options::follow_directory_symlink);
       it != fs::recursive_directory_iterator(); ++it) {
    // Worked out on the path text alone, so an entry below a linked folder keeps its place under
    // the link's name instead of the place the link points to.
    entries.push_back(it->path().lexically_relative(source));
  }
  // Element-wise order puts every folder before its contents.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& relative : entries) {
    const fs::path from = source / relative;
    if (is_safe_write_side_file(from)) continue;
    if (fs::is_directory(from, ec)) {
      // Made for the folder itself and not just for its files, so empty folders arrive too.
      fs::create_directories(target / relative);
    } else {
      merge_file(from, target / relative, prefer_source, summary, observer);
    }
  }
}

// Keeps a folder from being merged into itself. Both callers pass resolved paths, so relative
// spellings are settled before the comparison.
bool same_folder(const fs::path& a, const fs::path& b) {
  return windows_normcase(a) == windows_normcase(b);
}

// Removes leading marks until none is left, so a text that starts with two of them loses both;
// marks further inside stay.
std::string strip_byte_order_marks(std::string text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.rfind(bom, 0) == 0) text.erase(0, bom.size());
  return text;
}

// A JSON object file read leniently: marks removed, blank meaning {}.
Json read_object_text(const fs::path& path) {
  // Marks go before the blank test, so a file holding nothing but a mark and blanks counts as {}
  // instead of failing to parse.
  const std::string text = trim(strip_byte_order_marks(read_file_bytes(path)));
  if (text.empty()) return Json::object();
  // Any valid JSON is returned, so a file holding [] comes back as an array; both callers test
  // is_object themselves.
  return parse_json_text(text);
}

// Absent, null and blank members all come back as empty text, so callers need a single test before
// they use a fallback.
std::string text_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  return trim(json_text_form(*found));
}

}  // namespace

Json MigrationEvent::to_json() const {
  Json event = Json::object();
  event["source"] = source;
  event["target"] = target;
  event["reason"] = reason;
  if (!backup.empty()) event["backup"] = backup;
  return event;
}

Json MigrationSummary::to_json() const {
  const auto events = [](const std::vector<MigrationEvent>& list) {
    Json array = Json::array();
    for (const auto& event : list) array.push_back(event.to_json());
    return array;
  };
  Json out = Json::object();
  out["started_at"] = started_at;
  // migrate_legacy_layout fills the first pair of roots and prepare_legacy_runtime_rollback the
  // second. Each sets its pair before it checks for a skip, so skipped runs name their roots too.
  if (source_technik_root.empty() && target_technik_root.empty()) {
    out["source_root"] = source_root;
    out["target_data_root"] = target_data_root;
  } else {
    out["source_technik_root"] = source_technik_root;
    out["target_technik_root"] = target_technik_root;
  }
  out["copied"] = events(copied);
  out["overwritten"] = events(overwritten);
  out["unchanged"] = events(unchanged);
  out["conflicts"] = events(conflicts);
  out["skipped_reason"] = skipped_reason;
  out["finished_at"] = finished_at;
  return out;
}

std::string backup_stamp_now() {
  const std::time_t now = std::time(nullptr);
  const std::tm parts = platform::local_time(now);
  std::array<char, 32> buffer{};
  // The stamp has no colons because free_backup_path puts it into a file name, where Windows does
  // not allow them.
  std::strftime(buffer.data(), buffer.size(), "%Y%m%d-%H%M%S", &parts);
  return buffer.data();
}

bool same_file_contents(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // A file that is missing or not regular, or whose size cannot be read, counts as different; only
  // failures after this stage throw.
  if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec)) return false;
  const auto size_a = fs::file_size(a, ec);
  if (ec) return false;
  const auto size_b = fs::file_size(b, ec);
  if (ec || size_a != size_b) return false;
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  // Throws instead of returning false, since with the source preferred a difference leads
  // merge_file on to a backup and a replacement.
  if (!in_a || !in_b) {
    throw UserError("Nepodarilo se porovnat " + path_to_utf8(a) + " a " + path_to_utf8(b) + ": " + system_reason());
  }
  std::vector<char> block_a(MIGRATION_BLOCK_SIZE);
  std::vector<char> block_b(MIGRATION_BLOCK_SIZE);
  while (true) {
    in_a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    in_b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    const std::streamsize got_a = in_a.gcount();
    const std::streamsize got_b = in_b.gcount();
    if (in_a.bad() || in_b.bad()) {
      throw UserError("Nepodarilo se porovnat " + path_to_utf8(a) + " a " + path_to_utf8(b) + ": cteni selhalo");
    }
    // The sizes were equal earlier, but a file may grow or shrink while it is being read.
    if (got_a != got_b) return false;
    // Both files ended together without a difference. Two files of 1,500,000 bytes give blocks of
    // 1,048,576, then 451,424, then 0, which ends the loop here; two empty files are equal in the
    // first round.
    if (got_a == 0) return true;
    if (std::memcmp(block_a.data(), block_b.data(), static_cast<std::size_t>(got_a)) != 0) return false;
  }
}

void copy_file_through_side_file(const fs::path& source, const fs::path& target, const SideFileCopyOptions& options) {
  SafeWriteOptions safe;
  safe.permissions = options.permissions;
  safe.keep_modification_time = true;
  if (options.observer) {
    // The safe copy reports only a byte count, so the target is added here. The captured
    // references stay valid because safe is local to this call.
    safe.on_progress = [&](std::uintmax_t written) { options.observer(target, written); };
  }
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) copy_failed(source, target, "zdroj neni soubor");
  try {
    // Without permissions of its own the copy takes the source's, also
    // over an existing target.
    if (!safe.permissions) safe.permissions = fs::status(source).permissions();
    copy_file_safely(source, target, safe);
  } catch (const UserError&) {
    // Passed on as it is, for instance when the observer throws one; the general handler below
    // would wrap its text in a second message.
    throw;
  } catch (const SafeWriteError& error) {
    // The path in the error tells the two sides apart: the source's own path means reading failed,
    // any other path means writing did.
    copy_failed(source, target,
                (error.path() == source ? "cteni selhalo (" : "zapis selhal (") + error.code().message() + ")");
  } catch (const std::exception& error) {
    copy_failed(source, target, error.what());
  }
}

fs::path free_backup_path(const fs::path& file, std::string_view tag, std::string_view stamp) {
  const std::string base = path_to_utf8(file.filename()) + "." + std::string(tag) + "-" + std::string(stamp);
  fs::path candidate = file.parent_path() / path_from_utf8(base);
  std::error_code ec;
  // symlink_status looks at a link itself, so a link whose target is gone also counts as taken.
  // For config.json, the tag migration-backup and a stamp S, the names tried are
  // config.json.migration-backup-S, then the same with -2, then with -3. The name is not reserved;
  // the caller has to create the file before asking again.
  for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
    candidate = file.parent_path() / path_from_utf8(base + "-" + std::to_string(n));
  }
  return candidate;
}

MigrationSummary migrate_legacy_layout(const fs::path& target_data_root, const fs::path& source_root,
                                       bool prefer_source, const CopyObserver& observer) {
  const fs::path source = resolve_path(expand_user(source_root));
  const fs::path target = resolve_path(expand_user(target_data_root));
  MigrationSummary summary;
  summary.started_at = now_local();
  summary.source_root = path_to_utf8(source);
  summary.target_data_root = path_to_utf8(target);
  // Returns before any folder is created, with both time stamps set, so a skipped summary is as
  // complete as a finished one.
  if (same_folder(source, target)) {
    summary.skipped_reason = std::string(MIGRATION_SKIPPED_SAME_FOLDER);
    summary.finished_at = now_local();
    return summary;
  }
  // Both folders exist afterwards even when the old installation has neither.
  fs::create_directories(target / "Technik");
  fs::create_directories(target / "Logs");
  merge_tree(source / "Technik", target / "Technik", prefer_source, summary, observer);
  merge_tree(source / "Logs", target / "Logs", prefer_source, summary, observer);
  // Runs after the Logs merge, so a legacy-log.txt from the old Logs folder is already an existing
  // target here. If log.txt differs from it, prefer_source decides between a backup with
  // replacement and a conflict.
  merge_file(source / "log.txt", target / "Logs" / std::string(LEGACY_LOG_FILE_NAME), prefer_source, summary, observer);
  summary.finished_at = now_local();
  return summary;
}

MigrationSummary prepare_legacy_runtime_rollback(const fs::path& legacy_root, const fs::path& source_technik_root,
                                                 const CopyObserver& observer) {
  const fs::path source = resolve_path(expand_user(source_technik_root));
  // The two parameters sit at different levels: source_technik_root is a Technik folder itself,
  // while legacy_root is the folder that contains one.
  const fs::path target = resolve_path(expand_user(legacy_root)) / "Technik";
  MigrationSummary summary;
  summary.started_at = now_local();
  summary.source_technik_root = path_to_utf8(source);
  summary.target_technik_root = path_to_utf8(target);
  std::error_code ec;
  // A missing source becomes a skip reason, not an exception, and no target folder is made for it.
  if (!fs::is_directory(source, ec)) {
    summary.skipped_reason = std::string(MIGRATION_SKIPPED_NO_TECHNIK);
  } else if (same_folder(source, target)) {
    summary.skipped_reason = std::string(MIGRATION_SKIPPED_SAME_FOLDER);
  } else {
    fs::create_directories(target);
    merge_tree(source, target, true, summary, observer);
  }
  summary.finished_at = now_local();
  return summary;
}

std::string summarize_migration(const MigrationSummary& summary) {
  if (!summary.skipped_reason.empty()) return "Migrace preskocena: " + summary.skipped_reason;
  return "Migrace hotova: copied=" + std::to_string(summary.copied.size()) +
         ", overwritten=" + std::to_string(summary.overwritten.size()) +
         ", unchanged=" + std::to_string(summary.unchanged.size()) +
         ", conflicts=" + std::to_string(summary.conflicts.size());
}

DataRootMigration migrate_legacy_layout_to_data_root(const fs::path& data_root, const CopyObserver& observer) {
  const fs::path root = ensure_data_layout(data_root);
  const fs::path runtime_root = get_runtime_root();
  MigrationSummary summary = migrate_legacy_layout(root, runtime_root, true, observer);
  std::error_code ec;
  const fs::path target_config = root / "Technik" / "config.json";
  // Copy errors have already thrown by now; this is the last check before the pointer is saved. It
  // applies only if the old installation had a config.json, so a root without one is accepted
  // otherwise.
  if (fs::is_regular_file(runtime_root / "Technik" / "config.json", ec) && !fs::is_regular_file(target_config, ec)) {
    throw UserError("Legacy migrace nedokazala pripravit config.json v novem data rootu: " +
                    path_to_utf8(target_config));
  }
  const fs::path saved = save_data_root_config(root);
  return {saved, std::move(summary)};
}

bool legacy_migration_offer_applies() {
  if (load_data_root_config()) return false;
  const fs::path runtime_root = get_runtime_root();
  std::error_code ec;
  if (!fs::is_regular_file(runtime_root / "Technik" / "config.json", ec)) return false;
  // A default root equal to the installation folder counts as inside it, so no offer is made then
  // either.
  return !path_is_within(get_default_data_root(), runtime_root);
}

fs::path write_migration_status(const fs::path& data_root, const MigrationSummary& summary) {
  ensure_user_runtime_layout();
  const fs::path root = resolve_path(expand_user(data_root));
  Json config = Json::object();
  try {
    config = read_object_text(root / "Technik" / "config.json");
  } catch (const std::exception&) {
    // An unreadable config.json does not undo a finished migration; it only leaves the two folder
    // members empty, and migration_notice_text shows its placeholders for them.
    config = Json::object();
  }
  if (!config.is_object()) config = Json::object();
  const std::string folders_root = text_member(config, "folders_root_path");
  std::string klienti = text_member(config, "klienti_path");
  std::string photos = text_member(config, "fotky_mobil_external_path");
  // Explicit paths win and folders_root_path only fills the gaps. With a root of D:\Firma and only
  // klienti_path set, that path stays as written and the photos become D:\Firma\Fotky z mobilu.
  if (!folders_root.empty()) {
    const fs::path base = resolve_path(expand_user(path_from_utf8(folders_root)));
    if (klienti.empty()) klienti = path_to_utf8(base / "Klienti");
    if (photos.empty()) photos = path_to_utf8(base / "Fotky z mobilu");
  }
  Json status = Json::object();
  status["timestamp"] = now_local();
  status["status"] = "success";
  status["message"] = "Migrace byla úspěšná.";
  status["summary"] = summarize_migration(summary);
  status["data_root"] = path_to_utf8(root);
  status["technik_root"] = path_to_utf8(root / "Technik");
  status["klienti_root"] = klienti;
  status["mobile_photos_root"] = photos;
  status["logs_root"] = path_to_utf8(root / "Logs");
  status["copied"] = summary.copied.size();
  status["overwritten"] = summary.overwritten.size();
  status["unchanged"] = summary.unchanged.size();
  status["conflicts"] = summary.conflicts.size();
  const fs::path path = get_migration_status_file_path();
  write_json_file(path, status);
  return path;
}

PendingMigrationStatus take_pending_migration_status() {
  const fs::path path = get_migration_status_file_path();
  std::error_code ec;
  // Looks at the link itself, so even a link whose target is gone counts as pending and is removed
  // below.
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  PendingMigrationStatus pending;
  try {
    Json status = read_object_text(path);
    if (!status.is_object()) throw UserError("Stav migrace nema podobu JSON objektu.");
    pending.status = std::move(status);
  } catch (const std::exception& error) {
    pending.error = error.what();
  }
  // Reached after success and failure alike, because the catch above keeps the error as text. The
  // error code stops a failed removal from throwing away what was read.
  fs::remove(path, ec);
  return pending;
}

std::string legacy_migration_offer_text() {
  return join(
      {"Launcher zatim bezi v legacy layoutu vedle EXE.", "",
       "Nalezena legacy data ve slozce:", path_to_utf8(get_runtime_root() / "Technik"), "",
       "Po potvrzeni launcher automaticky presune Technik a Logs do noveho data rootu:",
       path_to_utf8(get_default_data_root()), "",
       "Externi slozky Klienti a Fotky z mobilu zustanou na cestach ulozenych v Technik/config.json.", "",
       "Provozni stav launcheru (update, migrace) se vede zvlast ve slozce:", path_to_utf8(get_user_runtime_root()),
       "(konfigurace data rootu: " + path_to_utf8(get_data_root_config_path()) + ")", "",
       "Chcete ted automaticky migrovat data pro variantu " + get_runtime_storage_name() + "?"},
      "\n");
}

std::string migration_notice_text(const Json& status) {
  // A status that is not an object is tolerated: each line then shows its fallback text.
  const auto value = [&status](const char* key, const char* when_empty) {
    const std::string text = status.is_object() ? text_member(status, key) : std::string();
    return text.empty() ? std::string(when_empty) : text;
  };
  std::vector<std::string> lines = {"Migrace byla úspěšná.",
                                    "",
                                    "Složky se nyní nachází zde:",
                                    "Technik: " + value("technik_root", "(nezjištěno)"),
                                    "Klienti: " + value("klienti_root", "(podle configu nevyplneno)"),
                                    "Fotky z mobilu: " + value("mobile_photos_root", "(podle configu nevyplneno)"),
                                    "Logs: " + value("logs_root", "(nezjištěno)")};
  // Here and for the summary the fallback is empty, so a missing value drops the whole section
  // along with its blank line.
  if (const std::string root = value("data_root", ""); !root.empty()) {
    lines.insert(lines.end(), {"", "Data root: " + root});
  }
  if (const std::string summary = value("summary", ""); !summary.empty()) {
    lines.insert(lines.end(), {"", "Souhrn: " + summary});
  }
  return join(lines, "\n");
}

bool path_is_within(const fs::path& inner, const fs::path& outer) {
  const auto normal = [](const fs::path& path) {
    std::string text = windows_normcase(path);
    while (text.size() > 1 && text.back() == '\\' && text[text.size() - 2] != ':') text.pop_back();
    return text;
  };
  const std::string a = normal(inner);
  const std::string b = normal(outer);
  if (a == b) return true;
  // Needed before back(), which must not be called on an empty string.
  if (b.empty()) return false;
  const std::string prefix = b.back() == '\\' ? b : b + "\\";
  return a.rfind(prefix, 0) == 0;
}

}  // namespace runtime
