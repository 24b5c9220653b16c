// Legacy layout migration on real folders: what is copied, replaced, kept and
// reported, the way back for legacy releases, the status file, and copies
// that fail or whose process is killed half-way.

#include "runtime/layout_migration.h"
#include "platform/file_durability.h"
#include "platform/test_only.h"
#include "runtime/errors.h"
#include "runtime/json_file.h"
#include "runtime/runtime_roots.h"
#include "support/installation.h"
#include "support/on_each_system.h"
#include "support/process_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace runtime;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Keeps the order of the events, so comparisons with ElementsAre also check the order in which
// files were processed.
std::vector<std::string> targets(const std::vector<MigrationEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.target);
  return out;
}

// A path as the migration reports it: UTF-8, in the system's separators.
std::string p(fs::path path) {
  return path_to_utf8(path.make_preferred());
}

// Finds temporary files of unfinished copies at any depth. The root must exist, since the
// directory iterator throws on a missing folder.
std::vector<fs::path> side_files_below(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (is_safe_write_side_file(entry.path())) out.push_back(entry.path());
  }
  return out;
}

std::string bytes(std::size_t size, char fill) {
  return std::string(size, fill);
}

// A legacy installation with its data beside the executable.
struct Legacy {
  // Declared before data, whose initializer asks inst for the system drive; swapping the two
  // members would read inst before it is constructed.
  TestInstallation inst{test_support::bare_installation()};
  fs::path data = inst.system_drive() / "Data";

  // Five of these files are migrated: three under Technik, one under Logs, and log.txt. The photo
  // under Klienti is left out and the empty folder produces no event, so a run into an empty
  // target reports copied=5. Adding a file here changes the counts expected by several tests
  // below.
  Legacy() {
    inst.write("Technik/config.json", R"({"technik_jmeno": "Velko"})");
    inst.write("Technik/google_api_key.json", "{\"type\": \"service_account\"}");
    inst.write("Technik/Souhrn Měsíce/2026-03.txt", "12");
    fs::create_directories(inst.root() / "Technik" / "prazdna");
    inst.write("Logs/archiv/stary.txt", "stary log");
    inst.write("log.txt", "legacy log line\n");
    inst.write("Klienti/15. Novak/foto.jpg", "jpg");
  }
};

}  // namespace

TEST(LayoutMigration, CopiesTechnikLogsAndTheLegacyLogButNotKlienti) {
  Legacy legacy;
  const fs::file_time_type stamp =
      fs::last_write_time(legacy.inst.root() / "Technik" / "config.json") - std::chrono::hours(30);
  fs::last_write_time(legacy.inst.root() / "Technik" / "config.json", stamp);

  const MigrationSummary s = migrate_legacy_layout(legacy.data, legacy.inst.root());

  const fs::path t = legacy.data;
  EXPECT_THAT(targets(s.copied), ElementsAre(p(t / test_support::utf8_path("Technik/Souhrn Měsíce/2026-03.txt")),
                                             p(t / "Technik/config.json"), p(t / "Technik/google_api_key.json"),
                                             p(t / "Logs/archiv/stary.txt"), p(t / "Logs/legacy-log.txt")));
  EXPECT_EQ(read_file(t / "Logs/legacy-log.txt"), "legacy log line\n");
  EXPECT_TRUE(fs::is_directory(t / "Technik/prazdna"));
  EXPECT_FALSE(fs::exists(t / "Klienti"));
  EXPECT_EQ(fs::last_write_time(t / "Technik/config.json"), stamp);
  EXPECT_THAT(side_files_below(t), IsEmpty());
  EXPECT_EQ(s.source_root, p(legacy.inst.root()));
  EXPECT_EQ(s.target_data_root, p(t));
  EXPECT_EQ(summarize_migration(s), "Migrace hotova: copied=5, overwritten=0, unchanged=0, conflicts=0");
  // The legacy data stays where it was.
  EXPECT_TRUE(fs::exists(legacy.inst.root() / "Technik/config.json"));
  EXPECT_TRUE(fs::exists(legacy.inst.root() / "log.txt"));
}

