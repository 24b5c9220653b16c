// The one safe write on real folders: what it leaves, which side files it
// sweeps, permissions, backups, failures, and writers killed half-way.

#include "runtime/safe_write.h"
#include "platform/file_durability.h"
#include "platform/platform.h"
#include "platform/share_files.h"
#include "platform/test_only.h"
#include "support/installation.h"
#include "support/kill_loop.h"
#include "support/on_each_system.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

using namespace runtime;
namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(runtime::path_to_utf8(e.path().filename()));
  return names;
}

std::size_t side_files_in(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& e : fs::directory_iterator(folder)) count += is_safe_write_side_file(e.path()) ? 1 : 0;
  return count;
}

fs::perms perms_of(const fs::path& file) {
  return fs::status(file).permissions() & fs::perms::mask;
}

// A process id no process can have: above the system's largest (Windows
// hands out small multiples of four and has no such setting).
std::int64_t impossible_pid() {
  if (test_support::on_windows) return 0x7FFFFFF0;
  std::ifstream in("/proc/sys/kernel/pid_max");
  std::int64_t max = 0;
  in >> max;
  return max + 7;
}

// A process other than this one that lives through the test and started
// before any side file the test writes: init on Linux; on Windows, which has
// none under a fixed id, a child of this test program, started first and
// given more than the sweep's margin of a clock tick or two.
class EarlierProcess {
 public:
  EarlierProcess() {
    if (!test_support::on_windows) return;
    platform::ProcessLaunch launch;
    launch.program = runtime::path_to_utf8(test_support::current_test_program());
    launch.args = {"--gtest_filter=ProcessIdsChild.DISABLED_SleepsUntilKilled", "--gtest_also_run_disabled_tests"};
    launch.stdio = platform::ChildStdio::null_all;
    child_ = platform::start_process(launch);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~EarlierProcess() {
    if (child_) {
      platform::test_only::kill_process(child_->pid());
      child_->wait();
    }
  }
  EarlierProcess(const EarlierProcess&) = delete;
  EarlierProcess& operator=(const EarlierProcess&) = delete;
  std::int64_t pid() const { return child_ ? child_->pid() : 1; }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
};

// For config.json and id 123 this gives ".config.json.123-0a1b2c3d.tarvo-tmp", the form the sweep
// looks for.
std::string side_name(const std::string& target, std::int64_t pid, const std::string& tag = "0a1b2c3d") {
  return "." + target + "." + std::to_string(pid) + "-" + tag + ".tarvo-tmp";
}

struct Leftover {
  std::string name;
  bool stale;    // last written 11 minutes ago
  bool removed;  // what a sweep must do with it
};

// Writes the files; the names a sweep must leave, added to kept.
std::set<std::string> plant(const fs::path& dir, const std::vector<Leftover>& files, std::set<std::string> kept) {
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(11);
  for (const auto& f : files) {
    const fs::path file = dir / runtime::path_from_utf8(f.name);
    write_file(file, "x");
    if (f.stale) fs::last_write_time(file, long_ago);
    if (!f.removed) kept.insert(f.name);
  }
  return kept;
}

}  // namespace

// A side file's name is a dot, a target name that is not empty, a dot, the writer's process id, a
// hyphen, eight lowercase hex digits and the suffix. Near misses such as ".config.json.tmp" must
// be refused, because they may be a user's own files.
TEST(SafeWrite, SideFileNamesAreOnlyOurOwnPattern) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {".config.json.123-0a1b2c3d.tarvo-tmp", true},
      {".a.b.1-ffffffff.tarvo-tmp", true},
      {"config.json.tmp", false},
      {".config.json.tmp", false},
      {".config.json.123.tmp", false},
      {".config.json.123-0A1B2C3D.tarvo-tmp", false},
      {".config.json.123-0a1b2c3.tarvo-tmp", false},
      {".config.json.-0a1b2c3d.tarvo-tmp", false},
      {"..123-0a1b2c3d.tarvo-tmp", false},
      {"config.json.123-0a1b2c3d.tarvo-tmp", false},
      {".config.json.123-0a1b2c3d.tarvo-tmp.bak", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_safe_write_side_file(c.name), c.ours) << c.name;
  }
}

