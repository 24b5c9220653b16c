#include "launcher/text_file.h"
#include "platform/test_only.h"
#include "runtime/safe_write.h"
#include "runtime/text.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

using launcher::SaveOutcome;
namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
  return runtime::read_file_bytes(path);
}

void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Sorted because directory_iterator promises no order, while the callers compare by position. It
// does not descend, so a folder shows up as one name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The system's own converter, as an independent reference.
std::string system_from_cp1250(const std::string& bytes) {
  const auto text = platform::test_only::windows_1250_to_utf8(bytes);
  EXPECT_TRUE(text.has_value());
  return text.value_or(std::string());
}

}  // namespace

TEST(Windows1250, EveryAssignedByteMatchesTheSystemConverter) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98) {
      EXPECT_EQ(launcher::decode_windows_1250(std::string(1, static_cast<char>(b))), "\xEF\xBF\xBD") << b;
      continue;
    }
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(launcher::decode_windows_1250(byte), system_from_cp1250(byte)) << "byte 0x" << std::hex << b;
  }
}

TEST(TextDecoding, Utf8FirstThenWindows1250) {
  // "Dobrý den, přijedu v úterý" in Windows-1250.
  const std::string cp1250 = "Dobr\xFD den,\r\np\xF8ijedu v \xFAter\xFD\rkonec";
  // The byte FD can never occur in UTF-8, which forces the fallback. The sample also holds a CRLF
  // and a lone CR, and both must come out as a single LF.
  const auto legacy = launcher::decode_text_file(cp1250);
  EXPECT_TRUE(legacy.from_windows_1250);
  EXPECT_EQ(legacy.text, "Dobrý den,\npřijedu v úterý\nkonec");

  // A leading byte order mark is dropped from the text and does not count as a sign of the old
  // encoding.
  const auto utf8 = launcher::decode_text_file("\xEF\xBB\xBFŽluťoučký kůň\r\n");
  EXPECT_FALSE(utf8.from_windows_1250);
  EXPECT_EQ(utf8.text, "Žluťoučký kůň\n");
}

TEST(TextEncoding, LineEndsBecomeCrLf) {
  // All three line ends are mixed in one input; an existing CRLF must stay one line end and not
  // grow a second CR.
  EXPECT_EQ(launcher::encode_for_save("a\nb\r\nc\rd"), "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(launcher::encode_for_save(""), "");
}

TEST(EditableFiles, ExtensionsIgnoreCase) {
  // The paths are never created here: the answer rests on the extension alone, and a name without
  // one is refused.
  EXPECT_TRUE(launcher::is_editable_file("x/SMS.TXT"));
  EXPECT_TRUE(launcher::is_editable_file("config.Json"));
  EXPECT_FALSE(launcher::is_editable_file("souhrn.xlsx"));
  EXPECT_FALSE(launcher::is_editable_file("README"));
}

TEST(SavingTextFiles, BackupHoldsTheOldBytesAndNoSideFileRemains) {
  test_support::TempDir dir("save");
  const fs::path file = dir.path() / "sms.txt";
  // The literal is split because a hex escape takes every hex digit that follows, so the b of the
  // next word would be read as part of it. The bytes are not valid UTF-8, so a backup made from
  // decoded text would not equal them.
  const std::string old_bytes =
      "Star\xE1 \xB9\xE1"
      "blona\r\n";  // Windows-1250, as older templates are
  write_all(file, old_bytes);
  // The technician's own files of names an editor might use stay as they are.
  write_all(dir.path() / "sms.txt.tmp", "moje poznámka");
  write_all(dir.path() / "sms.txt.bak", "older backup");
  const SaveOutcome outcome = launcher::save_text_file(file, "Nová šablona\n{datum} {cas}\n");
  EXPECT_EQ(outcome.kind, SaveOutcome::Kind::saved) << outcome.error;
  EXPECT_EQ(read_all(file), "Nová šablona\r\n{datum} {cas}\r\n");
  // The backup takes the place of the earlier sms.txt.bak, so only the content from just before
  // the last save is kept.
  EXPECT_EQ(read_all(dir.path() / "sms.txt.bak"), old_bytes);
  EXPECT_EQ(read_all(dir.path() / "sms.txt.tmp"), "moje poznámka");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("sms.txt", "sms.txt.bak", "sms.txt.tmp"));
}

TEST(SavingTextFiles, ABackupThatCannotBeMadeDoesNotStopTheSave) {
  test_support::TempDir dir("save");
  const fs::path file = dir.path() / "sms.txt";
  write_all(file, "old");
  // A folder that is not empty holds the backup's name, so no file can be renamed over it.
  fs::create_directories(dir.path() / "sms.txt.bak" / "inside");
  const SaveOutcome outcome = launcher::save_text_file(file, "new");
  EXPECT_EQ(outcome.kind, SaveOutcome::Kind::saved) << outcome.error;
  EXPECT_EQ(read_all(file), "new");
  EXPECT_TRUE(fs::is_directory(dir.path() / "sms.txt.bak" / "inside"));
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("sms.txt", "sms.txt.bak"));
}

TEST(SavingTextFiles, NewFileGetsNoBackup) {
  test_support::TempDir dir("save");
  const fs::path file = dir.path() / "novy.txt";
  EXPECT_EQ(launcher::save_text_file(file, "a").kind, SaveOutcome::Kind::saved);
  EXPECT_EQ(read_all(file), "a");
  EXPECT_FALSE(fs::exists(dir.path() / "novy.txt.bak"));
}

TEST(SavingTextFiles, InvalidJsonIsRefusedAndNothingIsTouched) {
  test_support::TempDir dir("save");
  const fs::path file = dir.path() / "regex.json";
  write_all(file, "{\"a\": 1}\n");
  write_all(dir.path() / "regex.json.bak", "older backup");
  // The trailing comma makes this invalid JSON. The old backup must survive as well, so the check
  // has to come before the backup is made.
  const SaveOutcome outcome = launcher::save_text_file(file, "{\"a\": 1,}\n");
  EXPECT_EQ(outcome.kind, SaveOutcome::Kind::invalid_json);
  EXPECT_FALSE(outcome.error.empty());
  EXPECT_EQ(read_all(file), "{\"a\": 1}\n");
  EXPECT_EQ(read_all(dir.path() / "regex.json.bak"), "older backup");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("regex.json", "regex.json.bak"));
}

TEST(SavingTextFiles, FailedReplaceLeavesTargetAndNoSideFile) {
  test_support::TempDir dir("save");
  // A folder where the file should be: the side file is written, the rename
  // over the folder fails.
  const fs::path target = dir.path() / "sms.txt";
  fs::create_directories(target);
  write_all(target / "inside.txt", "obsah");
  const SaveOutcome outcome = launcher::save_text_file(target, "nový");
  EXPECT_EQ(outcome.kind, SaveOutcome::Kind::failed);
  EXPECT_FALSE(outcome.error.empty());
  EXPECT_EQ(read_all(target / "inside.txt"), "obsah");
  // Neither the side file nor a backup may be left next to the folder.
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("sms.txt"));
}