// One of the five files already exists in the target with other contents, so four are copied in
// both cases. The fifth counts as overwritten when the source is preferred and as a conflict
// otherwise, and a conflict leaves the target's text alone.
TEST(LayoutMigration, DifferingTargetIsReplacedOnlyWhenTheSourceIsPreferred) {
  struct Case {
    bool prefer_source;
    const char* summary;
    const char* config_after;
  } cases[] = {
      {true, "Migrace hotova: copied=4, overwritten=1, unchanged=0, conflicts=0", R"({"technik_jmeno": "Velko"})"},
      {false, "Migrace hotova: copied=4, overwritten=0, unchanged=0, conflicts=1", R"({"technik_jmeno": "Novy"})"},
  };
  for (const auto& c : cases) {
    Legacy legacy;
    const fs::path target_config = legacy.data / "Technik/config.json";
    write_file(target_config, R"({"technik_jmeno": "Novy"})");

    const MigrationSummary s = migrate_legacy_layout(legacy.data, legacy.inst.root(), c.prefer_source);

    EXPECT_EQ(summarize_migration(s), c.summary);
    EXPECT_EQ(read_file(target_config), c.config_after);
    if (c.prefer_source) {
      ASSERT_EQ(s.overwritten.size(), 1u);
      EXPECT_EQ(s.overwritten[0].reason, "source_preferred");
      EXPECT_EQ(s.overwritten[0].target, p(target_config));
      // What the target held is kept beside it, not lost.
      ASSERT_FALSE(s.overwritten[0].backup.empty());
      // The backup is checked through the path in the event, since its name ends in a part that
      // the test cannot predict.
      EXPECT_EQ(read_file(s.overwritten[0].backup), R"({"technik_jmeno": "Novy"})");
      EXPECT_THAT(s.overwritten[0].backup, HasSubstr("config.json.migration-backup-"));
    } else {
      ASSERT_EQ(s.conflicts.size(), 1u);
      EXPECT_EQ(s.conflicts[0].reason, "target_exists");
      EXPECT_EQ(s.conflicts[0].source, p(legacy.inst.root() / "Technik/config.json"));
    }
  }
}

TEST(LayoutMigration, SameContentsAreUnchangedWhateverTheTimestamps) {
  Legacy legacy;
  const fs::path target_key = legacy.data / "Technik/google_api_key.json";
  write_file(target_key, "{\"type\": \"service_account\"}");
  // The target is made five hours newer while its bytes stay equal. Contents alone decide here, so
  // even with the source preferred nothing is replaced and no backup is needed.
  fs::last_write_time(target_key, fs::last_write_time(target_key) + std::chrono::hours(5));

  const MigrationSummary s = migrate_legacy_layout(legacy.data, legacy.inst.root(), true);

  ASSERT_EQ(s.unchanged.size(), 1u);
  EXPECT_EQ(s.unchanged[0].target, p(target_key));
  EXPECT_EQ(s.unchanged[0].reason, "same_contents");
  EXPECT_THAT(s.overwritten, IsEmpty());
}

TEST(LayoutMigration, SameFolderIsSkippedWithoutTouchingAnything) {
  Legacy legacy;
  // The trailing dot makes the two paths differ as text while naming one folder, so a plain string
  // comparison would miss the match.
  const MigrationSummary s = migrate_legacy_layout(legacy.inst.root() / ".", legacy.inst.root());
  EXPECT_EQ(summarize_migration(s), "Migrace preskocena: source_and_target_match");
  EXPECT_FALSE(s.finished_at.empty());
  // Without the skip, the installation's own log.txt would have been copied to this place.
  EXPECT_FALSE(fs::exists(legacy.inst.root() / "Logs" / "legacy-log.txt"));
}

