// The desktop calls of the platform layer against a real X server: an Xvfb of
// each test's own, helper windows made by another process, real XTest clicks
// and a session bus with a fake notification server.

#include "platform/desktop.h"
#include "platform/captured_run.h"
#include "support/desktop_session_bus.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <thread>

using platform::Rect;
using ::testing::HasSubstr;

namespace {

// Gives a copy of the listed entry, or nullopt when the list has no such window, which also lets a
// test check that a closed window has disappeared.
std::optional<platform::WindowInfo> find_window(std::uint64_t id) {
  for (const auto& w : platform::top_level_windows()) {
    if (w.handle == id) return w;
  }
  return std::nullopt;
}

// Sets a root property the way a window manager would, with xprop.
void set_root_cardinals(const std::string& name, const std::string& values) {
  // The format 32c stores the comma-separated values as 32-bit cardinals, the type these window
  // manager properties have. Waiting for xprop to finish matters, since the caller reads the
  // property right afterwards. A failed ASSERT here leaves only this helper; the calling test is
  // marked failed but runs on.
  QProcess xprop;
  xprop.start("xprop", {"-root", "-f", QString::fromStdString(name), "32c", "-set", QString::fromStdString(name),
                        QString::fromStdString(values)});
  ASSERT_TRUE(xprop.waitForFinished(5000));
  ASSERT_EQ(xprop.exitCode(), 0) << xprop.readAllStandardError().toStdString();
}

}  // namespace

TEST(Desktop, ScreenAndWorkAreaWithoutWindowManagerAreTheWholeScreen) {
  // Nothing on this fresh server publishes _NET_WORKAREA, so work_area has to fall back to the
  // screen size.
  test_support::XvfbDisplay display(1366, 768);
  const auto size = platform::screen_size();
  EXPECT_EQ(size.width, 1366);
  EXPECT_EQ(size.height, 768);
  EXPECT_EQ(platform::work_area(), (Rect{0, 0, 1366, 768}));
}

TEST(Desktop, WorkAreaOfTheCurrentDesktop) {
  // The property holds x, y, width and height for each desktop in turn, while Rect holds left,
  // top, right and bottom edges. With current desktop 1 the second group 40, 24, 1240, 776 is
  // taken, giving right 40 + 1240 = 1280 and bottom 24 + 776 = 800. Desktop 3 would need a fourth
  // group, so the only one present is used.
  struct Case {
    const char* workarea;
    const char* current;  // nullptr: not set
    Rect expected;
  };
  const Case cases[] = {
      {"0, 0, 1280, 760", nullptr, {0, 0, 1280, 760}},
      {"0, 0, 1280, 760, 40, 24, 1240, 776", "1", {40, 24, 1280, 800}},
      // A desktop number without its area falls back to the first area.
      {"0, 30, 1280, 770", "3", {0, 30, 1280, 800}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workarea);
    // A new server for each case, because root properties would otherwise carry over from the case
    // before.
    test_support::XvfbDisplay display(1280, 800);
    set_root_cardinals("_NET_WORKAREA", c.workarea);
    if (c.current != nullptr) set_root_cardinals("_NET_CURRENT_DESKTOP", c.current);
    EXPECT_EQ(platform::work_area(), c.expected);
  }
}

TEST(Desktop, ListsTopLevelWindowsWithUtf8TitlesAndVisibility) {
  test_support::XvfbDisplay display;
  test_support::TestWindow photos({.title = "Fotky z mobilu", .x = 10, .y = 10});
  test_support::TestWindow clients({.title = "Klienti – Žluťoučký kůň", .x = 300, .y = 10});
  test_support::TestWindow hidden({.title = "Skryté okno", .mapped = false});
  // An id of 0 means the helper window did not come up, and the lookups below would then fail for
  // the wrong reason.
  ASSERT_NE(photos.id(), 0u);
  ASSERT_NE(clients.id(), 0u);
  ASSERT_NE(hidden.id(), 0u);

  const auto a = find_window(photos.id());
  const auto b = find_window(clients.id());
  // A window that was never mapped must still be listed, only with visible set to false.
  const auto c = find_window(hidden.id());
  // Fatal on purpose, as the optionals are dereferenced from here on.
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->title, "Fotky z mobilu");
  EXPECT_EQ(b->title, "Klienti – Žluťoučký kůň");
  EXPECT_EQ(c->title, "Skryté okno");
  EXPECT_TRUE(a->visible);
  EXPECT_TRUE(b->visible);
  EXPECT_FALSE(c->visible);

  clients.close();
  EXPECT_FALSE(find_window(clients.id()).has_value());
}

