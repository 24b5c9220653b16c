// otevrit_slozky run as the real executable from a temporary installation
// under an Xvfb of the test's own. A fake xdg-open on the child's PATH plays
// the file manager: it records what it was asked to open and shows a plain
// X window titled with the folder's name, coloured by folder, so that a
// screenshot tells where each window ended up.

#include "platform/desktop.h"
#include "runtime/config_utils.h"
#include "runtime/json_file.h"
#include "support/installation.h"
#include "support/process_runner.h"
#include "support/xvfb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>

using runtime::Json;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The same value as 2E7D32 in the fake opener's script, which paints the window for a folder named
// Fotky z mobilu. The pixel checks compare against this constant, so the two have to change
// together.
constexpr std::uint32_t kPhotosColour = 0x2E7D32;
// Matches C62828 in the script, the colour given to a folder with any other name, not just
// Klienti.
constexpr std::uint32_t kKlientiColour = 0xC62828;

// shows_nothing still logs the folder it was asked to open. It just leaves the screen without a
// new window.
enum class FileManager { shows_windows, shows_nothing };

struct SnapRun {
  explicit SnapRun(int width = 1920, int height = 1080) : display(width, height) {
    test_support::InstallationOptions o;
    o.link_executable = true;
    inst = std::make_unique<test_support::TestInstallation>(o);
    work = inst->home() / "Prace";
    bin = inst->home() / "bin";
    std::filesystem::create_directories(bin);
    config = runtime::default_main_config();
  }

