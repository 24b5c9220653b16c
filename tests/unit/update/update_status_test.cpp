// The update status file read at start and the version dialog's texts.

#include "launcher/update/update_status.h"
#include "runtime/runtime_roots.h"
#include "support/installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using launcher::Json;
using launcher::UpdateCheckResult;
using test_support::write_file;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Pins down the exact words in which the launcher reports a past installation and the state of its
// version. The first test runs the status file reader on files in a temporary folder; the next
// ones hand parsed JSON or hand-filled structs to the functions that make the log, panel and
// dialog texts. Tables hold input beside expected text, so a changed wording or fallback shows as
// one failing row. The last test collects the dialog's facts from an installation on disk.
const std::string LOCKED = "Launcher EXE zůstalo zamčené. Update byl z bezpečnostních důvodů zrušen.";

// The file is a one-time message: a call that finds it also deletes it, even when the content is
// useless, so a broken file cannot be reported again at the next start. found tells a missing file
// from a bad one, and status has a value just when the content is usable.
TEST(PendingUpdateStatus, IsReadOnceWhateverItHolds) {
  test_support::TempDir dir;
  const fs::path file = dir / "update-status.json";
  EXPECT_FALSE(launcher::take_pending_update_status(file).found);

  // The first three bytes are a UTF-8 byte order mark and must not stop the parser. The value
  // comes back as SUCCESS, in the capitals of the file: ignoring case is left to whoever reads the
  // status.
  write_file(file, "\xEF\xBB\xBF{\"status\": \"SUCCESS\", \"target_version\": \"v2\"}\n");
  auto pending = launcher::take_pending_update_status(file);
  EXPECT_TRUE(pending.found);
  ASSERT_TRUE(pending.status.has_value()) << pending.error;
  EXPECT_EQ((*pending.status)["status"], "SUCCESS");
  EXPECT_FALSE(fs::exists(file));

  // Valid JSON, but an array: parsing succeeds and the check for an object refuses it, hence the
  // fixed error text.
  write_file(file, "[1, 2]");
  pending = launcher::take_pending_update_status(file);
  EXPECT_TRUE(pending.found);
  EXPECT_FALSE(pending.status.has_value());
  EXPECT_EQ(pending.error, "Stav aktualizace nema podobu JSON objektu.");
  EXPECT_FALSE(fs::exists(file));

  write_file(file, "{\"status\": ");
  pending = launcher::take_pending_update_status(file);
  EXPECT_FALSE(pending.status.has_value());
  EXPECT_FALSE(pending.error.empty());
  EXPECT_FALSE(fs::exists(file));

  // Here a space stands before the mark, so it is not at the start of the file. What is left
  // counts as blank, and blank content gives an empty object, not an error.
  write_file(file, " \xEF\xBB\xBF\n");
  pending = launcher::take_pending_update_status(file);
  ASSERT_TRUE(pending.status.has_value());
  EXPECT_EQ(*pending.status, Json::object());
}

// One row: the status file's JSON, the installed version and the texts expected from them. The
// display time is no column, as the loop derives it from success.
struct ReportCase {
  std::string status_json;
  std::string installed;
  bool success;
  std::string log_line;
  std::string status_message;
  std::string panel_title;
  std::string panel_status;
  std::string version_text;
};