TEST(Desktop, MovesWindowsAndReadsThePlacementBack) {
  test_support::XvfbDisplay display(1920, 1080);
  test_support::TestWindow window({.title = "Klienti", .x = 100, .y = 100, .width = 300, .height = 200});
  ASSERT_NE(window.id(), 0u);
  // The window was made with a position and a size, but is read as edges: 100 + 300 = 400 and 100
  // + 200 = 300.
  EXPECT_EQ(platform::window_rect(window.id()), (Rect{100, 100, 400, 300}));
  // Edges again, which move_window receives as position and size. The first is 966 + 10 = 976 wide
  // and starts left of the screen; the second is also 976 wide and ends 7 pixels past the right
  // edge at 1920. Both must be kept exactly, without being pushed back onto the screen.
  const Rect targets[] = {
      {-10, 0, 966, 1046},   // left half with the default corrections
      {951, 0, 1927, 1046},  // right half, reaching past the screen
      {5, 7, 6, 8},          // one pixel
  };
  for (const Rect& t : targets) {
    ASSERT_TRUE(platform::move_window(window.id(), t.left, t.top, t.width(), t.height()));
    EXPECT_EQ(platform::window_rect(window.id()), t);
  }
}

TEST(Desktop, WindowThatIsGoneCannotBeMovedOrRead) {
  test_support::XvfbDisplay display;
  test_support::TestWindow window({.title = "Krátké okno"});
  ASSERT_NE(window.id(), 0u);
  const auto id = window.id();
  window.close();
  // The two calls report a missing window differently: moving returns false, reading the rectangle
  // throws. Callers have to handle both.
  EXPECT_FALSE(platform::move_window(id, 0, 0, 100, 100));
  EXPECT_THROW(platform::window_rect(id), platform::DesktopError);
}

TEST(Desktop, ScreenshotShowsTheColoursOfTheWindowsWhereTheyAre) {
  test_support::XvfbDisplay display(800, 600);
  test_support::TestWindow red({.title = "red", .x = 100, .y = 50, .width = 40, .height = 30, .colour = "C81E32"});
  // Starts at 100 + 40 = 140, right where the red window ends, so an error of one column shows up
  // as the wrong colour.
  test_support::TestWindow blue({.title = "blue", .x = 140, .y = 50, .width = 40, .height = 30, .colour = "1450DC"});
  ASSERT_NE(red.id(), 0u);
  ASSERT_NE(blue.id(), 0u);
  // Pixels of the shot count from its own corner, so screen position (100, 50) becomes (10, 10).
  // The last red pixel, (139, 79), becomes (49, 39), and blue begins at 140 - 90 = 50.
  const auto shot = platform::capture_screen(90, 40, 100, 50);
  ASSERT_EQ(shot.width, 100);
  ASSERT_EQ(shot.height, 50);
  // Four bytes for each pixel and no padding at the end of a row.
  ASSERT_EQ(shot.bgra.size(), 100u * 50u * 4u);
  // The buffer is in blue, green, red order, but rgb_at answers as 0xRRGGBB. Red and blue differ
  // in both test colours, so swapped channels would be noticed.
  EXPECT_EQ(shot.rgb_at(10, 10), 0xC81E32u);  // top left pixel of the red window
  EXPECT_EQ(shot.rgb_at(49, 39), 0xC81E32u);  // its bottom right pixel
  EXPECT_EQ(shot.rgb_at(50, 10), 0x1450DCu);  // first column of the blue window
  EXPECT_EQ(shot.rgb_at(89, 39), 0x1450DCu);
  EXPECT_NE(shot.rgb_at(9, 10), 0xC81E32u);  // just outside
  EXPECT_NE(shot.rgb_at(10, 40), 0xC81E32u);
}