TEST(LayoutMigration, SummaryJsonKeepsTheDocumentedMembersInOrder) {
  Legacy legacy;
  const Json j = migrate_legacy_layout(legacy.data, legacy.inst.root()).to_json();
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so this also requires the Json type to keep members in
  // insertion order. The member skipped_reason is present even when nothing was skipped.
  for (const auto& item : j.items()) keys.push_back(item.key());
  EXPECT_THAT(keys, ElementsAre("started_at", "source_root", "target_data_root", "copied", "overwritten", "unchanged",
                                "conflicts", "skipped_reason", "finished_at"));
  EXPECT_EQ(j["copied"][0]["reason"], "");
  // An event without a backup omits that member, whereas an empty reason is still written as an
  // empty string.
  EXPECT_FALSE(j["copied"][0].contains("backup"));
}

TEST(SameFileContents, ComparesBytesAcrossBlocks) {
  test_support::TempDir dir("cmp");
  const std::size_t block = MIGRATION_BLOCK_SIZE;
  std::string late_difference = bytes(block + 10, 'a');
  // The string is block + 10 bytes long and differs at offset block + 5, so the whole first block
  // is equal and a comparison that stopped there would wrongly report a match.
  late_difference[block + 5] = 'b';
  struct Case {
    const char* name;
    std::optional<std::string> a;
    std::optional<std::string> b;
    bool same;
  } cases[] = {
      {"both empty", "", "", true},
      {"equal across three blocks", bytes(2 * block + 7, 'x'), bytes(2 * block + 7, 'x'), true},
      {"differs in the second block", bytes(block + 10, 'a'), late_difference, false},
      {"other size", "abc", "abcd", false},
      {"one missing", "abc", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const fs::path a = dir / (std::string(c.name) + ".a");
    const fs::path b = dir / (std::string(c.name) + ".b");
    if (c.a) write_file(a, *c.a);
    // A case without a value leaves its file absent; the comparison then has to answer false
    // rather than throw.
    if (c.b) write_file(b, *c.b);
    EXPECT_EQ(same_file_contents(a, b), c.same) << c.name;
  }
}

// The way back treats the data root as the preferred side: the newer config.json replaces the
// legacy one, giving overwritten=1, and the note in the new subfolder gives copied=1.
TEST(LegacyRollback, CopiesTheDataRootTechnikBackPreferringIt) {
  TestInstallation inst(test_support::bare_installation());
  const fs::path data_technik = inst.system_drive() / "Data" / "Technik";
  write_file(data_technik / "config.json", R"({"technik_jmeno": "Novy"})");
  write_file(data_technik / "nova/poznamka.txt", "x");
  inst.write("Technik/config.json", R"({"technik_jmeno": "Stary"})");

  const MigrationSummary s = prepare_legacy_runtime_rollback(inst.root(), data_technik);

  EXPECT_EQ(read_file(inst.root() / "Technik/config.json"), R"({"technik_jmeno": "Novy"})");
  EXPECT_EQ(read_file(inst.root() / "Technik/nova/poznamka.txt"), "x");
  EXPECT_EQ(summarize_migration(s), "Migrace hotova: copied=1, overwritten=1, unchanged=0, conflicts=0");
  const Json j = s.to_json();
  // A rollback works on the Technik folders alone, so its JSON names those two folders in place of
  // the general source and target roots.
  EXPECT_EQ(j["source_technik_root"], p(data_technik));
  EXPECT_EQ(j["target_technik_root"], p(inst.root() / "Technik"));
  EXPECT_FALSE(j.contains("source_root"));
}

// Both situations return a summary with a reason instead of throwing. The first source folder is
// never created; the second is the very folder the rollback would write to.
TEST(LegacyRollback, SkipsAMissingSourceAndTheSameFolder) {
  TestInstallation inst(test_support::bare_installation());
  EXPECT_EQ(summarize_migration(prepare_legacy_runtime_rollback(inst.root(), inst.root() / "nic")),
            "Migrace preskocena: source_technik_missing");
  inst.write("Technik/config.json", "{}");
  EXPECT_EQ(summarize_migration(prepare_legacy_runtime_rollback(inst.root(), inst.root() / "Technik")),
            "Migrace preskocena: source_and_target_match");
}

TEST(CopyThroughSideFile, KeepsTimestampAndSetsPermissionsBeforeWriting) {
  test_support::TempDir dir("side");
  write_file(dir / "key.json", "secret-ish");
  fs::permissions(dir / "key.json", fs::perms(0644), fs::perm_options::replace);
  std::vector<fs::perms> seen;
  copy_file_through_side_file(
      dir / "key.json", dir / "copy.json",
      {.permissions = fs::perms::owner_read | fs::perms::owner_write, .observer = [&](const fs::path&, std::uintmax_t) {
         for (const auto& f : side_files_below(dir.path())) {
           seen.push_back(fs::status(f).permissions());
         }
       }});
  EXPECT_EQ(read_file(dir / "copy.json"), "secret-ish");
  ASSERT_EQ(seen.size(), 1u);
  // Windows files have no mode bits (std::filesystem shows only whether the
  // read-only attribute is set), so the mode is checked on POSIX.
  if (!test_support::on_windows) {
    EXPECT_EQ(fs::status(dir / "copy.json").permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(seen[0] & fs::perms::all, fs::perms(0600));
  }
  EXPECT_EQ(fs::last_write_time(dir / "copy.json"), fs::last_write_time(dir / "key.json"));
}

TEST(CopyThroughSideFile, BackupNamesAreNeverReused) {
  test_support::TempDir dir("bak");
  write_file(dir / "config.json", "a");
  const fs::path first = free_backup_path(dir / "config.json", "setup-backup", "20260315-142501");
  EXPECT_EQ(first, dir / "config.json.setup-backup-20260315-142501");
  // free_backup_path returns a name without creating the file, so the first name has to be
  // occupied here before the second call can move on to the suffix -2.
  write_file(first, "old");
  const fs::path second = free_backup_path(dir / "config.json", "setup-backup", "20260315-142501");
  EXPECT_EQ(second, dir / "config.json.setup-backup-20260315-142501-2");
}

TEST(InterruptedMigration, AFailingCopyLeavesTheTargetAsItWasAndReportsNothing) {
  Legacy legacy;
  // Three blocks leave two still to be written when the observer throws, so the copy really stops
  // in the middle.
  legacy.inst.write("Technik/velky.bin", bytes(3 * MIGRATION_BLOCK_SIZE, 'n'));
  write_file(legacy.data / "Technik/velky.bin", "stary obsah");

  // The observer receives the final target path, not the temporary one, together with the bytes
  // written so far. That is why it can pick out velky.bin by name and let the other files pass.
  const auto fail_after_first_block = [](const fs::path& target, std::uintmax_t written) {
    if (target.filename() == "velky.bin" && written >= MIGRATION_BLOCK_SIZE) {
      throw std::runtime_error("disk je plny");
    }
  };
  try {
    // An exception from the observer stands in for a write error. It must come out as a UserError
    // that carries both the file name and the original text, and no summary is returned.
    migrate_legacy_layout(legacy.data, legacy.inst.root(), true, fail_after_first_block);
    FAIL() << "the failing copy was reported as done";
  } catch (const UserError& error) {
    EXPECT_THAT(error.what(), HasSubstr("velky.bin"));
    EXPECT_THAT(error.what(), HasSubstr("disk je plny"));
  }
  // Replacement happens after the whole content has been written, so the old file is still intact
  // and the partial side file has been removed.
  EXPECT_EQ(read_file(legacy.data / "Technik/velky.bin"), "stary obsah");
  EXPECT_THAT(side_files_below(legacy.data), IsEmpty());

  // The next run completes, and keeps what it replaces.
  const MigrationSummary s = migrate_legacy_layout(legacy.data, legacy.inst.root(), true);
  EXPECT_EQ(read_file(legacy.data / "Technik/velky.bin"), bytes(3 * MIGRATION_BLOCK_SIZE, 'n'));
  // Files that the failed run had already copied are now identical and count as unchanged, which
  // leaves velky.bin as the one overwritten file.
  ASSERT_EQ(s.overwritten.size(), 1u);
  EXPECT_EQ(read_file(s.overwritten[0].backup), "stary obsah");
}

TEST(InterruptedMigration, AFolderWhereAFileShouldGoEndsTheMigrationWithoutActivatingIt) {
  Legacy legacy;
  // A folder occupies the name of a file to be copied. Preferring the source does not extend to
  // replacing a folder, so the run throws.
  fs::create_directories(legacy.data / "Technik" / "config.json");
  EXPECT_THROW(migrate_legacy_layout_to_data_root(legacy.data), UserError);
  // The data root is saved after the copying has succeeded, so a failed run leaves the program on
  // the legacy folder.
  EXPECT_FALSE(load_data_root_config().has_value());
  EXPECT_EQ(get_data_root(), legacy.inst.root());
}

// Started by the test below as a child process of its own; it is killed by
// its own signal in the middle of a file.
TEST(InterruptedMigrationChild, DISABLED_MigratesUntilKilled) {
  const char* root = std::getenv("TARVO_TEST_MIGRATION_ROOT");
  const char* data = std::getenv("TARVO_TEST_MIGRATION_DATA");
  ASSERT_TRUE(root && data);
  const runtime::RuntimeIdentityScope identity(root, fs::path(root) / "tarvo-launcher");
  migrate_legacy_layout_to_data_root(data, [](const fs::path& target, std::uintmax_t written) {
    if (target.filename() == "velky.bin" && written >= MIGRATION_BLOCK_SIZE)
      platform::test_only::kill_process(platform::current_process_id());
  });
  FAIL() << "not killed";
}

TEST(InterruptedMigration, AProcessKilledMidFileLeavesWholeFilesAndNoActivatedDataRoot) {
  Legacy legacy;
  // The folder zz puts the large file after config.json in the copy order, so there are finished
  // files to inspect when the process dies. The extra 17 bytes make the last block a partial one.
  legacy.inst.write("Technik/zz/velky.bin", bytes(3 * MIGRATION_BLOCK_SIZE + 17, 'v'));

  test_support::RunOptions options;
  options.extra_env = {{"TARVO_TEST_MIGRATION_ROOT", p(legacy.inst.root())},
                       {"TARVO_TEST_MIGRATION_DATA", p(legacy.data)}};
  const auto run = test_support::run_program(
      test_support::current_test_program(),
      {"--gtest_filter=InterruptedMigrationChild.DISABLED_MigratesUntilKilled", "--gtest_also_run_disabled_tests"},
      options);
  // A child that merely failed its assertions would exit normally; the test continues only if the
  // process was really terminated.
  ASSERT_TRUE(run.crashed) << run.out << run.err;

  // Files before the one being copied arrived whole; that one has no file
  // under its name, only the side file of the interrupted copy.
  EXPECT_EQ(read_file(legacy.data / "Technik/config.json"), R"({"technik_jmeno": "Velko"})");
  EXPECT_FALSE(fs::exists(legacy.data / "Technik/zz/velky.bin"));
  // The one leftover is the side file of the killed copy, and its own name sets it apart from
  // finished data.
  ASSERT_EQ(side_files_below(legacy.data).size(), 1u);
  // Neither the pointer nor the status file exists yet, so the next start still sees an
  // installation that has not been migrated.
  EXPECT_FALSE(load_data_root_config().has_value());
  EXPECT_FALSE(fs::exists(get_migration_status_file_path()));

  // Running it again completes and sweeps the leftover of the killed copy.
  const DataRootMigration done = migrate_legacy_layout_to_data_root(legacy.data);
  EXPECT_EQ(read_file(legacy.data / "Technik/zz/velky.bin"), bytes(3 * MIGRATION_BLOCK_SIZE + 17, 'v'));
  EXPECT_THAT(side_files_below(legacy.data), IsEmpty());
  // The saved data root is the resolved path, which is why the expected value passes through
  // resolve_path too.
  EXPECT_EQ(load_data_root_config(), resolve_path(legacy.data));
  EXPECT_EQ(done.data_root, resolve_path(legacy.data));
  // Rolls the recovered data back into another bare installation to show that it is complete
  // enough to serve as a source.
  TestInstallation older(test_support::bare_installation());
  const MigrationSummary back = prepare_legacy_runtime_rollback(older.root(), legacy.data / "Technik");
  EXPECT_THAT(side_files_below(older.root()), IsEmpty());
  EXPECT_TRUE(fs::exists(older.root() / "Technik/zz/velky.bin"));
  EXPECT_TRUE(back.skipped_reason.empty());
}

TEST(DataRootMigration, ActivatesTheDataRootAfterCopyingWithTheSourcePreferred) {
  Legacy legacy;
  // Differs from the legacy config, so the run has one file to overwrite. That happens without a
  // preference being passed, because this entry point prefers the source by itself.
  write_file(legacy.data / "Technik/config.json", "{}");
  EXPECT_EQ(get_data_root(), legacy.inst.root());

  const DataRootMigration m = migrate_legacy_layout_to_data_root(legacy.data);

  EXPECT_EQ(m.summary.overwritten.size(), 1u);
  EXPECT_EQ(read_file(legacy.data / "Technik/config.json"), R"({"technik_jmeno": "Velko"})");
  EXPECT_EQ(get_data_root(), resolve_path(legacy.data));
  EXPECT_EQ(get_technik_root(), resolve_path(legacy.data) / "Technik");
  EXPECT_TRUE(fs::is_directory(legacy.data / "Logs"));
}

TEST(MigrationStatus, WrittenAfterMigrationWithTheFoldersOfTheMigratedConfig) {
  Legacy legacy;
  const std::string prace = test_support::absolute_path_text("prace");
  legacy.inst.write("Technik/config.json",
                    "\xEF\xBB\xBF" + Json{{"folders_root_path", prace}, {"klienti_path", " "}}.dump());
  const DataRootMigration m = migrate_legacy_layout_to_data_root(legacy.data);

  const fs::path file = write_migration_status(m.data_root, m.summary);

  EXPECT_EQ(file, get_migration_status_file_path());
  const Json s = read_json_file(file);
  std::vector<std::string> keys;
  for (const auto& item : s.items()) keys.push_back(item.key());
  EXPECT_THAT(keys,
              ElementsAre("timestamp", "status", "message", "summary", "data_root", "technik_root", "klienti_root",
                          "mobile_photos_root", "logs_root", "copied", "overwritten", "unchanged", "conflicts"));
  EXPECT_EQ(s["status"], "success");
  EXPECT_EQ(s["message"], "Migrace byla úspěšná.");
  EXPECT_EQ(s["summary"], summarize_migration(m.summary));
  EXPECT_EQ(s["klienti_root"], p(fs::path(prace) / "Klienti"));
  EXPECT_EQ(s["mobile_photos_root"], p(fs::path(prace) / "Fotky z mobilu"));
  EXPECT_EQ(s["technik_root"], p(m.data_root / "Technik"));
  EXPECT_EQ(s["copied"], 5);
}

TEST(MigrationStatus, PendingStatusIsReadOnceAndTheFileAlwaysDeleted) {
  // A null error stands for a parser message whose wording is not fixed; it just has to be
  // non-empty. Blank content counts as a status without an error, whereas a valid JSON array is
  // refused for not being an object.
  struct Case {
    const char* content;
    bool has_status;
    const char* error;
  } cases[] = {
      {"[]", false, "Stav migrace nema podobu JSON objektu."},
      {"   ", true, ""},
      {"\xEF\xBB\xBF{\"data_root\": \"/d\"}\n", true, ""},
      {"{nope", false, nullptr},
  };
  for (const auto& c : cases) {
    TestInstallation inst(test_support::bare_installation());
    // With no file present there is no status. The read further down must delete the file even if
    // its content is unusable, or the same notice would come back at the next start.
    EXPECT_FALSE(take_pending_migration_status().status.has_value());
    write_file(get_migration_status_file_path(), c.content);
    const PendingMigrationStatus pending = take_pending_migration_status();
    EXPECT_EQ(pending.status.has_value(), c.has_status) << c.content;
    if (c.error) {
      EXPECT_EQ(pending.error, c.error);
    } else {
      EXPECT_FALSE(pending.error.empty());
    }
    EXPECT_FALSE(fs::exists(get_migration_status_file_path())) << c.content;
  }
}

// A pointer file with an empty data root is treated like no pointer, so the offer still applies.
TEST(MigrationOffer, AppliesOnlyToALegacyInstallationWithoutActiveDataRoot) {
  struct Case {
    const char* name;
    bool legacy_config;
    const char* pointer;  // nullptr: no pointer file
    bool default_inside_install;
    bool offer;
  } cases[] = {
      {"legacy config, nothing else", true, nullptr, false, true},
      {"pointer names a data root", true, R"({"data_root": "/jinde"})", false, false},
      {"pointer with an empty data root", true, R"({"data_root": ""})", false, true},
      {"no legacy config.json", false, nullptr, false, false},
      {"default data root inside the installation", true, nullptr, true, false},
  };
  for (const auto& c : cases) {
    TestInstallation inst(test_support::bare_installation());
    if (c.legacy_config) inst.write("Technik/config.json", "{}");
    if (c.pointer) write_file(get_data_root_config_path(), c.pointer);
    // The default data root is derived from the SystemDrive variable. Pointing it at the
    // installation puts the target inside the source, and no offer is made.
    if (c.default_inside_install) inst.env().set("SystemDrive", p(inst.root()));
    EXPECT_EQ(legacy_migration_offer_applies(), c.offer) << c.name;
  }
}

// Letter case and a trailing slash do not matter, and a folder is within itself. Whole path
// components are compared, so /a/bc is not inside /a/b although the text begins the same way.
TEST(PathIsWithin, ComparesByWindowsRules) {
  EXPECT_TRUE(path_is_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_is_within("/a/b", "/a/b/"));
  EXPECT_TRUE(path_is_within("/A/B/c", "/a/b"));
  EXPECT_FALSE(path_is_within("/a/bc", "/a/b"));
  EXPECT_FALSE(path_is_within("/a", "/a/b"));
}

TEST(MigrationTexts, OfferNamesTheFoldersAndTheVariant) {
  TestInstallation inst(test_support::bare_installation());
  const std::string text = legacy_migration_offer_text();
  const std::vector<std::string> lines = split(text, '\n');
  // An assertion rather than an expectation, because the fixed indexes below, up to 12, would
  // otherwise read past the end of a shorter text.
  ASSERT_GE(lines.size(), 15u);
  EXPECT_EQ(lines[0], "Launcher zatim bezi v legacy layoutu vedle EXE.");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], p(inst.root() / "Technik"));
  EXPECT_EQ(lines[6], p(inst.default_data_root()));
  EXPECT_EQ(lines[8], "Externi slozky Klienti a Fotky z mobilu zustanou na cestach ulozenych v Technik/config.json.");
  EXPECT_EQ(lines[11], p(get_user_runtime_root()));
  EXPECT_EQ(lines[12], "(konfigurace data rootu: " + p(get_data_root_config_path()) + ")");
  EXPECT_EQ(lines.back(), "Chcete ted automaticky migrovat data pro variantu Tarvo Launcher?");
}