  // Writes the fake xdg-open into bin. Call it before run(), which puts bin at the front of the
  // child's PATH.
  void file_manager(FileManager kind) {
    // Each opener records its process id with the folder: the task starts
    // the openers one after the other, but they run side by side and log in
    // whatever order they get the processor, so the ids tell the start order.
    std::string script = "#!/bin/sh\nprintf '%s %s\\n' \"$$\" \"$1\" >> '" + opened_log().string() + "'\n";
    if (kind != FileManager::shows_nothing) {
      // The window starts in the background with its output discarded, so the script ends without
      // waiting for it and the window program writes nothing into the output under test. Every
      // window begins at 300,200 with size 400x300, which is how a test recognises one that was
      // never moved.
      script +=
          "name=$(basename \"$1\")\n"
          "case \"$name\" in 'Fotky z mobilu') c=2E7D32;; *) c=C62828;; esac\n'" +
          test_support::test_window_program().string() +
          "' --detach"
          " --title \"$name\" --x 300 --y 200 --w 400 --h 300 --colour $c >/dev/null 2>&1 &\n";
    }
    test_support::write_file(bin / "xdg-open", script);
    // The script needs the execute bit, or the search along PATH would not run it.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  }

  std::filesystem::path opened_log() const { return inst->home() / "opened.txt"; }

  // The folders the openers were given, in the order the task started them.
  std::vector<std::string> opened_in_start_order(std::size_t count) const {
    // Ids are compared as numbers: as text, 1000 would sort before 999.
    std::vector<std::pair<long, std::string>> started;
    for (const auto& line : test_support::wait_for_lines(opened_log(), count)) {
      // Only the first blank separates id from folder, so a line such as "4711 /tmp/Fotky z
      // mobilu" keeps the blanks inside the folder name.
      const auto blank = line.find(' ');
      started.emplace_back(std::stol(line.substr(0, blank)), line.substr(blank + 1));
    }
    std::sort(started.begin(), started.end());
    std::vector<std::string> folders;
    for (const auto& [pid, folder] : started) folders.push_back(folder);
    return folders;
  }
  std::filesystem::path config_path() const { return inst->default_data_root() / "Technik" / "config.json"; }

  // Runs the task to its end and returns output and exit code. Timeouts and crashes are checked
  // here for all tests, while the exit code is left to the caller because some cases expect
  // failure.
  test_support::RunResult run() {
    // A null config means that no config.json is written, which is how a test gets an installation
    // without one.
    if (!config.is_null()) test_support::write_file(config_path(), runtime::dump_json_document(config));
    test_support::RunOptions o;
    o.timeout = std::chrono::seconds(30);
    o.working_directory = inst->root();
    // bin comes first so that the fake xdg-open wins over one in /usr/bin. The system directories
    // stay because the script needs basename.
    o.extra_env = {{"PATH", bin.string() + ":/usr/bin:/bin"}};
    auto r = test_support::run_program(inst->executable(), {"--run-task", "otevrit_slozky"}, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.crashed);
    return r;
  }

  // Declared first, so the display is up before the other members are built and goes away after
  // them.
  test_support::XvfbDisplay display;
  std::unique_ptr<test_support::TestInstallation> inst;
  std::filesystem::path work;
  std::filesystem::path bin;
  Json config;
};

// Sets the work area on the root window as "x, y, width, height". xprop gets no display argument
// and uses the one in the environment, so a SnapRun must exist before this is called.
void set_work_area(const std::string& values) {
  QProcess xprop;
  xprop.start("xprop",
              {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", QString::fromStdString(values)});
  ASSERT_TRUE(xprop.waitForFinished(5000));
  ASSERT_EQ(xprop.exitCode(), 0);
}

}  // namespace

TEST(OtevritSlozky, OldPhoneFolderIsReplacedAndBothWindowsSnapToTheWorkAreaHalves) {
  SnapRun run;
  set_work_area("0, 0, 1920, 1040");  // a taskbar of 40 pixels below
  run.file_manager(FileManager::shows_windows);
  run.config["folders_root_path"] = run.work.string();
  // An old path set beside the root: the task is expected to use Fotky z mobilu under the root
  // instead and never create Samsung.
  run.config["fotky_mobil_external_path"] = (run.work / "Samsung").string();
  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const auto photos = run.work / "Fotky z mobilu";
  const auto klienti = run.work / "Klienti";
  EXPECT_TRUE(std::filesystem::is_directory(photos));
  EXPECT_TRUE(std::filesystem::is_directory(klienti));
  EXPECT_FALSE(std::filesystem::exists(run.work / "Samsung"));
  EXPECT_THAT(run.opened_in_start_order(2), ::testing::ElementsAre(photos.string(), klienti.string()));

  EXPECT_THAT(r.out,
              HasSubstr("ℹ️ Starou cestu pro fotky z mobilu nahrazuji novym nazvem: " + photos.string() + "\n"));
  EXPECT_THAT(r.out, HasSubstr("📁 Vytvorena slozka Fotky z mobilu: " + photos.string() +
                               "\n📁 Vytvorena slozka Klienti: " + klienti.string() +
                               "\n📂 Otevírám složky...\n🪟 Nalezena okna: ['Fotky z mobilu', 'Klienti']\n"));
  // Half of 1920 is 960. The left window starts 10 pixels off screen and is 16 wider than the
  // half, so it ends before x 966. The height is the work area's 1040 plus 6.
  EXPECT_THAT(r.out, HasSubstr("[DEBUG] Monitor=1920x1080 | WorkArea=(0,0)-(1920,1040) => 1920x1040\n"
                               "[DEBUG] Očekávaný rect (left): x=-10, y=0, w=976, h=1046\n"
                               "[DEBUG] Skutečný rect (left): x=-10, y=0, w=976, h=1046\n"
                               "[OK] Zarovnáno: left (Fotky z mobilu)\n"));
  // The right window starts 9 pixels before the middle, 960 - 9 = 951, and ends at 1927, past the
  // screen edge.
  EXPECT_THAT(r.out, HasSubstr("[DEBUG] Očekávaný rect (right): x=951, y=0, w=976, h=1046\n"
                               "[DEBUG] Skutečný rect (right): x=951, y=0, w=976, h=1046\n"
                               "[OK] Zarovnáno: right (Klienti)\n"));
  EXPECT_THAT(r.out, ::testing::EndsWith("🎯 Hotovo – levé i pravé okno nastaveno.\n"));

  // What the screen shows: phone photos on the left half, Klienti on the
  // right half, down to the taskbar. They overlap in x 951 to 965, where the
  // one that the file manager happened to show last is on top.
  const auto shot = platform::capture_screen(0, 0, 1920, 1080);
  EXPECT_EQ(shot.rgb_at(0, 0), kPhotosColour);
  // x 950 is the last column that belongs to the left window alone, and 966 below is the first
  // that belongs to the right one alone.
  EXPECT_EQ(shot.rgb_at(950, 500), kPhotosColour);
  EXPECT_EQ(shot.rgb_at(966, 0), kKlientiColour);
  EXPECT_EQ(shot.rgb_at(1919, 1039), kKlientiColour);
  EXPECT_EQ(shot.rgb_at(10, 1045), kPhotosColour);  // 1046 high from y 0, over the taskbar
  EXPECT_NE(shot.rgb_at(10, 1046), kPhotosColour);
}

TEST(OtevritSlozky, WithoutWindowsTheTaskStillEnds) {
  SnapRun run;
  run.file_manager(FileManager::shows_nothing);
  run.config["klienti_path"] = (run.work / "K").string();
  run.config["fotky_mobil_external_path"] = (run.work / "F").string();
  // K exists beforehand and F does not, so one run covers both the "Pouzivam" and the "Vytvorena"
  // message.
  std::filesystem::create_directories(run.work / "K");
  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("📁 Vytvorena slozka Fotky z mobilu: " + (run.work / "F").string() + "\n"));
  EXPECT_THAT(r.out, HasSubstr("📂 Pouzivam slozku Klienti: " + (run.work / "K").string() + "\n"));
  EXPECT_THAT(
      r.out,
      HasSubstr("⚠️ Nepodařilo se najít žádná okna.\n🎯 Hotovo – levé i pravé okno nastaveno.\n"));
  // The debug lines belong to placing a window, so none may appear when no window was found.
  EXPECT_THAT(r.out, Not(HasSubstr("[DEBUG]")));
}

TEST(OtevritSlozky, WindowWithBothNamesIsPlacedLeftTwice) {
  SnapRun run;
  run.file_manager(FileManager::shows_nothing);
  run.config["klienti_path"] = (run.work / "Klienti").string();
  run.config["fotky_mobil_external_path"] = (run.work / "Fotky z mobilu").string();
  // Capitals in one name and small letters in the other show that titles are matched without
  // regard to case. The window matches both folders, so it is listed once for each.
  test_support::TestWindow both({.title = "FOTKY Z MOBILU a klienti", .x = 500, .y = 300});
  // Its title matches Klienti too, but it is not mapped, so it must not show up in the list of
  // windows found.
  test_support::TestWindow hidden({.title = "Klienti (skryté)", .mapped = false});
  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("🪟 Nalezena okna: ['FOTKY Z MOBILU a klienti', 'FOTKY Z MOBILU a klienti']\n"));
  const std::string ok = "[OK] Zarovnáno: left (FOTKY Z MOBILU a klienti)\n";
  const auto first = r.out.find(ok);
  ASSERT_NE(first, std::string::npos) << r.out;
  // The search resumes after the first hit, since a plain substring check would pass with a single
  // line.
  EXPECT_NE(r.out.find(ok, first + ok.size()), std::string::npos);
  EXPECT_THAT(r.out, Not(HasSubstr("(right)")));
  // Rect holds edges here, not a size: the right edge is -10 + 976 = 966. With no work area set,
  // the height is the full 1080 plus 6.
  EXPECT_EQ(platform::window_rect(both.id()), (platform::Rect{-10, 0, 966, 1086}));
}

