#include "runtime/log_utils.h"
#include "runtime/errors.h"
#include "runtime/path_registry.h"
#include "runtime/qt_message_log.h"
#include "runtime/runtime_roots.h"
#include "support/installation.h"
#include "support/regex_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <thread>

using namespace runtime;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::ElementsAre;

namespace {

// A fresh installation, for which this process has not set a log file yet.
struct LogInstallation {
  TestInstallation inst;
};

// Google Test allows one stdout capture at a time, so the callable passed in must not call
// stdout_of itself.
template <typename F>
std::string stdout_of(F&& call) {
  ::testing::internal::CaptureStdout();
  call();
  return ::testing::internal::GetCapturedStdout();
}

// Relies on split keeping the empty piece after the final line feed: "a\nb\n" gives "a", "b" and
// "", and the last one is dropped, leaving two lines.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines = split(read_file(file), '\n');
  EXPECT_EQ(lines.back(), "") << "the file must end with a line feed";
  lines.pop_back();
  return lines;
}

// The message of a task-side file line, after checking its timestamp.
std::string message_of(const std::string& line) {
  EXPECT_THAT(line, test_support::MatchesStdRegex(R"(\[[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\] .*)"));
  return line.size() > 22 ? line.substr(22) : std::string();
}

}  // namespace

// In POSIX notation CET-1 means one hour ahead of UTC, so 09:15:09 becomes 10:15:09. The second
// instant, 23:05 UTC, crosses midnight there, which proves that the date is converted as well as
// the hour.
TEST(Timestamps, BothFormatsInLocalTime) {
  struct Case {
    const char* tz;
    std::time_t when;
    const char* task;
    const char* launcher;
  } cases[] = {
      {"UTC", 1797326109, "15.12.2026 09:15:09", "2026-12-15 09:15:09"},
      {"CET-1", 1797326109, "15.12.2026 10:15:09", "2026-12-15 10:15:09"},
      {"UTC", 1799017500, "03.01.2027 23:05:00", "2027-01-03 23:05:00"},
      {"CET-1", 1799017500, "04.01.2027 00:05:00", "2027-01-04 00:05:00"},
  };
  for (const auto& c : cases) {
    test_support::ScopedEnv env;
    // The C library keeps its own copy of the zone, so tzset has to follow the change before
    // anything is formatted.
    env.set("TZ", c.tz);
    ::tzset();
    EXPECT_EQ(format_task_timestamp(c.when), c.task) << c.tz;
    EXPECT_EQ(format_launcher_timestamp(c.when), c.launcher) << c.tz;
  }
  ::tzset();
}

TEST(TaskLogger, EachOperationPrintsTheMessageAndAppendsItWithATimestamp) {
  using Op = void (*)(std::string_view);
  const std::pair<const char*, Op> ops[] = {
      {"log_step", &log_step}, {"log_ok", &log_ok}, {"log_warn", &log_warn}, {"log_err", &log_err}};
  for (const auto& [name, op] : ops) {
    LogInstallation t;
    const fs::path file = set_log_file("Logs/log.txt");
    const std::string message = std::string("✅ Zpráva z ") + name;
    // The console gets the bare message; the timestamp belongs to the file line alone.
    EXPECT_EQ(stdout_of([&] { op(message); }), message + "\n") << name;
    const auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_EQ(message_of(lines[0]), message);
  }
}

// The three blocks follow the default path through its sources: the default data root, a saved
// data root, and an installation root that already holds log.txt.
TEST(TaskLogger, BeforeAnySetLogFileLinesGoToTheSharedLogOfTheDataRootInForce) {
  {
    LogInstallation t;
    log_step("bez nastavení");
    const fs::path expected = t.inst.default_data_root() / "Logs" / "log.txt";
    EXPECT_EQ(current_log_file(), expected);
    ASSERT_TRUE(fs::exists(expected));
    EXPECT_EQ(message_of(lines_of(expected).at(0)), "bez nastavení");
  }
  {
    LogInstallation t;
    const fs::path chosen = t.inst.home() / "Vybrana data";
    save_data_root_config(chosen);
    log_step("s ukazatelem");
    EXPECT_EQ(message_of(lines_of(chosen / "Logs" / "log.txt").at(0)), "s ukazatelem");
  }
  {
    // A legacy installation keeps log.txt beside the executable.
    LogInstallation t;
    t.inst.write("log.txt", "[01.01.2020 00:00:00] staré\n");
    log_step("nové");
    const auto lines = lines_of(t.inst.root() / "log.txt");
    ASSERT_EQ(lines.size(), 2u);  // appended, never truncated
    EXPECT_EQ(lines[0], "[01.01.2020 00:00:00] staré");
    EXPECT_EQ(message_of(lines[1]), "nové");
  }
}

