// The copy task's disk side on real files in temporary folders: the resume
// file, job file listing, copying through side files, verification, numbers
// already on the server, and the archive move.

#include "runtime/errors.h"
#include "runtime/json_file.h"
#include "support/installation.h"
#include "tasks/kopirovat_data_na_server/copy_state.h"
#include "tasks/kopirovat_data_na_server/job_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tasks::kopirovat_data_na_server;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

class CopyFilesTest : public ::testing::Test {
 protected:
  // Log lines of the code under test land in this installation's data root.
  test_support::TestInstallation inst;
  test_support::TempDir tmp{"copy"};

  fs::path make(const std::string& relative, const std::string& bytes = "x") {
    test_support::write_file(tmp / relative, bytes);
    return tmp / relative;
  }
};

std::string captured(const std::function<void()>& action) {
  ::testing::internal::CaptureStdout();
  action();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(CopyFilesTest, StateIsWrittenWholeAndDeletedWhenEmpty) {
  const fs::path folder = tmp / "9. Žluťák";
  fs::create_directories(folder);
  CopyState state(folder);
  EXPECT_TRUE(state.empty());
  state.put("fotka Žluť.jpg", {"9. Žluťák (3).jpg", 3, 1234, 1760000000123456789});
  ASSERT_TRUE(state.save());
  EXPECT_EQ(test_support::read_file(folder / STATE_FILE_NAME),
            "{\n  \"fotka Žluť.jpg\": {\n    \"dest_name\": \"9. Žluťák (3).jpg\",\n    \"used_n\": 3,\n"
            "    \"size\": 1234,\n    \"mtime_ns\": 1760000000123456789\n  }\n}\n");
  EXPECT_FALSE(fs::exists(folder / STATE_SIDE_FILE_NAME));

  const CopyState again(folder);
  const auto record = again.record("fotka Žluť.jpg");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->dest_name, "9. Žluťák (3).jpg");
  EXPECT_EQ(record->used_n, 3);
  EXPECT_EQ(record->mtime_ns, 1760000000123456789);

  state.drop("fotka Žluť.jpg");
  ASSERT_TRUE(state.save());
  EXPECT_FALSE(fs::exists(folder / STATE_FILE_NAME));
}

TEST_F(CopyFilesTest, BrokenStateFilesCountAsEmpty) {
  struct Case {
    const char* name;
    std::string content;
    bool warns;
  };
  for (const auto& c : std::vector<Case>{{"not JSON", "{\"a.jpg\": ", true},
                                         {"byte-order mark", "\xEF\xBB\xBF{}", true},
                                         {"an array", "[1, 2]", false},
                                         {"a text", "\"stav\"", false}}) {
    test_support::TempDir folder("state");
    test_support::write_file(folder / STATE_FILE_NAME, c.content);
    std::optional<CopyState> state;
    const std::string out = captured([&] { state.emplace(folder.path()); });
    EXPECT_TRUE(state->empty()) << c.name;
    EXPECT_EQ(out.find("⚠️ Nelze načíst stav obnovení " + (folder / STATE_FILE_NAME).string() + ": ") == 0, c.warns)
        << c.name << ": " << out;
  }
}

TEST_F(CopyFilesTest, MalformedRecordsFailTheResumeTestInsteadOfThrowing) {
  test_support::TempDir folder("state");
  test_support::write_file(folder / STATE_FILE_NAME,
                           R"({"a.jpg": {"dest_name": 5, "used_n": "3", "size": 1.5}, "b.jpg": "x", "c.jpg": {}})");
  CopyState state(folder.path());
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    const auto record = state.record(name);
    ASSERT_TRUE(record) << name;
    EXPECT_EQ(record->dest_name, "") << name;
    EXPECT_EQ(record->size, -1) << name;
    EXPECT_EQ(record->mtime_ns, -1) << name;
  }
  EXPECT_EQ(state.drop_missing({"b.jpg", "d.jpg"}), 2u);
  EXPECT_EQ(state.size(), 1u);
}