TEST(MigrationTexts, NoticeFillsGapsAndOptionalParts) {
  // Missing Technik and Logs paths read as not determined, while the two external folders read as
  // not filled in by the config. The message falls back to the success text. The raw string holds
  // JSON escapes, so each doubled backslash is a single one after parsing.
  EXPECT_EQ(
      migration_notice_text(Json::parse(R"({"klienti_root": "D:\\Data\\Klienti", "summary": "Migrace hotova: x"})")),
      "Migrace byla úspěšná.\n\nSložky se nyní nachází zde:\nTechnik: (nezjištěno)\nKlienti: D:\\Data\\Klienti\n"
      "Fotky z mobilu: (podle configu nevyplneno)\nLogs: (nezjištěno)\n\nSouhrn: Migrace hotova: x");
  // Without a summary the Souhrn line is left out, and the data root line appears because this
  // input has one; the previous input shows the opposite pair.
  EXPECT_THAT(migration_notice_text(Json::parse(R"({"data_root": "/d", "technik_root": "/d/Technik"})")),
              ::testing::EndsWith("Technik: /d/Technik\nKlienti: (podle configu nevyplneno)\n"
                                  "Fotky z mobilu: (podle configu nevyplneno)\nLogs: (nezjištěno)\n\nData root: /d"));
}