TEST(SafeWrite, WriteSweepsOnlyLeftoversOfTheSameTarget) {
  test_support::TempDir dir;
  const std::int64_t dead = impossible_pid();
  const std::int64_t self = platform::current_process_id();
  const EarlierProcess earlier;
  const std::vector<Leftover> files = {
      {side_name("config.json", dead), false, true},
      {side_name("config.json", dead, "ffff0000"), true, true},
      // The earlier process lives: a writer at work, unless its file went stale.
      {side_name("config.json", earlier.pid()), false, false},
      {side_name("config.json", earlier.pid(), "11112222"), true, true},
      {side_name("config.json", self), false, false},
      {side_name("config.json.bak", dead), false, false},
      {side_name("config", dead), false, false},
      {side_name("xconfig.json", dead), false, false},
      {"config.json.tmp", true, false},
      {".config.json.tmp", true, false},
      {".config.json.4242.tmp", true, false},
      {"config.json.bak", true, false},
  };
  const std::set<std::string> expected = plant(dir.path(), files, {"config.json"});
  write_file_safely(dir / "config.json", "new");
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(read_file(dir / "config.json"), "new");
}

// The folder-wide sweep takes the leftovers of every target, by the same
// rules, and nothing that only looks like them.
TEST(SafeWrite, FolderSweepTakesEveryTargetsLeftoversOnly) {
  test_support::TempDir dir;
  const std::int64_t dead = impossible_pid();
  const std::int64_t self = platform::current_process_id();
  const EarlierProcess earlier;
  const std::vector<Leftover> files = {
      {side_name("IMG_0001.jpg", dead), false, true},
      {side_name("IMG_0002.JPG", dead, "ffff0000"), false, true},
      {side_name("Fotka č. 3.png", dead), false, true},
      {side_name("IMG_0004.jpg", earlier.pid()), false, false},
      {side_name("IMG_0004.jpg", earlier.pid(), "11112222"), true, true},
      {side_name("IMG_0005.jpg", self), false, false},
      {"IMG_0001.jpg", true, false},
      {".IMG_0001.jpg.tmp", true, false},
      {".IMG_0001.jpg.4242.tmp", true, false},
  };
  const std::set<std::string> expected = plant(dir.path(), files, {});
  EXPECT_EQ(remove_leftover_side_files_in(dir.path()), 4u);
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(SafeWrite, WritesWholeContentIntoNewOrExistingFilesWithoutSideFiles) {
  test_support::TempDir dir;
  const std::string long_name = [] {
    std::string n;
    for (int i = 0; i < 125; ++i) n += "ž";  // 250 bytes, near the name limit
    return n;
  }();
  struct Case {
    fs::path target;
    std::string before;  // empty: no file
    std::string bytes;
  } cases[] = {
      {dir / "nova" / "slozka" / "config.json", "", "{\n  \"a\": 1\n}\n"},
      {dir / "config.json", std::string(3 << 20, 'o'), "short"},
      {dir / "empty.txt", "old", ""},
      {dir.path() / runtime::path_from_utf8(long_name), "old", "long"},
      {dir / "data.bin", "", std::string("\0\x01\xFF\r\n", 5)},
  };
  for (const auto& c : cases) {
    if (!c.before.empty()) write_file(c.target, c.before);
    write_file_safely(c.target, c.bytes);
    EXPECT_EQ(read_file(c.target), c.bytes) << c.target;
    EXPECT_EQ(side_files_in(c.target.parent_path()), 0u) << c.target;
  }
}

TEST(SafeWrite, PermissionsGivenKeptOrDefault) {
  test_support::TempDir dir;
  // The umask is fixed to make the default predictable: 0666 without the bits of 022 is 0644. It
  // belongs to the whole process, so the old value is put back at the end.
  const mode_t umask_before = ::umask(022);
  using P = fs::perms;
  struct Case {
    // Given permissions win over those of an existing file. Without them a replaced file keeps its
    // own and a new one gets the default.
    std::optional<P> given;
    std::optional<P> existing;
    P expected;
  } cases[] = {
      {P::owner_read | P::owner_write, std::nullopt, P::owner_read | P::owner_write},
      {P::owner_read | P::owner_write, P(0644), P::owner_read | P::owner_write},
      // Given bits are exact: the umask does not narrow them.
      {P(0666), std::nullopt, P(0666)},
      {std::nullopt, P(0640), P(0640)},
      {std::nullopt, P(0604), P(0604)},
      {std::nullopt, std::nullopt, P(0644)},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path target = dir / ("f" + std::to_string(n++));
    if (c.existing) {
      write_file(target, "old");
      fs::permissions(target, *c.existing);
    }
    SafeWriteOptions options;
    options.permissions = c.given;
    write_file_safely(target, "new", options);
    EXPECT_EQ(perms_of(target), c.expected) << target;
  }
  ::umask(umask_before);
}

TEST(SafeWrite, BackupHoldsThePreviousContentWithItsPermissions) {
  test_support::TempDir dir;
  const fs::path target = dir / "poznamky.txt";
  const fs::path backup = dir / "poznamky.txt.bak";
  SafeWriteOptions options;
  options.keep_backup = true;
  write_file_safely(target, "first", options);
  EXPECT_FALSE(fs::exists(backup));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  write_file(backup, "a user's own backup, replaced");
  write_file_safely(target, "second", options);
  EXPECT_EQ(read_file(backup), "first");
  // (Windows files have no mode bits: std::filesystem shows only the
  // read-only attribute.)
  if (!test_support::on_windows) {
    EXPECT_EQ(perms_of(backup), fs::perms::owner_read | fs::perms::owner_write);
  }
  write_file_safely(target, "third", options);
  EXPECT_EQ(read_file(target), "third");
  EXPECT_EQ(read_file(backup), "second");
  // The backup is the old file itself, not a link to the new one.
  EXPECT_EQ(fs::hard_link_count(target), 1u);
  EXPECT_EQ(fs::hard_link_count(backup), 1u);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"poznamky.txt", "poznamky.txt.bak"}));
}