TEST(TaskLogger, SetLogFileResolvesCreatesTheFolderAndBecomesCurrent) {
  LogInstallation t;
  // A leading Logs or Technik maps to that root rather than being appended to it, so
  // "Logs/jiny/log.txt" does not end up under Logs/Logs. The other inputs cover outer spaces,
  // backslashes, a tilde for the home folder and an absolute path.
  struct Case {
    std::string given;
    fs::path expected;
  } cases[] = {
      {"Logs/jiny/log.txt", get_logs_root() / "jiny" / "log.txt"},
      {"  Technik\\kopie.log ", get_technik_root() / "kopie.log"},
      {"~/logy/log.txt", t.inst.home() / "logy" / "log.txt"},
      {(t.inst.home() / "abs" / "a.txt").string(), t.inst.home() / "abs" / "a.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set_log_file(c.given), c.expected) << c.given;
    EXPECT_TRUE(fs::is_directory(c.expected.parent_path())) << c.given;
    EXPECT_EQ(current_log_file(), c.expected);
  }
  EXPECT_THROW(set_log_file("   "), ArgumentError);
  // The rejected blank path must leave the last accepted one, the fourth case, in force.
  EXPECT_EQ(current_log_file(), cases[3].expected);
}

TEST(TaskLogger, ConfigureFromConfigNeedsANonBlankText) {
  LogInstallation t;
  const fs::path first = set_log_file("Logs/prvni.txt");
  // Absent, empty, blank, null and numeric values, and a config that is not an object, are all
  // ignored without an exception.
  const char* unchanged[] = {
      R"({})", R"({"log_file": ""})", R"({"log_file": "   "})", R"({"log_file": null})", R"({"log_file": 5})", R"([])"};
  for (const char* config : unchanged) {
    configure_from_config(Json::parse(config));
    EXPECT_EQ(current_log_file(), first) << config;
  }
  configure_from_config(Json::parse(R"({"log_file": "Logs/druhy.txt"})"));
  EXPECT_EQ(current_log_file(), get_logs_root() / "druhy.txt");
}

TEST(TaskLogger, HeaderAndBlockLines) {
  LogInstallation t;
  const fs::path file = set_log_file("Logs/log.txt");
  const std::string bar(80, '=');
  EXPECT_EQ(stdout_of([] { log_header("START"); }), bar + "\nSTART\n" + bar + "\n");
  EXPECT_EQ(stdout_of([] { log_block("Souhrn", {"a: 1", "b: 2"}); }), bar + "\nSouhrn\n" + bar + "\na: 1\nb: 2\n");
  std::vector<std::string> messages;
  for (const auto& line : lines_of(file)) messages.push_back(message_of(line));
  // The header contributes three lines and the block five, each with its own timestamp, so no file
  // line holds embedded line feeds.
  EXPECT_THAT(messages, ElementsAre(bar, "START", bar, bar, "Souhrn", bar, "a: 1", "b: 2"));
}

// A batch keeps its thread's lines until its outermost scope ends, an error
// leaving it included; another thread's line is written at once, and a batch
// that fills 64 KiB writes before it ends.
TEST(TaskLogger, ABatchWritesItsThreadsLinesWhenItEnds) {
  LogInstallation t;
  const fs::path file = set_log_file("Logs/log.txt");
  const auto messages = [&] {
    std::vector<std::string> out;
    if (fs::exists(file)) {
      for (const auto& line : lines_of(file)) out.push_back(message_of(line));
    }
    return out;
  };
  append_log_line("před");
  try {
    const LogFileBatch outer;
    append_log_line("jedna");
    {
      const LogFileBatch inner;
      append_log_line("dvě");
    }
    EXPECT_THAT(messages(), ElementsAre("před")) << "an inner batch's end writes nothing";
    std::thread([] { append_log_line("jiné vlákno"); }).join();
    EXPECT_THAT(messages(), ElementsAre("před", "jiné vlákno"));
    throw std::runtime_error("chyba kontroly");
  } catch (const std::runtime_error&) {
  }
  EXPECT_THAT(messages(), ElementsAre("před", "jiné vlákno", "jedna", "dvě"));
  append_log_line("po");
  EXPECT_EQ(messages().back(), "po");

  const std::size_t before = messages().size();
  const std::string long_message(1000, 'x');
  {
    const LogFileBatch batch;
    for (int i = 0; i < 100; ++i) append_log_line(long_message);
    const std::size_t written = messages().size() - before;
    EXPECT_GT(written, 0u) << "100 kB of lines are not all kept";
    EXPECT_LT(written, 100u);
  }
  EXPECT_EQ(messages().size() - before, 100u);
  for (std::size_t i = before; i < messages().size(); ++i) ASSERT_EQ(messages()[i], long_message) << i;
}

TEST(TaskLogger, AnUnwritableLogChangesNothingAndNeverFails) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& base);
    const char* log_file;  // relative to base
  } cases[] = {
      // The log folder cannot be created: a file stands where it should be.
      {"folder is a file", [](const fs::path& b) { write_file(b / "Logs", "soubor"); }, "Logs/log.txt"},
      {"log file is a folder", [](const fs::path& b) { fs::create_directories(b / "Logs" / "log.txt"); },
       "Logs/log.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogInstallation t;
    const fs::path base = t.inst.home() / "medium";
    fs::create_directories(base);
    c.prepare(base);
    // Choosing a path that cannot be written is not an error; the calls below still have to print
    // in full.
    EXPECT_NO_THROW(set_log_file((base / c.log_file).string()));
    std::string printed;
    EXPECT_NO_THROW(printed = stdout_of([] {
                      log_step("✅ Běžím dál");
                      log_header("KONEC");
                    }));
    EXPECT_EQ(printed, "✅ Běžím dál\n" + std::string(80, '=') + "\nKONEC\n" + std::string(80, '=') + "\n");
    // Tells the two cases apart by the obstacle itself: the file standing at Logs keeps its text,
    // and the folder standing at log.txt stays empty.
    if (fs::is_regular_file(base / "Logs")) {
      EXPECT_EQ(read_file(base / "Logs"), "soubor");
    } else {
      EXPECT_TRUE(fs::is_empty(base / "Logs" / "log.txt"));
    }
  }
}

