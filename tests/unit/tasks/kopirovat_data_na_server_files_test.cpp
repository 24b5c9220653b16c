// The copy task's disk side on real files in temporary folders: the resume
// file, job file listing, copying through side files, verification, numbers
// already on the server, and the archive move.

#include "runtime/errors.h"
#include "runtime/json_file.h"
#include "support/installation.h"
#include "support/on_each_system.h"
#include "tasks/kopirovat_data_na_server/copy_state.h"
#include "tasks/kopirovat_data_na_server/job_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace tasks::kopirovat_data_na_server;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so every test has its own installation and
// its own empty folder and no file passes from one to the next.
class CopyFilesTest : public ::testing::Test {
 protected:
  // Log lines of the code under test land in this installation's data root.
  test_support::TestInstallation inst;
  test_support::TempDir tmp{"copy"};

  // Writes a file below the test's folder and returns its full path. Tests pass paths such as
  // "zdroj/a.pdf" whose folder nobody has made, so the parents have to come into being with the
  // write.
  fs::path make(const std::string& relative, const std::string& bytes = "x") {
    test_support::write_file(tmp / relative, bytes);
    return tmp / relative;
  }
};

// Returns what the action printed. Captures of the same stream cannot be nested, so the action
// must not start one itself, and it should not throw, as the capture would then stay open.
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
  // Compared byte for byte: field order, indentation, unescaped Czech letters and the final line
  // break are all part of the format.
  EXPECT_EQ(test_support::read_file(folder / STATE_FILE_NAME),
            "{\n  \"fotka Žluť.jpg\": {\n    \"dest_name\": \"9. Žluťák (3).jpg\",\n    \"used_n\": 3,\n"
            "    \"size\": 1234,\n    \"mtime_ns\": 1760000000123456789\n  }\n}\n");
  // The text goes to a side file first, so a broken write cannot spoil the previous state; after a
  // successful save that side file must be gone.
  EXPECT_FALSE(fs::exists(folder / STATE_SIDE_FILE_NAME));

  // A second object reads the file afresh, so the values checked below come from the disk and not
  // from the memory of the first.
  const CopyState again(folder);
  const auto record = again.record("fotka Žluť.jpg");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->dest_name, "9. Žluťák (3).jpg");
  EXPECT_EQ(record->used_n, 3);
  // Nanosecond times are larger than the 2^53 up to which a double holds every whole number; read
  // as a double, this one would be rounded and no longer equal the file's time.
  EXPECT_EQ(record->mtime_ns, 1760000000123456789);

  state.drop("fotka Žluť.jpg");
  ASSERT_TRUE(state.save());
  // Dropping the last record and saving removes the file, so a finished folder does not keep an
  // empty state around.
  EXPECT_FALSE(fs::exists(folder / STATE_FILE_NAME));
}

// Text that cannot be parsed gives a warning, while valid JSON of the wrong shape is silently
// taken as no records. Either way the task can go on with an empty state.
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
    // Loading happens in the constructor, so the object is made inside the capture; the optional
    // lets it outlive the lambda.
    std::optional<CopyState> state;
    const std::string out = captured([&] { state.emplace(folder.path()); });
    EXPECT_TRUE(state->empty()) << c.name;
    // Position 0 means that the output begins with the warning and names the file. For the silent
    // rows the search finds nothing, which compares as false.
    EXPECT_EQ(out.find("⚠️ Nelze načíst stav obnovení " + (folder / STATE_FILE_NAME).string() + ": ") == 0,
              c.warns)
        << c.name << ": " << out;
  }
}

// A record exists for each key, even when its value is a text or an empty object, but its unusable
// fields read as "" and -1. No real file has the size -1, so a comparison with the source fails
// and the file is not taken as already copied.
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
  // The argument lists the names that still exist. Of a, b and c only b is in it, so two records
  // go; "d.jpg" has no record and changes nothing.
  EXPECT_EQ(state.drop_missing({"b.jpg", "d.jpg"}), 2u);
  EXPECT_EQ(state.size(), 1u);
}