TEST(OtevritSlozky, PlacementThatDoesNotTakeIsReported) {
  SnapRun run(1280, 800);
  // A window manager that keeps every window where it is, so the file
  // manager's windows stay at their first place whatever the task asks.
  test_support::TestWindowOptions refusing;
  refusing.refusing_window_manager = true;
  // Has to be running before the task starts and stay until the test ends, so it is a local
  // variable declared after the display.
  test_support::TestWindow window_manager(refusing);
  run.file_manager(FileManager::shows_windows);
  run.config["folders_root_path"] = run.work.string();
  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // On 1280x800 the same sums give 640 + 16 = 656 wide and 800 + 6 = 806 high, with the right
  // window at 640 - 9 = 631. These tuples are x, y, width, height.
  EXPECT_THAT(r.out, HasSubstr("[DEBUG] Očekávaný rect (left): x=-10, y=0, w=656, h=806\n"
                               "[DEBUG] Skutečný rect (left): x=300, y=200, w=400, h=300\n"
                               "[WARN] Zarovnání nepotvrzeno: left (Fotky z mobilu) | expected=(-10, 0, 656, 806) "
                               "actual=(300, 200, 400, 300)\n"));
  EXPECT_THAT(r.out, HasSubstr("[WARN] Zarovnání nepotvrzeno: right (Klienti) | expected=(631, 0, 656, 806) "
                               "actual=(300, 200, 400, 300)\n"));
  EXPECT_THAT(r.out, ::testing::EndsWith("🎯 Hotovo – levé i pravé okno nastaveno.\n"));
}

TEST(OtevritSlozky, BrokenFolderSettingsEndTheTaskBeforeAnythingOpens) {
  struct Case {
    const char* name;
    // Runs on a fresh SnapRun before the task starts, so it can change both the config and the
    // files on disk.
    std::function<void(SnapRun&)> setup;
    // Only the fixed start of the message where a path follows, as that path lies in a temporary
    // directory.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no paths and no root", [](SnapRun&) {},
       "❌ V config.json musí být 'fotky_mobil_external_path' a 'klienti_path'."},
      {"only the Klienti path", [](SnapRun& r) { r.config["klienti_path"] = (r.work / "Klienti").string(); },
       "❌ V config.json musí být 'fotky_mobil_external_path' a 'klienti_path'."},
      {"Klienti is a file",
       [](SnapRun& r) {
         r.config["folders_root_path"] = r.work.string();
         test_support::write_file(r.work / "Klienti", "x");
       },
       "❌ Cesta pro Klienti neni slozka: "},
      {"no config.json", [](SnapRun& r) { r.config = Json(); }, "Chybí JSON konfigurace: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapRun run(640, 480);
    run.file_manager(FileManager::shows_windows);
    c.setup(run);
    const auto r = run.run();
    EXPECT_NE(r.exit_code, 0);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // The first opener to run creates the log, so a missing file means that no folder had been
    // opened.
    EXPECT_FALSE(std::filesystem::exists(run.opened_log()));
    EXPECT_THAT(r.out, Not(HasSubstr("📂 Otevírám složky...")));
  }
}
