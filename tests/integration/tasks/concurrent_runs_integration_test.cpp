// Runs of the real executable started at nearly the same moment on one data
// root and one share, as the pipeline and a click (or two launchers) start
// them: only one may do the work, the others end at once without touching
// anything, and a run that was killed leaves nothing that stops the next.

#include "integration/tasks/task_setup.h"
#include "platform/file_lock.h"
#include "platform/test_only.h"
#include "support/output_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using test_support::count_of;
using namespace task_setup;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCopyBusy =
    "❌ Kopírování na server už běží (z jiného okna nebo z automatiky). Tento běh nic nekopíruje a končí.";

}  // namespace

TEST(ConcurrentRuns, CopyRunsStartedTogetherPutEveryFileOnTheShareOnce) {
  Share s;
  constexpr int kRounds = 50;
  constexpr int kFolders = 3;
  constexpr int kFilesPerFolder = 6;
  int rounds_with_a_refused_run = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> contents;
    for (int f = 0; f < kFolders; ++f) {
      const std::string folder = "9. Novák " + std::to_string(f);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        contents.push_back("round " + std::to_string(round) + " folder " + std::to_string(f) + " file " +
                           std::to_string(i) + "\n");
        test_support::write_file(s.klienti() / path_from_utf8(folder) / ("zaznam_" + std::to_string(i) + ".txt"),
                                 contents.back());
      }
    }
    // The second and third start 0–150 ms after the first, a different
    // spacing each round.
    const int gaps[] = {0, (round * 37) % 151, (round * 71) % 151};
    std::vector<std::unique_ptr<LiveChild>> runs;
    const auto first_start = std::chrono::steady_clock::now();
    for (int r = 0; r < 3; ++r) {
      std::this_thread::sleep_until(first_start + std::chrono::milliseconds(gaps[r]));
      runs.push_back(s.start("kopirovat_data_na_server"));
    }
    bool refused = false;
    for (auto& run : runs) {
      const int code = run->finish(std::chrono::seconds(60));
      const std::string out = test_support::printed_text(run->output());
      if (code == 1 && out.find(kCopyBusy) != std::string::npos) {
        // Refused before anything: no folder started, nothing read from the sheet.
        refused = true;
        EXPECT_THAT(out, Not(HasSubstr("📦 START")));
        EXPECT_THAT(out, Not(HasSubstr("B1:")));
        EXPECT_EQ(count_of(out, kCopyBusy), 1u);
      } else {
        EXPECT_EQ(code, 0) << out;
        EXPECT_THAT(out, Not(HasSubstr("❌ CHYBA"))) << out;
        EXPECT_THAT(out, Not(HasSubstr("ARCHIVE FAIL"))) << out;
      }
    }
    rounds_with_a_refused_run += refused ? 1 : 0;
    const auto on_share = s.contents_on_share();
    int duplicated = 0;
    for (const auto& content : contents) {
      const auto found = on_share.find(content);
      EXPECT_TRUE(found != on_share.end()) << "not on the share: " << content;
      if (found != on_share.end() && found->second > 1) ++duplicated;
    }
    EXPECT_EQ(duplicated, 0);
    if (::testing::Test::HasFailure()) break;
  }
  // Without overlapping runs the test would prove nothing.
  EXPECT_GT(rounds_with_a_refused_run, kRounds / 2);
  std::printf("concurrent copy rounds: %d, rounds in which a second run was refused: %d\n", kRounds,
              rounds_with_a_refused_run);
}

TEST(ConcurrentRuns, AKilledCopyRunLeavesNothingThatStopsTheNextOne) {
  Share s;
  // Enough files that the run is still copying when it is killed.
  for (int i = 0; i < 400; ++i) {
    test_support::write_file(s.klienti() / path_from_utf8("9. Novák") / ("zaznam_" + std::to_string(i) + ".txt"),
                             std::string(64 * 1024, static_cast<char>('a' + i % 26)) + std::to_string(i));
  }
  auto first = s.start("kopirovat_data_na_server");
  // Killed once it is inside the folder, holding the lock.
  ASSERT_TRUE(first->read_until("📦 START", 1, std::chrono::seconds(60))) << first->output();
  first->kill();
  EXPECT_EQ(first->finish(std::chrono::seconds(10)), platform::test_only::killed_exit_status());

  auto next = s.start("kopirovat_data_na_server");
  EXPECT_EQ(next->finish(std::chrono::seconds(90)), 0) << next->output();
  EXPECT_THAT(next->output(), Not(HasSubstr(kCopyBusy)));
  EXPECT_THAT(next->output(), HasSubstr("✅ Kopírování a archivace dokončena."));
}

TEST(ConcurrentRuns, MonthSummaryAndFolderTasksEndAtOnceWhileAnotherProcessHoldsTheirLock) {
  Share s;
  s.google.add_spreadsheet(
      kSpreadsheet, {FakeWorksheet{"Tarvo", {{"#", "9.10.2025", "Čas", "Jméno"}, {"1", "9. Novák", "8:00", "Z"}}}});
  // First runs leave their lock files behind, unlocked.
  auto first = s.start("vytvor_slozky_bez_noveho_mailu");
  ASSERT_EQ(first->finish(std::chrono::seconds(60)), 0) << first->output();
  ASSERT_TRUE(fs::is_directory(s.klienti() / path_from_utf8("9. Novák")));
  s.start("SouhrnMesicu")->finish(std::chrono::seconds(60));
  s.google.add_spreadsheet(
      kSpreadsheet, {FakeWorksheet{"Tarvo", {{"#", "9.10.2025", "Čas", "Jméno"}, {"1", "9. Dvořák", "8:00", "Z"}}}});

  struct Case {
    const char* task;
    const char* kind;
    const char* busy;
    const char* not_reached;  // what the task prints once it is past its entry
  };
  for (const Case& c : {
           Case{"vytvor_slozky_bez_noveho_mailu", "klienti_folders",
                "❌ Zakládání složek klientů už běží v jiném okně. Tento běh nic nezakládá a končí.", "Klienti"},
           Case{"google_script_automatika_a_slozky", "klienti_folders",
                "❌ Zakládání složek klientů už běží v jiném okně. Tento běh nic nezakládá a končí.", "runtime"},
           Case{"SouhrnMesicu", "SouhrnMesicu",
                "❌ Měsíční souhrn už běží v jiném okně. Tento běh nic nezapisuje a končí.", "Zadej"},
       }) {
    SCOPED_TRACE(c.task);
    const fs::path lock = s.lock_file(c.kind);
    ASSERT_FALSE(lock.empty());
    // Another process's lock, as a running task holds it.
    const platform::FileLockAttempt held = platform::try_lock_file(path_to_utf8(lock));
    ASSERT_EQ(held.state, platform::FileLockState::locked) << held.error;
    auto run = s.start(c.task);
    const int code = run->finish(std::chrono::seconds(60));
    platform::release_file_lock(held.handle);
    const std::string out = test_support::printed_text(run->output());
    EXPECT_EQ(code, 1) << out;
    EXPECT_EQ(count_of(out, c.busy), 1u) << out;
    EXPECT_THAT(out, Not(HasSubstr(c.not_reached)));
    EXPECT_FALSE(fs::exists(s.klienti() / path_from_utf8("9. Dvořák")));
  }
  // Released, the folder task does its work again.
  EXPECT_EQ(s.start("vytvor_slozky_bez_noveho_mailu")->finish(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(fs::is_directory(s.klienti() / path_from_utf8("9. Dvořák")));
}