// Records are found by name, yet a save writes them in the order the file
// had them (new ones after), and records this version did not write go back
// as they were read until they are put anew.
TEST_F(CopyFilesTest, StateSavesKeepTheFilesOrderAndForeignRecords) {
  test_support::TempDir folder("state");
  test_support::write_file(
      folder / STATE_FILE_NAME,
      R"({"z.jpg": {"dest_name": "A (2).jpg", "used_n": 2, "size": 1, "mtime_ns": 5, "extra": true}, "b.jpg": "x", )"
      R"("m.jpg": {"dest_name": "A (4).jpg", "used_n": 4, "size": 1, "mtime_ns": 6}})");
  // A side file of a save cut off long ago: swept when the state is read,
  // since the saves themselves no longer look for such files.
  const fs::path leftover = folder / "..launcher_copy_state.json.1-0a1b2c3d.tarvo-tmp";
  test_support::write_file(leftover, "{");
  fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::minutes(11));
  CopyState state(folder.path());
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_THAT(state.dest_names(), ::testing::UnorderedElementsAre("A (2).jpg", "A (4).jpg"));
  EXPECT_TRUE(state.saved_with("m.jpg", {"A (4).jpg", 4, 1, 6}));
  EXPECT_FALSE(state.saved_with("m.jpg", {"A (5).jpg", 5, 1, 6}));

  state.put("a.jpg", {"A (7).jpg", 7, 3, 9});
  state.put("m.jpg", {"A (5).jpg", 5, 1, 6});
  EXPECT_FALSE(state.saved_with("a.jpg", *state.record("a.jpg")));
  ASSERT_TRUE(state.save());
  EXPECT_TRUE(state.saved_with("a.jpg", {"A (7).jpg", 7, 3, 9}));
  EXPECT_EQ(test_support::read_file(folder / STATE_FILE_NAME),
            "{\n  \"z.jpg\": {\n    \"dest_name\": \"A (2).jpg\",\n    \"used_n\": 2,\n    \"size\": 1,\n"
            "    \"mtime_ns\": 5,\n    \"extra\": true\n  },\n  \"b.jpg\": \"x\",\n"
            "  \"m.jpg\": {\n    \"dest_name\": \"A (5).jpg\",\n    \"used_n\": 5,\n    \"size\": 1,\n"
            "    \"mtime_ns\": 6\n  },\n"
            "  \"a.jpg\": {\n    \"dest_name\": \"A (7).jpg\",\n    \"used_n\": 7,\n    \"size\": 3,\n"
            "    \"mtime_ns\": 9\n  }\n}\n");

  EXPECT_EQ(state.drop_missing({"a.jpg", "z.jpg", "nový.jpg"}), 2u);
  ASSERT_TRUE(state.save());
  const CopyState again(folder.path());
  EXPECT_EQ(again.size(), 2u);
  EXPECT_FALSE(again.record("m.jpg"));
  EXPECT_EQ(again.record("a.jpg")->dest_name, "A (7).jpg");
}

TEST_F(CopyFilesTest, StateThatCannotBeSavedOrDeletedWarns) {
  test_support::TempDir parent("state");
  const fs::path folder = parent / "9. A";
  fs::create_directories(folder);
  CopyState state(folder);
  // The client folder went away: the write fails and does not make it again.
  fs::remove_all(folder);
  state.put("a.jpg", {"A (1).jpg", 1, 1, 1});
  // Starts as true so that the check below can pass only if save really returned false.
  bool saved = true;
  std::string out = captured([&] { saved = state.save(); });
  EXPECT_FALSE(saved);
  EXPECT_THAT(out, HasSubstr("⚠️ Nelze uložit stav obnovení " + (folder / STATE_FILE_NAME).string() + ": "));
  EXPECT_FALSE(fs::exists(folder));

  // A folder in place of the state file: reading and deleting fail.
  test_support::TempDir other("state");
  // The inner folder matters: an empty directory could be removed like a file, but one with
  // content makes the deletion fail.
  fs::create_directories(other / STATE_FILE_NAME / "x");
  std::optional<CopyState> empty;
  out = captured([&] {
    empty.emplace(other.path());
    // Nothing could be loaded, so the state is empty and saving it takes the path that deletes the
    // file, which brings the second warning.
    empty->save();
  });
  EXPECT_THAT(out, HasSubstr("⚠️ Nelze načíst stav obnovení "));
  EXPECT_THAT(out, HasSubstr("⚠️ Nelze odstranit stav obnovení " + (other / STATE_FILE_NAME).string() + ": "));
}