// A status other than success, a missing one included, is reported as not finished; spaces and
// capitals in success do not matter. The version in the status bar is the target, else the
// installed one, else "nova verze": row two has no target and v3 installed, so it says v3.
TEST(PostUpdateReport, SuccessAndEveryOtherState) {
  // version_text needs a target in the file. v1 and v2 give "v1 -> v2", twice v1 gives "v1", and a
  // target alone gives "unknown -> v2" although v1 is installed, so the installed version does not
  // stand in for the source.
  const std::vector<ReportCase> cases = {
      {R"({"status": " Success ", "message": "Hotovo.", "source_version": "v1", "target_version": "v2"})", "v1", true,
       "✅ Post-update: Hotovo.", "Aktualizace dokoncena: v2.", "Aktualizace dokoncena", "Hotovo.", "Verze: v1 -> v2"},
      {R"({"status": "success"})", "v3", true, "✅ Post-update: Aktualizace byla dokoncena.",
       "Aktualizace dokoncena: v3.", "Aktualizace dokoncena", "Aktualizace byla dokoncena.", ""},
      {R"({"status": "success", "source_version": "v1", "target_version": "v1"})", "", true,
       "✅ Post-update: Aktualizace byla dokoncena.", "Aktualizace dokoncena: v1.", "Aktualizace dokoncena",
       "Aktualizace byla dokoncena.", "Verze: v1"},
      {R"({"status": "success"})", "", true, "✅ Post-update: Aktualizace byla dokoncena.",
       "Aktualizace dokoncena: nova verze.", "Aktualizace dokoncena", "Aktualizace byla dokoncena.", ""},
      {R"({"status": "error", "phase": "failed", "message": ")" + LOCKED + R"(", "target_version": "v2"})", "v1", false,
       "⚠️ Post-update: " + LOCKED + " (faze: failed)", "Posledni aktualizace selhala.",
       "Posledni aktualizace se nedokoncila", LOCKED + " (faze: failed)", "Verze: unknown -> v2"},
      {"{}", "v1", false, "⚠️ Post-update: Posledni aktualizace se nedokoncila.", "Posledni aktualizace selhala.",
       "Posledni aktualizace se nedokoncila", "Posledni aktualizace se nedokoncila.", ""},
      {R"({"status": "running", "phase": "copying", "message": "Kopiruji nove soubory."})", "v1", false,
       "⚠️ Post-update: Kopiruji nove soubory. (faze: copying)", "Posledni aktualizace selhala.",
       "Posledni aktualizace se nedokoncila", "Kopiruji nove soubory. (faze: copying)", ""},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.status_json);
    const launcher::PostUpdateReport r = launcher::post_update_report(Json::parse(c.status_json), c.installed);
    EXPECT_EQ(r.success, c.success);
    EXPECT_EQ(r.log_line, c.log_line);
    EXPECT_EQ(r.status_message, c.status_message);
    EXPECT_EQ(r.status_timeout_ms, c.success ? 5000 : 7000);
    EXPECT_EQ(r.panel_title, c.panel_title);
    EXPECT_EQ(r.panel_status, c.panel_status);
    EXPECT_EQ(r.version_text, c.version_text);
  }
}

UpdateCheckResult checked(bool ok, bool skipped, bool available) {
  UpdateCheckResult r;
  r.ok = ok;
  r.skipped = skipped;
  r.update_available = available;
  r.checked_at = "2025-03-04 05:06:07";
  return r;
}

// The order of the questions matters: a skipped check also has ok false, so skipped must be tested
// before failure or it would read as a failed check.
TEST(VersionDialogTexts, LastCheck) {
  EXPECT_EQ(launcher::describe_last_check(std::nullopt), "Zadne zaznamy.");
  UpdateCheckResult skipped = checked(false, true, false);
  EXPECT_EQ(launcher::describe_last_check(skipped), "2025-03-04 05:06:07: Kontrola byla preskocena.");
  skipped.message = "update_api_url neni nastavene.";
  skipped.checked_at.clear();
  EXPECT_EQ(launcher::describe_last_check(skipped), "update_api_url neni nastavene.");
  UpdateCheckResult failed = checked(false, false, false);
  EXPECT_EQ(launcher::describe_last_check(failed), "2025-03-04 05:06:07: Kontrola selhala bez detailu.");
  failed.error = "Update check HTTP 500";
  EXPECT_EQ(launcher::describe_last_check(failed), "2025-03-04 05:06:07: Update check HTTP 500");
  UpdateCheckResult available = checked(true, false, true);
  available.latest_version = "v2";
  EXPECT_EQ(launcher::describe_last_check(available), "2025-03-04 05:06:07: Dostupna verze v2 (lokalni unknown).");
  UpdateCheckResult latest = checked(true, false, false);
  latest.local_version = "v1";
  EXPECT_EQ(launcher::describe_last_check(latest), "2025-03-04 05:06:07: Mate aktualni verzi (v1).");
}