TEST_F(CopyFilesTest, StateThatCannotBeSavedOrDeletedWarns) {
  test_support::TempDir folder("state");
  // A folder where the side file must go: the write fails.
  fs::create_directories(folder / STATE_SIDE_FILE_NAME / "x");
  CopyState state(folder.path());
  state.put("a.jpg", {"A (1).jpg", 1, 1, 1});
  bool saved = true;
  std::string out = captured([&] { saved = state.save(); });
  EXPECT_FALSE(saved);
  EXPECT_THAT(out, HasSubstr("⚠️ Nelze uložit stav obnovení " + (folder / STATE_FILE_NAME).string() + ": "));
  EXPECT_FALSE(fs::exists(folder / STATE_FILE_NAME));

  // A folder in place of the state file: reading and deleting fail.
  test_support::TempDir other("state");
  fs::create_directories(other / STATE_FILE_NAME / "x");
  std::optional<CopyState> empty;
  out = captured([&] {
    empty.emplace(other.path());
    empty->save();
  });
  EXPECT_THAT(out, HasSubstr("⚠️ Nelze načíst stav obnovení "));
  EXPECT_THAT(out, HasSubstr("⚠️ Nelze odstranit stav obnovení " + (other / STATE_FILE_NAME).string() + ": "));
}

TEST_F(CopyFilesTest, JobFilesLeaveOutStateSideFilesAndFolders) {
  const fs::path folder = tmp / "9. Mirdo";
  for (const char* name : {"protokol.pdf", "IMG_20251009_143012_a.jpg", ".launcher_copy_state.json",
                           ".launcher_copy_state.json.tmp", ".IMG_1.jpg.tarvo-part", ".skryty.txt", "zprava.txt"}) {
    make("9. Mirdo/" + std::string(name));
  }
  fs::create_directories(folder / "podslozka");
  EXPECT_THAT(list_job_files(folder), ElementsAre("protokol.pdf", "IMG_20251009_143012_a.jpg", ".skryty.txt", "zprava.txt"));
  remove_leftover_side_files(folder);
  EXPECT_FALSE(fs::exists(folder / ".IMG_1.jpg.tarvo-part"));
  EXPECT_TRUE(fs::exists(folder / ".skryty.txt"));
}

TEST_F(CopyFilesTest, CopyKeepsContentAndModificationTimeAndLeavesNoSideFile) {
  const fs::path source = make("zdroj/fotka š.jpg", std::string(300000, 'q'));
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  fs::last_write_time(source, old_time);
  fs::create_directories(tmp / "cíl");
  const fs::path destination = tmp / "cíl" / "9. Mirdo (1).jpg";
  copy_into_side_file(source, destination, 300000);
  EXPECT_FALSE(fs::exists(destination));
  publish_side_file(destination);
  EXPECT_EQ(test_support::read_file(destination), test_support::read_file(source));
  EXPECT_EQ(fs::last_write_time(destination), old_time);
  EXPECT_EQ(modification_time_ns(destination), modification_time_ns(source));
  EXPECT_THAT(list_job_files(tmp / "cíl"), ElementsAre("9. Mirdo (1).jpg"));
  EXPECT_FALSE(fs::exists(side_file_for(destination)));
}

TEST_F(CopyFilesTest, FailedCopyLeavesNoNumberedNameAndNoSideFile) {
  const fs::path source = make("zdroj/a.pdf", "obsah");
  const fs::path destination = tmp / "cíl" / "9. Mirdo (1).pdf";
  // A folder where the side file must go.
  fs::create_directories(side_file_for(destination) / "x");
  EXPECT_THROW(copy_into_side_file(source, destination, 5), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(destination));
  // A source that vanished.
  const fs::path second = tmp / "cíl" / "9. Mirdo (2).pdf";
  EXPECT_THROW(copy_into_side_file(tmp / "zdroj" / "neni.pdf", second, 5), fs::filesystem_error);
  // A copy whose size is not the one the source had when it was measured.
  const fs::path third = tmp / "cíl" / "9. Mirdo (3).pdf";
  try {
    copy_into_side_file(source, third, 6);
    ADD_FAILURE() << "a short copy passed";
  } catch (const runtime::UserError& error) {
    EXPECT_STREQ(error.what(), VERIFICATION_FAILED);
  }
  for (const auto& path : {second, third}) {
    EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(side_file_for(path))) << path;
  }
}