// A leading dot alone does not exclude a file: ".skryty.txt" belongs to the client and is listed,
// while the state file, its side file, a leftover copy part and the subfolder are not.
TEST_F(CopyFilesTest, JobFilesLeaveOutStateSideFilesAndFolders) {
  const fs::path folder = tmp / "9. Mirdo";
  for (const char* name : {"protokol.pdf", "IMG_20251009_143012_a.jpg", ".launcher_copy_state.json",
                           ".launcher_copy_state.json.tmp", ".IMG_1.jpg.tarvo-part", ".skryty.txt", "zprava.txt"}) {
    make("9. Mirdo/" + std::string(name));
  }
  fs::create_directories(folder / "podslozka");
  // This matcher checks the order as well, and the expected order is not alphabetical.
  EXPECT_THAT(list_job_files(folder),
              ElementsAre("protokol.pdf", "IMG_20251009_143012_a.jpg", ".skryty.txt", "zprava.txt"));
  remove_leftover_side_files(folder);
  // The cleanup goes by the side file's own name pattern, so the other hidden file in the folder
  // has to survive it.
  EXPECT_FALSE(fs::exists(folder / ".IMG_1.jpg.tarvo-part"));
  EXPECT_TRUE(fs::exists(folder / ".skryty.txt"));
}

TEST_F(CopyFilesTest, CopyGetsItsNameOnlyWholeAndNeverReplacesAFile) {
  const fs::path source = make("zdroj/fotka š.jpg", std::string(300000, 'q'));
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  fs::last_write_time(source, old_time);
  const fs::path folder = tmp / "cíl";
  const fs::path taken = make("cíl/9. Mirdo (1).jpg", "starší kopie");
  const fs::path destination = folder / "9. Mirdo (2).jpg";
  auto copy = start_copy_into(source, folder, taken);
  EXPECT_EQ(copy->source().size, 300000u);
  EXPECT_EQ(copy->bytes_copied(), 300000u);
  EXPECT_EQ(copy->source().modified_ns, modification_time_ns(source));
  // Nothing under a real name before it is published, and a taken name is refused.
  EXPECT_THAT(list_job_files(folder), ElementsAre("9. Mirdo (1).jpg"));
  EXPECT_FALSE(copy->publish(taken));
  EXPECT_EQ(test_support::read_file(taken), "starší kopie");
  ASSERT_TRUE(copy->publish(destination));
  copy.reset();
  EXPECT_EQ(test_support::read_file(destination), test_support::read_file(source));
  // The copy has the source's time as the system stored it (the Windows C++
  // library sets a file's time to the second).
  EXPECT_EQ(fs::last_write_time(destination), fs::last_write_time(source));
  if (!test_support::on_windows) {
    EXPECT_EQ(fs::last_write_time(source), old_time);
  }
  EXPECT_THAT(list_job_files(folder), ElementsAre("9. Mirdo (1).jpg", "9. Mirdo (2).jpg"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

  // One that is dropped unnamed leaves nothing behind.
  start_copy_into(source, folder, folder / "9. Mirdo (3).jpg").reset();
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(CopyFilesTest, FailedCopyNamesTheFileThatFailed) {
  const fs::path source = make("zdroj/a.pdf", "obsah");
  // The destination folder is gone: the error names the copy on the share.
  const fs::path share = tmp / "server/2025-10 Říjen";
  const fs::path destination = share / "9.10.2025" / "9. Mirdo" / "9. Mirdo (1).pdf";
  try {
    start_copy_into(source, destination.parent_path(), destination);
    ADD_FAILURE() << "a copy into a missing folder passed";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), destination);
    EXPECT_TRUE(error.code() == std::errc::no_such_file_or_directory) << error.code().message();
    EXPECT_EQ(error_text(error, share), "server nebo cílová složka na něm není dostupná: '" +
                                            runtime::path_to_utf8(destination) + "' (" + error.code().message() + ")");
  }
  // A source that vanished: the error names the source.
  fs::create_directories(destination.parent_path());
  try {
    start_copy_into(tmp / "zdroj" / "neni.pdf", destination.parent_path(), destination);
    ADD_FAILURE() << "a copy of a missing source passed";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), tmp / "zdroj" / "neni.pdf");
    EXPECT_TRUE(error.code() == std::errc::no_such_file_or_directory) << error.code().message();
    EXPECT_EQ(error_text(error, share), "soubor nebo složka nenalezena: '" +
                                            runtime::path_to_utf8(tmp / "zdroj" / "neni.pdf") + "' (" +
                                            error.code().message() + ")");
  }
  EXPECT_TRUE(fs::is_empty(destination.parent_path()));
}