TEST(Desktop, ScreenshotIsCutToTheScreen) {
  test_support::XvfbDisplay display(800, 600);
  test_support::TestWindow corner(
      {.title = "corner", .x = 760, .y = 560, .width = 40, .height = 40, .colour = "00FF00"});
  ASSERT_NE(corner.id(), 0u);
  // The request spans 700 to 1300 and 500 to 1100; the screen ends at 800 and 600, which leaves
  // 100 by 100.
  const auto shot = platform::capture_screen(700, 500, 600, 600);
  EXPECT_EQ(shot.left, 700);
  EXPECT_EQ(shot.top, 500);
  EXPECT_EQ(shot.width, 100);
  EXPECT_EQ(shot.height, 100);
  // The last pixel of the cut shot is screen position (799, 599), inside the green window.
  EXPECT_EQ(shot.rgb_at(99, 99), 0x00FF00u);
  // When the cut is on the left and top, the origin moves too: -300 to 300 becomes 0 to 300, and
  // left and top report 0.
  const auto negative = platform::capture_screen(-300, -300, 600, 600);
  EXPECT_EQ(negative.left, 0);
  EXPECT_EQ(negative.top, 0);
  EXPECT_EQ(negative.width, 300);
  EXPECT_EQ(negative.height, 300);
  // Column 800 is already past the last one, 799, so nothing remains to capture. That is an error,
  // not an empty picture, and so is a width of 0.
  EXPECT_THROW(platform::capture_screen(800, 0, 10, 10), platform::DesktopError);
  EXPECT_THROW(platform::capture_screen(0, 0, 0, 10), platform::DesktopError);
}

TEST(Desktop, MouseClicksReachTheWindowUnderThePointer) {
  test_support::XvfbDisplay display;
  test_support::TempDir dir;
  const auto log = dir / "clicks.txt";
  const auto other_log = dir / "other.txt";
  test_support::TestWindow target({.title = "cíl", .x = 200, .y = 100, .width = 120, .height = 80, .click_log = log});
  test_support::TestWindow other(
      {.title = "jiné", .x = 400, .y = 100, .width = 120, .height = 80, .click_log = other_log});
  ASSERT_NE(target.id(), 0u);
  ASSERT_NE(other.id(), 0u);
  platform::mouse_move(230, 125);
  platform::mouse_click(platform::MouseButton::right);
  platform::mouse_move(311, 179);
  platform::mouse_click(platform::MouseButton::left);
  // Each line holds the X button number and the position inside the window. Button 3 is the right
  // one, at 230 - 200 = 30 and 125 - 100 = 25; button 1 is the left one, at 111 and 79, the
  // window's last row. The clicks are logged by another process, hence the wait.
  EXPECT_THAT(test_support::wait_for_lines(log, 2), ::testing::ElementsAre("3 30 25", "1 111 79"));
  EXPECT_FALSE(std::filesystem::exists(other_log));
}

TEST(Desktop, CallsWithoutADisplayFailWithTheReason) {
  test_support::ScopedEnv env;
  env.set("DISPLAY", ":999");
  try {
    platform::screen_size();
    FAIL() << "no display, yet a screen size";
  } catch (const platform::DesktopError& e) {
    // The message has to name the display that was tried, so that a wrong setting can be
    // recognised from the error alone.
    EXPECT_THAT(e.what(), HasSubstr("DISPLAY=:999"));
  }
}

TEST(Desktop, NotificationReachesTheServerOnTheSessionBus) {
  test_support::TestSessionBus bus;
  test_support::TempDir dir;
  const auto log = dir / "notifications.txt";
  test_support::FakeNotificationServer server(log);
  platform::show_notification("VPN Připojeno", "VPN byla úspěšně připojena ✅", std::chrono::seconds(5));
  // The tab-separated fields end with the timeout, which goes over the bus in milliseconds: 5
  // seconds arrive as 5000.
  EXPECT_THAT(test_support::wait_for_lines(log, 1),
              ::testing::ElementsAre("Tarvo Launcher\tVPN Připojeno\tVPN byla úspěšně připojena ✅\t5000"));
}