TEST(SafeWrite, FailuresNameWhatFailedAndLeaveTheTargetAndNoSideFile) {
  test_support::TempDir dir;
  write_file(dir / "folder.json" / "inner.txt", "kept");
  write_file(dir / "plain", "a file, not a folder");
  write_file(dir / "kept.txt", "old");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::errc code;
    fs::path path;
  } cases[] = {
      {"target is a folder", [&] { write_file_safely(dir / "folder.json", "new"); }, std::errc::is_a_directory,
       dir / "folder.json"},
      {"parent is a file", [&] { write_file_safely(dir / "plain" / "x.txt", "new"); }, std::errc::not_a_directory,
       dir / "plain"},
      {"folder missing, not to be made",
       [&] {
         SafeWriteOptions options;
         options.create_folders = false;
         write_file_safely(dir / "nowhere" / "x.txt", "new", options);
       },
       std::errc::no_such_file_or_directory, dir / "nowhere" / "x.txt"},
      {"copy of a missing source", [&] { copy_file_safely(dir / "missing", dir / "kept.txt"); },
       std::errc::no_such_file_or_directory, dir / "missing"},
      {"copy of a folder", [&] { copy_file_safely(dir / "folder.json", dir / "kept.txt"); }, std::errc::is_a_directory,
       dir / "folder.json"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const SafeWriteError& e) {
      // POSIX gives the generic code itself; Windows its own number, which
      // the C++ library maps to the same condition.
      if (test_support::on_windows) {
        EXPECT_TRUE(e.code() == c.code) << c.what << ": " << e.what();
      } else {
        EXPECT_EQ(e.code(), std::make_error_code(c.code)) << c.what << ": " << e.what();
      }
      EXPECT_EQ(e.path(), c.path) << c.what;
      EXPECT_THAT(e.what(), ::testing::HasSubstr(runtime::path_to_utf8(c.path))) << c.what;
    }
  }
  EXPECT_EQ(read_file(dir / "folder.json" / "inner.txt"), "kept");
  EXPECT_EQ(read_file(dir / "kept.txt"), "old");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder.json", "plain", "kept.txt"}));
}