// "Selhani: " goes before a message from the file, not before the default sentence. An unfinished
// state without a message counts as no record, and its timestamp is dropped with it.
TEST(VersionDialogTexts, LastInstallation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"timestamp": "2025-01-02 03:04:05", "status": "success", "message": "OK.", "source_version": "v1",
           "target_version": "v2"})",
       "2025-01-02 03:04:05: OK. (Verze: v1 -> v2)"},
      {R"({"status": "success"})", "Aktualizace byla dokoncena."},
      {R"({"status": "error", "message": "Disk plny.", "target_version": "v2"})",
       "Selhani: Disk plny. (Verze: unknown -> v2)"},
      {R"({"status": "ERROR"})", "Aktualizace selhala."},
      {R"({"status": "running", "message": "Kopiruji nove soubory."})", "Kopiruji nove soubory."},
      {R"({"timestamp": "2025-01-02 03:04:05", "status": "running"})", "Zadne zaznamy."},
  };
  for (const auto& [status, text] : cases) {
    EXPECT_EQ(launcher::describe_last_install(Json::parse(status)), text) << status;
  }
  EXPECT_EQ(launcher::describe_last_install(std::nullopt), "Zadne zaznamy.");
}

TEST(VersionDialogTexts, TheWholeTextInOrder) {
  launcher::VersionDialogInfo info;
  info.installed_version = "";
  info.run_mode = "exe (tarvo-launcher)";
  info.install_folder = "/opt/t";
  info.version_file = "/opt/t/version.txt";
  info.storage_name = "TarvoLauncher";
  info.user_runtime_root = "/u";
  info.runtime_state_root = "/u/runtime";
  info.endpoint = "";
  info.channel = "stable";
  info.device_id = "d";
  info.last_check = "Zadne zaznamy.";
  info.last_install = "Zadne zaznamy.";
  info.helper_log = "/u/runtime/update-helper.log";
  info.status_file = "/u/runtime/update-status.json";
  const std::string expected =
      "Tarvo Launcher - Version / Update status\n\nVerze: unknown\nRezim: exe (tarvo-launcher)\n"
      "Bundle slozka: /opt/t\nVersion file: /opt/t/version.txt\nVariant storage: TarvoLauncher\n"
      "User runtime root: /u\nRuntime state root: /u/runtime\n\nUpdate konfigurace:\n- Endpoint: (neni nastavene)\n"
      "- Channel: stable\n- Device ID: d\n\nPosledni kontrola aktualizace:\nZadne zaznamy.\n\n"
      "Posledni vysledek instalace:\nZadne zaznamy.\n\nDiagnostika:\n- Helper log: /u/runtime/update-helper.log\n"
      "- Stavovy soubor: /u/runtime/update-status.json\n";
  EXPECT_EQ(launcher::version_dialog_text(info), expected);

  // Of these 2002 characters the preview keeps 1601: the a, the line break and 1599 times n. A
  // line of three dots marks the cut. Without notes, as above, the whole section is left out.
  info.release_notes = std::string("a\n") + std::string(2000, 'n');
  EXPECT_EQ(launcher::version_dialog_text(info),
            expected + "\nPosledni release notes preview:\na\n" + std::string(1599, 'n') + "\n...\n");
}

TEST(VersionDialogTexts, FactsOfTheInstallation) {
  test_support::TestInstallation inst;
  write_file(inst.default_data_root() / "Technik/config.json", "{}");
  // Removed so that the folder found below can only come from a path lookup after this line.
  fs::remove_all(runtime::get_runtime_state_root());
  // The channel is lowered from Beta to beta, and a missing update_api_url gives an empty
  // endpoint, which the dialog prints as "(neni nastavene)".
  const launcher::VersionDialogInfo info = launcher::collect_version_dialog_info(
      Json::parse(R"({"app": {"update_channel": "Beta"}})"), std::nullopt, std::nullopt, [](const std::string&) {});
  EXPECT_TRUE(fs::is_directory(runtime::get_runtime_state_root())) << "looking up the paths makes the folder";
  EXPECT_EQ(info.install_folder, inst.root().string());
  EXPECT_EQ(info.version_file, (inst.root() / "version.txt").string());
  EXPECT_EQ(info.installed_version, "v0.1.0");
  EXPECT_EQ(info.channel, "beta");
  EXPECT_EQ(info.endpoint, "");
  EXPECT_EQ(info.status_file, runtime::get_update_status_file_path().string());
  EXPECT_EQ(info.helper_log, runtime::get_update_helper_log_path().string());
  EXPECT_EQ(info.device_id, launcher::device_id());
}

}  // namespace