TEST(Desktop, NotificationWithoutServerOrBusFails) {
  {
    test_support::TestSessionBus bus;  // a bus, but nobody owns the name
    try {
      platform::show_notification("a", "b", std::chrono::seconds(5));
      FAIL() << "no server, yet shown";
    } catch (const platform::DesktopError& e) {
      // The D-Bus error name for a destination that nobody owns has to survive into the exception
      // text.
      EXPECT_THAT(e.what(), HasSubstr("ServiceUnknown"));
    }
  }
  test_support::TempDir dir;
  test_support::ScopedEnv env;
  // Now there is not even a bus: the address names a socket that does not exist, so connecting
  // itself fails.
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  EXPECT_THROW(platform::show_notification("a", "b", std::chrono::seconds(5)), platform::DesktopError);
}

TEST(Desktop, OpenHandsThePathToXdgOpenFromPath) {
  test_support::TempDir dir;
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  const auto record = dir / "opened.txt";
  test_support::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
  // Without the execute permission the PATH lookup would pass over the script.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  test_support::ScopedEnv env;
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  platform::open_with_system("/tmp/Fotky z mobilu");
  EXPECT_THAT(test_support::wait_for_lines(record, 1), ::testing::ElementsAre("/tmp/Fotky z mobilu"));

  // This folder is never created, so no xdg-open can be found and the call must throw.
  env.set("PATH", (dir / "empty").string());
  EXPECT_THROW(platform::open_with_system("/tmp"), platform::DesktopError);
}

TEST(CapturedRun, KeepsOutputAndErrorApartWithTheExitCode) {
  // Output is expected exactly as written: a final newline is neither added nor removed. A nonzero
  // exit code is an ordinary result and does not throw.
  struct Case {
    const char* script;
    int exit_code;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"echo 'Reply from 127.0.0.1: TTL=64'", 0, "Reply from 127.0.0.1: TTL=64\n", ""},
      {"echo ven; echo chyba >&2; exit 3", 3, "ven\n", "chyba\n"},
      {"printf 'bez konce'", 0, "bez konce", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    platform::ProcessLaunch process_launch;
    process_launch.program = "sh";  // looked up in PATH
    process_launch.args = {"-c", c.script};
    const auto r = platform::run_captured(process_launch, std::chrono::seconds(10));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.output, c.out);
    EXPECT_EQ(r.error, c.err);
  }
}

TEST(CapturedRun, TimeLimitKillsTheProgramAndKeepsWhatItWrote) {
  platform::ProcessLaunch process_launch;
  process_launch.program = "sh";
  process_launch.args = {"-c", "echo zacatek; sleep 30; echo konec"};
  const auto started = std::chrono::steady_clock::now();
  const auto r = platform::run_captured(process_launch, std::chrono::milliseconds(300));
  // The bound is loose for slow machines but well under the 30 seconds of the sleep. The sleep may
  // be a child of the shell holding the same output pipes, so ending the shell alone could leave
  // the reader waiting for them to close.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(r.timed_out);
  // What was written before the limit is kept, and the missing last word shows the script never
  // got past the sleep.
  EXPECT_EQ(r.output, "zacatek\n");
  EXPECT_NE(r.exit_code, 0);
}

TEST(CapturedRun, WorkingFolderAndEnvironmentAreTheSpecs) {
  test_support::TempDir dir;
  platform::ProcessLaunch process_launch;
  process_launch.program = "/bin/sh";
  process_launch.args = {"-c", "pwd; echo \"$TARVO_X\""};
  process_launch.working_directory = dir.path().string();
  process_launch.environment = platform::Environment{{"TARVO_X", "hodnota"}, {"PATH", "/usr/bin:/bin"}};
  const auto r = platform::run_captured(process_launch, std::chrono::seconds(10));
  // The temporary folder may be reached through a symbolic link, while the shell can print the
  // resolved path, so the expected side is resolved as well.
  EXPECT_EQ(r.output, std::filesystem::canonical(dir.path()).string() + "\nhodnota\n");
}

TEST(CapturedRun, MissingProgramThrows) {
  platform::ProcessLaunch process_launch;
  process_launch.program = "tarvo-neexistujici-program";
  // A program that cannot be started throws, unlike one that runs and fails, which is reported
  // through its exit code.
  EXPECT_THROW(platform::run_captured(process_launch, std::chrono::seconds(1)), std::runtime_error);
}