TEST(SafeWrite, CopyCountsBytesAndTakesTheSourcesPermissionsForANewFile) {
  test_support::TempDir dir;
  std::string big((3 << 20) + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  write_file(dir / "zdroj.bin", big);
  fs::permissions(dir / "zdroj.bin", fs::perms(0640));
  EXPECT_EQ(copy_file_safely(dir / "zdroj.bin", dir / "kopie" / "cil.bin"), big.size());
  EXPECT_EQ(read_file(dir / "kopie" / "cil.bin"), big);
  if (!test_support::on_windows) {  // no mode bits there
    EXPECT_EQ(perms_of(dir / "kopie" / "cil.bin"), fs::perms(0640));
  }
  write_file(dir / "empty", "");
  EXPECT_EQ(copy_file_safely(dir / "empty", dir / "kopie" / "cil.bin"), 0u);
  EXPECT_EQ(read_file(dir / "kopie" / "cil.bin"), "");
  EXPECT_THAT(names_in(dir / "kopie"), ElementsAre("cil.bin"));
}

// A copy that keeps the source's time (the migration's, the backups', the
// wizard's key) keeps it whole, its fraction of a second too.
TEST(SafeWrite, ACopyKeepsTheSourcesTimeToAFractionOfASecond) {
  test_support::TempDir dir;
  std::error_code ec;
  auto source = platform::create_new_file(runtime::path_to_utf8(dir / "zdroj.txt"), std::nullopt, ec);
  ASSERT_TRUE(source) << ec.message();
  ASSERT_FALSE(source->write("obsah"));
  const std::chrono::system_clock::time_point when{std::chrono::seconds(1760000000) +
                                                   std::chrono::microseconds(123456)};
  ASSERT_FALSE(source->set_modification_time(when));
  ASSERT_FALSE(source->close());
  SafeWriteOptions options;
  options.keep_modification_time = true;
  copy_file_safely(dir / "zdroj.txt", dir / "kopie.txt", options);
  const auto original = platform::regular_file_facts(dir / "zdroj.txt");
  const auto copy = platform::regular_file_facts(dir / "kopie.txt");
  ASSERT_TRUE(original && copy);
  EXPECT_EQ(original->modified_ns, 1760000000123456000);
  EXPECT_EQ(copy->modified_ns, original->modified_ns);
  EXPECT_EQ(read_file(dir / "kopie.txt"), "obsah");
}

TEST(NewFile, ExistingNamesAndLinksAreNeverOpened) {
  test_support::TempDir dir;
  write_file(dir / "exists", "mine");
  // The link points to nothing. Opening through it would create "elsewhere", so that name's
  // absence is checked as well as the error.
  fs::create_symlink(dir / "elsewhere", dir / "link");
  for (const char* name : {"exists", "link"}) {
    std::error_code ec;
    EXPECT_EQ(platform::create_new_file((dir / name).string(), std::nullopt, ec), nullptr) << name;
    // Compared with std::errc directly, a code of the system category can match as well, unlike in
    // the failure table above.
    EXPECT_EQ(ec, std::errc::file_exists) << name;
  }
  EXPECT_EQ(read_file(dir / "exists"), "mine");
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(SafeWrite, BackupThatAlreadyIsTheTargetsFileLeavesNoSideFile) {
  // A write killed between refreshing the backup and replacing the target
  // leaves the backup as a second name of the target's file.
  test_support::TempDir dir;
  write_file(dir / "sms.txt", "old");
  fs::create_hard_link(dir / "sms.txt", dir / "sms.txt.bak");
  SafeWriteOptions options;
  options.keep_backup = true;
  // On POSIX, renaming one link of a file onto another link of the same file does nothing and
  // leaves both names. A backup refreshed through a side name would therefore leave that name
  // behind unless it is removed. The old bytes must also stay in the backup, so the new ones
  // cannot go into the shared file.
  write_file_safely(dir / "sms.txt", "new", options);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"sms.txt", "sms.txt.bak"}));
  EXPECT_EQ(read_file(dir / "sms.txt"), "new");
  EXPECT_EQ(read_file(dir / "sms.txt.bak"), "old");
}