TEST(TaskLogger, BootstrapSetsTheDefaultOnlyWhenNoneIsSet) {
  {
    LogInstallation t;
    ScriptLoggingSetup setup;
    EXPECT_EQ(stdout_of([&] { setup = bootstrap_script_logging("/x/_ours/Skripty/Posilani_SMS.task", false); }), "");
    EXPECT_EQ(setup.script_file, "/x/_ours/Skripty/Posilani_SMS.task");
    // The context is the file name without folder and extension, in lower case: Posilani_SMS.task
    // gives posilani_sms.
    EXPECT_EQ(setup.log_context, "posilani_sms");
    EXPECT_FALSE(setup.verbose);
    EXPECT_TRUE(setup.passthrough_prefixes.empty());
    EXPECT_EQ(setup.log_file, (t.inst.default_data_root() / "Logs" / "log.txt").string());
    EXPECT_TRUE(fs::is_directory(t.inst.default_data_root() / "Logs"));
  }
  {
    LogInstallation t;
    t.inst.env().set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1");
    // Set before the bootstrap call, so this path has to survive it. With the protocol variable at
    // 1, the call also prints the context line that the first block shows to be absent by default.
    const fs::path mine = set_log_file("Logs/vlastni.txt");
    ScriptLoggingSetup setup;
    const std::string printed = stdout_of(
        [&] { setup = bootstrap_script_logging("automatizace.task", true, std::vector<std::string>{"[OK]"}); });
    EXPECT_EQ(printed, "@@LOG_CONTEXT@@ automatizace\n");
    EXPECT_EQ(setup.log_file, mine.string());
    EXPECT_EQ(current_log_file(), mine);
    EXPECT_THAT(setup.passthrough_prefixes, ElementsAre("[OK]"));
  }
}

TEST(QtMessages, GoIntoTheLogFileAsDiagnosticsUnlessCritical) {
  LogInstallation f;
  const fs::path file = set_log_file("Logs/qt.txt");
  install_qt_message_log(QtLogLines::task);
  ::testing::internal::CaptureStderr();
  qDebug("ladeni %d", 1);
  qWarning("QFont::setPointSize: Point size <= 0 (%d)", 0);
  qCritical("nelze otevrit displej");
  const std::string err = ::testing::internal::GetCapturedStderr();
  qInstallMessageHandler(nullptr);
  std::vector<std::string> messages;
  for (const auto& line : lines_of(file)) messages.push_back(message_of(line));
  EXPECT_THAT(messages, ElementsAre("[DEBUG] Qt: ladeni 1", "[DEBUG] Qt: QFont::setPointSize: Point size <= 0 (0)",
                                    "❌ Qt: nelze otevrit displej"));
  EXPECT_EQ(err, "Qt: nelze otevrit displej\n") << "only a critical message also reaches standard error";

  // The launcher's file holds structured lines: diagnostics at STEP with their
  // mark, critical ones at ERROR.
  EXPECT_THAT(qt_message_log_line(QtWarningMsg, "x", QtLogLines::launcher),
              test_support::MatchesStdRegex(R"(\[[0-9-]{10} [0-9:]{8}\] \[launcher_app\] \[STEP\] \[DEBUG\] Qt: x)"));
  EXPECT_THAT(qt_message_log_line(QtFatalMsg, "y", QtLogLines::launcher),
              test_support::MatchesStdRegex(R"(\[[0-9-]{10} [0-9:]{8}\] \[launcher_app\] \[ERROR\] Qt: y)"));
}