TEST_F(CopyFilesTest, Verification) {
  make("v/pet.txt", "12345");
  fs::create_directories(tmp / "v" / "slozka.txt");
  EXPECT_TRUE(copy_passes_verification(tmp / "v" / "pet.txt", 5));
  EXPECT_FALSE(copy_passes_verification(tmp / "v" / "pet.txt", 4));
  EXPECT_FALSE(copy_passes_verification(tmp / "v" / "neni.txt", 0));
  EXPECT_FALSE(copy_passes_verification(tmp / "v" / "slozka.txt", 0));
}

TEST_F(CopyFilesTest, NumbersAlreadyOnTheServer) {
  const fs::path dest = tmp / "9. Mirdo";
  EXPECT_EQ(highest_number_in_folder(dest, "9. Mirdo"), 0);  // no folder yet
  for (const char* name : {"9. Mirdo (1).jpg", "9. Mirdo (7).pdf", "9. Mirdo (3).tar.gz", "jiny (20).jpg",
                           "9. Mirdo (2)"}) {
    make("9. Mirdo/" + std::string(name));
  }
  fs::create_directories(dest / "9. Mirdo (50).jpg");  // a folder, not a copy
  EXPECT_EQ(highest_number_in_folder(dest, "9. Mirdo"), 7);
  EXPECT_EQ(first_free_number(dest, "9. Mirdo", 1, ".jpg"), 2);
  EXPECT_EQ(first_free_number(dest, "9. Mirdo", 2, ""), 3);
  EXPECT_EQ(first_free_number(dest, "9. Mirdo", 50, ".jpg"), 51);
  EXPECT_EQ(first_free_number(dest, "9. Mirdo", 8, ".pdf"), 8);
}

TEST_F(CopyFilesTest, PlainFileNames) {
  for (const char* name : {"9. Mirdo (1).jpg", "a", ".skryty", "a..b"}) {
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  }
  for (const char* name : {"", ".", "..", "../a.jpg", "a/b.jpg", "..\\a.jpg", "/etc/passwd"}) {
    EXPECT_FALSE(is_plain_file_name(name)) << name;
  }
}

TEST_F(CopyFilesTest, ArchiveMoveReplacesAnOlderFileOfTheSameName) {
  const fs::path source = make("Klienti/9. Mirdo/a.txt", "nový");
  make("Klienti/2025-10 Říjen/9. Mirdo/a.txt", "starý");
  move_into_folder(source, tmp / "Klienti" / "2025-10 Říjen" / "9. Mirdo");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(test_support::read_file(tmp / "Klienti" / "2025-10 Říjen" / "9. Mirdo" / "a.txt"), "nový");
  // Into a month folder that does not exist yet.
  move_into_folder(make("Klienti/1. Hrun/b.txt"), tmp / "Klienti" / "2025-11 Listopad" / "1. Hrun");
  EXPECT_TRUE(fs::exists(tmp / "Klienti" / "2025-11 Listopad" / "1. Hrun" / "b.txt"));
}

TEST_F(CopyFilesTest, EmptyFolderRemoval) {
  fs::create_directories(tmp / "prazdna");
  make("plna/a.txt");
  std::string out = captured([&] {
    remove_folder_if_empty(tmp / "prazdna");
    remove_folder_if_empty(tmp / "plna");
    remove_folder_if_empty(tmp / "neni");
  });
  EXPECT_EQ(out, "🧹 Smazána prázdná složka: " + (tmp / "prazdna").string() + "\n");
  EXPECT_FALSE(fs::exists(tmp / "prazdna"));
  EXPECT_TRUE(fs::exists(tmp / "plna" / "a.txt"));
}