TEST(SafeWrite, ASideFileWhoseWriterIdWasUsedAgainIsSwept) {
  test_support::TempDir dir;
  const EarlierProcess earlier;
  // A process started now holds an id that a writer of a minute ago had: the
  // living process cannot be that writer.
  platform::ProcessLaunch launch;
  launch.program = test_support::current_test_program().string();
  launch.args = {"--gtest_filter=ProcessIdsChild.DISABLED_SleepsUntilKilled", "--gtest_also_run_disabled_tests"};
  launch.stdio = platform::ChildStdio::null_all;
  auto later = platform::start_process(launch);
  const auto a_minute_ago = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  const std::string reused = side_name("config.json", later->pid());
  const std::string old_writer = side_name("config.json", earlier.pid(), "abcd0123");
  write_file(dir / reused, "x");
  write_file(dir / old_writer, "x");
  fs::last_write_time(dir / reused, a_minute_ago);
  write_file_safely(dir / "config.json", "new");
  // The earlier process started before its side file was written: still a
  // writer at work.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"config.json", old_writer}));
  platform::test_only::kill_process(later->pid());
  later->wait();
}

// Started by the test above: a process that lives on until it is killed.
TEST(ProcessIdsChild, DISABLED_SleepsUntilKilled) {
  std::this_thread::sleep_for(std::chrono::seconds(30));
}

TEST(ProcessIds, StartTimesTellProcessesApart) {
  const auto now_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const auto own = platform::process_start_time_ms(platform::current_process_id());
  ASSERT_TRUE(own.has_value());
  EXPECT_LE(*own, now_ms + 50);
  // A start within the last hour also rules out a wrong unit, such as seconds, or a count from
  // boot: both would be far too small.
  EXPECT_GT(*own, now_ms - 3600 * 1000);
  const auto first = platform::process_start_time_ms(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_LE(*first, *own);
  EXPECT_FALSE(platform::process_start_time_ms(impossible_pid()).has_value());
  EXPECT_FALSE(platform::process_start_time_ms(0).has_value());
}

TEST(ProcessIds, OwnIsAliveAReapedChildIsNot) {
  EXPECT_TRUE(platform::process_is_alive(platform::current_process_id()));
  const EarlierProcess earlier;
  EXPECT_TRUE(platform::process_is_alive(earlier.pid()));
  EXPECT_FALSE(platform::process_is_alive(impossible_pid()));
  EXPECT_FALSE(platform::process_is_alive(0));
  EXPECT_FALSE(platform::process_is_alive(-5));
}

// --- writers killed half-way -------------------------------------------------

namespace {

// The versions differ in letter and length, and B closes with "end", so a cut or mixed file equals
// neither: 2 MiB of the letter B alone is already recognised as broken. Their size makes it
// likelier that a kill lands inside a write.
const std::string VERSION_A(3 << 20, 'A');
const std::string VERSION_B = std::string(2 << 20, 'B') + "end";

}  // namespace

// Started by the tests below as a child of its own: writes the two versions
// in turn until it is killed.
TEST(SafeWriteKilledChild, DISABLED_WritesUntilKilled) {
  const char* target_text = std::getenv("TARVO_TEST_KILL_TARGET");
  const char* mode_text = std::getenv("TARVO_TEST_KILL_MODE");
  ASSERT_TRUE(target_text && mode_text);
  const fs::path target = target_text;
  const std::string mode = mode_text;
  SafeWriteOptions options;
  options.keep_backup = mode == "backup";
  // Comes after the set-up and right before the first write, so that kills timed from here hit the
  // writing and not the start.
  test_support::announce_writing();
  // A child that nobody kills stops by itself after about 20 seconds and fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
    if (mode == "copy") {
      copy_file_safely(target.parent_path() / (i % 2 ? "b.src" : "a.src"), target, options);
    } else {
      write_file_safely(target, i % 2 ? VERSION_B : VERSION_A, options);
    }
  }
  FAIL() << "not killed";
}

class SafeWriteKilled : public ::testing::TestWithParam<const char*> {};