TEST_F(CopyFilesTest, ErrorTextsSayWhatHappenedInCzech) {
  struct Case {
    std::errc code;
    bool on_share;
    std::string cause;
  };
  const fs::path share = tmp / "server";
  for (const auto& c : std::vector<Case>{
           {std::errc::no_space_on_device, true, "na serveru není místo"},
           {std::errc::read_only_file_system, true, "sdílená složka na serveru je jen pro čtení"},
           {std::errc::permission_denied, true, "přístup na server odepřen"},
           {std::errc::operation_not_permitted, false, "přístup odepřen"},
           {std::errc::not_a_directory, true, "server nebo cílová složka na něm není dostupná"},
           {std::errc::no_space_on_device, false, "na disku není místo"},
       }) {
    // Where the path lies decides the wording: a full disk reads "na serveru není místo" below the
    // share and "na disku není místo" elsewhere.
    const fs::path path = c.on_share ? share / "9.10.2025" / "9. A" / "9. A (1).pdf" : tmp / "Klienti" / "a.pdf";
    const std::error_code code = std::make_error_code(c.code);
    const fs::filesystem_error error("zápis", path, code);
    // The system's own text is taken from the same code and not written out, as its wording
    // differs between platforms.
    EXPECT_EQ(error_text(error, share), c.cause + ": '" + path.string() + "' (" + code.message() + ")");
  }
  // Other causes keep the system's text with the path.
  const fs::filesystem_error busy("zápis", share / "x", std::make_error_code(std::errc::device_or_resource_busy));
  EXPECT_EQ(error_text(busy, share),
            std::make_error_code(std::errc::device_or_resource_busy).message() + ": '" + (share / "x").string() + "'");
  // An error that already carries a text for the user comes back unchanged, with no path or cause
  // added.
  EXPECT_EQ(error_text(runtime::UserError(VERIFICATION_FAILED), share), VERIFICATION_FAILED);
}