TEST_P(SafeWriteKilled, LeavesOldOrNewContentAndTheNextWriteSweeps) {
  test_support::TempDir dir;
  const std::string mode = GetParam();
  const fs::path folder = dir / "stav";
  const fs::path target = folder / "config.json";
  write_file(folder / "a.src", VERSION_A);
  write_file(folder / "b.src", VERSION_B);
  // The target starts whole, so a kill before the first replacement still leaves a valid version.
  write_file(target, VERSION_B);
  write_file(folder / "config.json.tmp", "the technician's own file");

  test_support::KillLoopOptions loop;
  // The child is this same program, limited to one test. That test is disabled in normal runs, so
  // it needs the second flag to start.
  loop.args = {"--gtest_filter=SafeWriteKilledChild.DISABLED_WritesUntilKilled", "--gtest_also_run_disabled_tests"};
  loop.extra_env = {{"TARVO_TEST_KILL_TARGET", target.string()}, {"TARVO_TEST_KILL_MODE", mode}};
  std::size_t rounds_with_side_file = 0;
  std::size_t most_side_files = 0;
  auto whole = [](const std::string& text) { return text == VERSION_A || text == VERSION_B; };
  // These checks look at the folder as a kill left it, before another write can tidy up. A failed
  // ASSERT leaves only this lambda, not the whole test.
  test_support::kill_while_writing(test_support::current_test_program(), loop, [&](int round) {
    ASSERT_TRUE(whole(read_file(target))) << "round " << round;
    // A kill before the first backup leaves no .bak, which is fine; once there, it must be whole.
    if (mode == "backup" && fs::exists(target.string() + ".bak")) {
      ASSERT_TRUE(whole(read_file(target.string() + ".bak"))) << "round " << round;
    }
    const std::size_t sides = side_files_in(folder);
    // Counts rounds, not files, because the check below asks how many kills fell inside a write.
    rounds_with_side_file += sides > 0 ? 1 : 0;
    most_side_files = std::max(most_side_files, sides);
  });
  // The sweep at each start keeps the litter at what the last kills left.
  EXPECT_LE(most_side_files, 2u);
  // Most kills came in the middle of a write (a side file was there).
  EXPECT_GT(rounds_with_side_file, static_cast<std::size_t>(loop.rounds) / 3);
  std::printf("%s: %zu of %d kills left a side file (at most %zu at once)\n", mode.c_str(), rounds_with_side_file,
              loop.rounds, most_side_files);

  SafeWriteOptions options;
  options.keep_backup = mode == "backup";
  // Side files of the last kill are fresh, so age does not condemn them; this write must find that
  // their writer is dead.
  write_file_safely(target, "after", options);
  EXPECT_EQ(side_files_in(folder), 0u);
  EXPECT_EQ(read_file(target), "after");
  EXPECT_EQ(read_file(folder / "config.json.tmp"), "the technician's own file");
}

// The child looks for "copy" and "backup" by name; "write" is the plain case that remains.
INSTANTIATE_TEST_SUITE_P(Writers, SafeWriteKilled, ::testing::Values("write", "copy", "backup"));

TEST(SafeWrite, FailuresSayTheirKindInCzech) {
  test_support::TempDir dir;
  write_file(dir / "folder.json" / "inner.txt", "kept");
  struct Case {
    const char* what;
    std::function<void()> call;
    runtime::FileErrorKind kind;
    std::string cause;  // empty: the system's text leads
  } cases[] = {
      {"missing folder",
       [&] {
         SafeWriteOptions options;
         options.create_folders = false;
         write_file_safely(dir / "nowhere" / "x.txt", "new", options);
       },
       runtime::FileErrorKind::unreachable, "soubor nebo složka nenalezena"},
      {"target is a folder", [&] { write_file_safely(dir / "folder.json", "new"); }, runtime::FileErrorKind::other, ""},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const SafeWriteError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what;
      const std::string where = ": '" + runtime::path_to_utf8(e.path()) + "'";
      EXPECT_EQ(std::string(e.what()),
                c.cause.empty() ? e.code().message() + where : c.cause + where + " (" + e.code().message() + ")")
          << c.what;
    }
  }
}