// The size must match exactly and the path must be a regular file. Both refusals with an expected
// size of 0 matter: a missing file or a folder must not pass as an empty copy.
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
  EXPECT_EQ(list_destination(dest, "9. Mirdo").highest, 0);  // no folder yet
  for (const char* name :
       {"9. Mirdo (1).jpg", "9. Mirdo (7).pdf", "9. Mirdo (3).tar.gz", "jiny (20).jpg", "9. Mirdo (2)"}) {
    make("9. Mirdo/" + std::string(name));
  }
  fs::create_directories(dest / "9. Mirdo (50).jpg");  // a folder, not a copy
  const DestinationNames names = list_destination(dest, "9. Mirdo");
  // Only files named after the client with a number and an extension count: "jiny (20).jpg" has
  // another name and number 50 is a folder, which leaves 7.
  EXPECT_EQ(names.highest, 7);
  const std::unordered_multiset<std::string> none;
  // A number is taken only together with its extension: (1).jpg exists, and "9. Mirdo (2)" without
  // an extension does not block (2).jpg. In the next line, where the extension is empty, it does,
  // and 3 is the answer.
  EXPECT_EQ(names.first_free("9. Mirdo", 1, ".jpg", none), 2);
  EXPECT_EQ(names.first_free("9. Mirdo", 2, "", none), 3);
  // The folder was ignored for the highest number but still occupies its name, so (50).jpg is not
  // free and the search moves on to 51.
  EXPECT_EQ(names.first_free("9. Mirdo", 50, ".jpg", none), 51);
  EXPECT_EQ(names.first_free("9. Mirdo", 8, ".pdf", none), 8);
  // Names that records point to are not given to another file.
  EXPECT_EQ(names.first_free("9. Mirdo", 8, ".pdf", {"9. Mirdo (8).pdf", "9. Mirdo (9).pdf"}), 10);
}

// Such names may come from a state file and are joined to a folder, so anything that could lead
// out of it is refused. The backslash is refused on Linux too, and dots inside a name, as in
// "a..b", are harmless.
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
  move_into_folder(source, tmp / "Klienti/2025-10 Říjen/9. Mirdo");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(test_support::read_file(tmp / "Klienti/2025-10 Říjen/9. Mirdo/a.txt"), "nový");
  // Into a month folder that does not exist yet.
  move_into_folder(make("Klienti/1. Hrun/b.txt"), tmp / "Klienti" / "2025-11 Listopad" / "1. Hrun");
  EXPECT_TRUE(fs::exists(tmp / "Klienti" / "2025-11 Listopad" / "1. Hrun" / "b.txt"));
}

// A job file that a viewer holds open: POSIX moves it all the same; Windows
// refuses while the viewer's handle does not share deletion, and the error
// carries the system's own cause, not a stand-in for it.
TEST_F(CopyFilesTest, ArchiveMoveOfAFileHeldOpenSaysWhy) {
  const fs::path source = make("Klienti/9. Mirdo/protokol.pdf", "PDF");
  const fs::path archive = tmp / "Klienti/2025-10 Říjen/9. Mirdo";
  std::ifstream viewer(source, std::ios::binary);
  ASSERT_TRUE(viewer.is_open());
  if (!test_support::on_windows) {
    move_into_folder(source, archive);
    EXPECT_TRUE(fs::exists(archive / "protokol.pdf"));
    return;
  }
  try {
    move_into_folder(source, archive);
    ADD_FAILURE() << "a file held open was moved";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::error_code(32, std::system_category()))  // ERROR_SHARING_VIOLATION
        << error.code().message();
    EXPECT_EQ(error.path1(), source);
  }
  EXPECT_TRUE(fs::exists(source));
  viewer.close();
  move_into_folder(source, archive);
  EXPECT_EQ(test_support::read_file(archive / "protokol.pdf"), "PDF");
}

TEST_F(CopyFilesTest, EmptyFolderRemoval) {
  fs::create_directories(tmp / "prazdna");
  make("plna/a.txt");
  std::string out = captured([&] {
    remove_folder_if_empty(tmp / "prazdna");
    remove_folder_if_empty(tmp / "plna");
    remove_folder_if_empty(tmp / "neni");
  });
  // Equality with a single line shows that the full folder and the missing one are passed over
  // without a word, and that neither is treated as an error.
  EXPECT_EQ(out, "🧹 Smazána prázdná složka: " + (tmp / "prazdna").string() + "\n");
  EXPECT_FALSE(fs::exists(tmp / "prazdna"));
  EXPECT_TRUE(fs::exists(tmp / "plna" / "a.txt"));
}
