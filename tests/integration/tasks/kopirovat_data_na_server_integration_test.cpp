// kopirovat_data_na_server run as the real executable from a temporary
// installation, against a fake Google for B1, with the client folders in the
// installation's data root and the server share in a temporary folder.

#include "fake_services/fake_google.h"
#include "platform/test_only.h"
#include "runtime/config_utils.h"
#include "runtime/image_metadata.h"
#include "runtime/json_file.h"
#include "runtime/text.h"
#include "support/installation.h"
#include "support/live_child.h"
#include "support/output_checks.h"
#include "support/process_runner.h"
#include "unit/vision/test_images.h"
#include "vision/opencv_image_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDate>

#include <map>
#include <set>
#include <thread>

using runtime::path_from_utf8;
using runtime::path_to_utf8;
using test_support::ChildOutput;
using test_support::count_of;
using test_support::lines_of;
using test_support::LiveChild;
using namespace fake_services;
using namespace test_images;
using runtime::Image;
using runtime::ImageDecodeMode;
using runtime::ImageFormat;
using runtime::Json;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSpreadsheet = "sheet-tarvo-copy";
constexpr const char* kTask = "kopirovat_data_na_server";

// Each part appears, and after the one before it.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
  // The search goes on behind the previous match, so parts cannot share characters. In the text
  // "ab" the parts "ab" and "b" fail, because `at` is already 2 when "b" is looked for.
  std::size_t at = 0;
  for (const auto& part : parts) {
    const std::size_t found = text.find(part, at);
    // A failed ASSERT in a helper returns from this helper alone; the calling test goes on with
    // its next check.
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << part << "\n--- output ---\n" << text;
    at = found + part.size();
  }
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(path_to_utf8(e.path().filename()));
  return names;
}

struct CopyRun {
  explicit CopyRun(const std::string& b1 = "9.10.2025") : google(server) {
    test_support::InstallationOptions o;
    o.link_executable = true;
    o.data_root_saved = true;
    inst = std::make_unique<test_support::TestInstallation>(o);
    inst->env().set("TARVO_LAUNCHER_SHEETS_API_URL", google.sheets_api_url());
    share = share_root.path() / path_from_utf8("Sdílený server") / path_from_utf8("Technik Tomáš");
    fs::create_directories(share);
    fs::create_directories(klienti());
    config = runtime::default_main_config();
    config["spreadsheet_id"] = kSpreadsheet;
    config["server_path"] = path_to_utf8(share);  // klienti_path comes from cesty.json
    google.write_service_account_key(technik() / "google_api_key.json");
    set_b1(b1);
  }

  fs::path data() const { return inst->default_data_root(); }
  fs::path technik() const { return data() / "Technik"; }
  fs::path klienti() const { return data() / "Klienti"; }
  fs::path log_file() const { return data() / "Logs" / "log.txt"; }
  fs::path month() const { return share / path_from_utf8("2025-10 Říjen"); }
  fs::path archive() const { return klienti() / path_from_utf8("2025-10 Říjen"); }

  void set_b1(const std::string& b1) {
    // The second cell of the first row is B1. A test may call this again for the same spreadsheet
    // when it needs another value there.
    google.add_spreadsheet(kSpreadsheet, {FakeWorksheet{"Tarvo", {{"#", b1, "Čas", "Jméno"}, {"1", "9. Mirdo"}}}});
  }

  // A file below Klienti.
  fs::path put(const std::string& relative, const std::string& bytes) const {
    const fs::path file = (klienti() / path_from_utf8(relative)).make_preferred();
    test_support::write_file(file, bytes);
    return file;
  }

  void write_config() const {
    test_support::write_file(technik() / "config.json", runtime::dump_json_document(config));
  }

  test_support::RunResult run() {
    write_config();
    test_support::RunOptions o;
    o.timeout = std::chrono::seconds(90);
    o.working_directory = inst->root();
    auto r = test_support::run_program(inst->executable(), {"--run-task", kTask}, o);
    r.out = test_support::printed_text(r.out);
    r.err = test_support::printed_text(r.err);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.crashed) << r.err;
    return r;
  }

  // A run whose standard output the test reads while it goes on (the error
  // stream joins the test's own), or with that output on a terminal of the
  // given width.
  std::unique_ptr<LiveChild> start(unsigned short terminal_columns = 0) {
    write_config();
    return std::make_unique<LiveChild>(test_support::task_launch(inst->executable(), inst->root(), kTask),
                                       terminal_columns > 0 ? ChildOutput::terminal : ChildOutput::output_only,
                                       terminal_columns);
  }

  // Must be declared before google, which is constructed from it. Members are built in the order
  // of declaration and destroyed in reverse, so google is also gone before the server it refers
  // to.
  FakeHttpsServer server;
  TrustTestCa trust;
  FakeGoogle google;
  std::unique_ptr<test_support::TestInstallation> inst;
  test_support::TempDir share_root{"share"};
  fs::path share;
  Json config;
  std::unique_ptr<runtime::ImageTools> images = vision::make_opencv_image_tools();
};

std::string state_json(const std::string& file, const std::string& dest_name, long long n, long long size,
                       long long mtime_ns) {
  Json state = Json::object();
  state[file] = Json{{"dest_name", dest_name}, {"used_n", n}, {"size", size}, {"mtime_ns", mtime_ns}};
  return runtime::dump_json_document(state);
}

long long mtime_ns(const fs::path& file) {
  // The file clock may count from an epoch of its own. Converting to the system clock gives
  // nanoseconds since the Unix epoch, which is what the record has to hold to match the file.
  const auto t = std::chrono::file_clock::to_sys(fs::last_write_time(file));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// A file system mounted by the test (root only), gone again at the end of
// the scope whatever the test's outcome.
class ScopedMount {
 public:
  enum class Kind { memory, bind };
  // A memory file system of the size, or the source folder bound there.
  ScopedMount(const fs::path& target, Kind kind, std::uint64_t size_bytes, const fs::path& source = {})
      : target_(path_to_utf8(target)) {
    error_ = kind == Kind::memory ? platform::test_only::mount_memory_file_system(target_, size_bytes)
                                  : platform::test_only::bind_folder(path_to_utf8(source), target_);
    mounted_ = error_.empty();
  }
  ~ScopedMount() { unmount(); }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  bool remount(bool read_only, std::uint64_t size_bytes = 0) const {
    return platform::test_only::remount(target_, read_only, size_bytes);
  }
  // Lazily: the mount point stays behind as an empty folder.
  void unmount() {
    if (mounted_) platform::test_only::unmount_lazily(target_);
    mounted_ = false;
  }

 private:
  std::string target_;
  bool mounted_ = false;
  std::string error_;
};

// Everything below a folder that is a file: relative path → content.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[path_to_utf8(fs::relative(e.path(), folder))] = test_support::read_file(e.path());
  }
  return files;
}

// How many times each content is on the share.
std::map<std::string, int> contents_on(const fs::path& folder) {
  std::map<std::string, int> count;
  // Names are ignored and contents counted. A file copied twice, once as (1) and once as (4),
  // shows up as a count of 2, whatever numbers were given.
  for (const auto& [path, content] : files_below(folder)) ++count[content];
  return count;
}

}  // namespace

TEST(KopirovatDataNaServer, ShareLostBetweenClientFoldersStopsTheRunAndTheNextRunCopiesEachFileOnce) {
  enum class Drop { moved_away, replaced_by_a_local_folder, bind_mount_unmounted };
  struct Case {
    const char* name;
    Drop drop;
  };
  for (const auto& c :
       std::vector<Case>{{"moved away", Drop::moved_away},
                         {"replaced by a local folder of the same name", Drop::replaced_by_a_local_folder},
                         {"bind mount unmounted lazily", Drop::bind_mount_unmounted}}) {
    SCOPED_TRACE(c.name);
    CopyRun run;
    std::unique_ptr<ScopedMount> bind;
    test_support::TempDir backing("share-backing");
    if (c.drop == Drop::bind_mount_unmounted) {
      if (!platform::test_only::may_mount()) {
        std::printf("[  SKIPPED ] %s: mounting needs root\n", c.name);
        continue;
      }
      bind = std::make_unique<ScopedMount>(run.share, ScopedMount::Kind::bind, 0, backing.path());
      ASSERT_TRUE(bind->mounted()) << bind->error();
    }
    std::map<std::string, int> all;
    for (const char* folder : {"9. A", "9. B", "9. C"}) {
      for (int i = 0; i < 3; ++i) {
        const std::string content = std::string(folder) + " soubor " + std::to_string(i);
        run.put(std::string(folder) + "/f" + std::to_string(i) + ".txt", content);
        ++all[content];
      }
    }
    // The resume file of the second folder is a FIFO: the task waits there,
    // after the first folder, until the test has taken the share away.
    const fs::path fifo = run.klienti() / "9. B" / ".launcher_copy_state.json";
    ASSERT_TRUE(platform::test_only::make_fifo(path_to_utf8(fifo)));

    auto child = run.start();
    const std::intptr_t fifo_writer =
        platform::test_only::open_fifo_when_read(path_to_utf8(fifo), std::chrono::seconds(60));
    ASSERT_GE(fifo_writer, 0) << child->output();
    ASSERT_TRUE(child->read_until("↳ Souhrn: zkopírováno 3/3 | archivováno 3/3", 1)) << child->output();
    const fs::path away = run.share_root.path() / "odpojeno";
    switch (c.drop) {
      case Drop::moved_away:
        fs::rename(run.share, away);
        break;
      case Drop::replaced_by_a_local_folder:
        fs::rename(run.share, away);
        fs::create_directories(run.month() / "9.10.2025");
        break;
      case Drop::bind_mount_unmounted:
        bind->unmount();
        break;
    }
    ASSERT_TRUE(platform::test_only::write_and_close(fifo_writer, "{}")) << child->output();
    EXPECT_EQ(child->finish(), 1) << child->output();
    const std::string out = test_support::printed_text(child->output());
    EXPECT_THAT(out, HasSubstr("❌ Server není dostupný: složka měsíce " + path_to_utf8(run.month())));
    EXPECT_THAT(out, Not(HasSubstr("✅ Kopírování a archivace dokončena.")));
    EXPECT_THAT(out, Not(HasSubstr("📦 START: 9. B")));
    // Nothing was made where the share was, nothing more was archived.
    if (c.drop == Drop::moved_away) {
      EXPECT_FALSE(fs::exists(run.share));
    } else if (c.drop == Drop::replaced_by_a_local_folder) {
      EXPECT_TRUE(files_below(run.share).empty());
      EXPECT_EQ(names_in(run.month() / "9.10.2025"), std::set<std::string>{});
    } else {
      EXPECT_TRUE(fs::is_empty(run.share));
    }
    EXPECT_EQ(names_in(run.archive()), std::set<std::string>{"9. A"});
    // The test's hook, not a state the task wrote: the run stopped before it.
    fs::remove(fifo);
    EXPECT_EQ(names_in(run.klienti() / "9. B"), (std::set<std::string>{"f0.txt", "f1.txt", "f2.txt"}));
    EXPECT_EQ(names_in(run.klienti() / "9. C"), (std::set<std::string>{"f0.txt", "f1.txt", "f2.txt"}));

    // The share comes back.
    switch (c.drop) {
      case Drop::moved_away:
        fs::rename(away, run.share);
        break;
      case Drop::replaced_by_a_local_folder:
        fs::remove_all(run.share);
        fs::rename(away, run.share);
        break;
      case Drop::bind_mount_unmounted:
        bind = std::make_unique<ScopedMount>(run.share, ScopedMount::Kind::bind, 0, backing.path());
        ASSERT_TRUE(bind->mounted()) << bind->error();
        break;
    }
    const auto second = run.run();
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_THAT(second.out, HasSubstr("✅ Kopírování a archivace dokončena."));
    EXPECT_EQ(contents_on(run.month()), all) << second.out;
    EXPECT_EQ(names_in(run.archive()), (std::set<std::string>{"9. A", "9. B", "9. C"}));
    for (const char* folder : {"9. A", "9. B", "9. C"}) {
      EXPECT_EQ(names_in(run.archive() / folder).size(), 3u) << folder;
      EXPECT_FALSE(fs::exists(run.klienti() / folder)) << folder;
    }
  }
}

TEST(KopirovatDataNaServer, FullOrReadOnlyShareNamesTheCopyInCzechAndTheNextRunCopiesTheRestOnce) {
  if (!platform::test_only::may_mount()) {
    GTEST_SKIP() << "a small file system for the share needs root to mount";
  }
  struct Case {
    const char* name;
    bool read_only;
  };
  for (const auto& c : std::vector<Case>{{"full", false}, {"read-only", true}}) {
    SCOPED_TRACE(c.name);
    CopyRun run;
    ScopedMount share(run.share, ScopedMount::Kind::memory, 2 * 1024 * 1024);
    ASSERT_TRUE(share.mounted()) << share.error();
    const std::string small(300 * 1024, 's');
    const std::string large(3 * 1024 * 1024, 'L');
    run.put("9. A/a.pdf", small);
    run.put("9. A/b.pdf", large);
    run.put("9. A/c.txt", "malý");
    const fs::path dest = run.month() / "9.10.2025" / "9. A";
    if (c.read_only) {
      fs::create_directories(dest);
      ASSERT_TRUE(share.remount(true));
    }
    const auto first = run.run();
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    if (c.read_only) {
      expect_in_order(first.out,
                      {"\n❌ CHYBA při kopírování: 9. A / a.pdf -> sdílená složka na serveru je jen pro čtení: '" +
                           path_to_utf8(dest / "9. A (1).pdf") + "' (Read-only file system)\n",
                       "↳ Souhrn: zkopírováno 0/3 | archivováno 0/3 | chyby: 3\n"});
      EXPECT_TRUE(fs::is_empty(dest));
      ASSERT_TRUE(share.remount(false, 8 * 1024 * 1024));
    } else {
      // The large file does not fit; the ones before and after it do.
      expect_in_order(first.out, {"\n❌ CHYBA při kopírování: 9. A / b.pdf -> na serveru není místo: '" +
                                      path_to_utf8(dest / "9. A (2).pdf") + "' (No space left on device)\n",
                                  "↳ Souhrn: zkopírováno 2/3 | archivováno 2/3 | chyby: 1\n",
                                  "⚠️ SLOŽKA NEDOKONČENA: 9. A | zbývá souborů ve zdroji: 1\n"});
      // No partial copy under any name, and the failed number is used up.
      EXPECT_EQ(files_below(dest),
                (std::map<std::string, std::string>{{"9. A (1).pdf", small}, {"9. A (3).txt", "malý"}}));
      EXPECT_EQ(names_in(run.archive() / "9. A"), (std::set<std::string>{"a.pdf", "c.txt"}));
      ASSERT_TRUE(share.remount(false, 8 * 1024 * 1024));
    }
    EXPECT_TRUE(fs::exists(run.klienti() / "9. A" / "b.pdf"));
    EXPECT_FALSE(fs::exists(run.klienti() / "9. A" / ".launcher_copy_state.json"));

    const auto second = run.run();
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_THAT(second.out, Not(HasSubstr("❌")));
    EXPECT_EQ(contents_on(dest), (std::map<std::string, int>{{small, 1}, {large, 1}, {"malý", 1}}));
    EXPECT_EQ(names_in(run.archive() / "9. A"), (std::set<std::string>{"a.pdf", "b.pdf", "c.txt"}));
    EXPECT_FALSE(fs::exists(run.klienti() / "9. A"));
  }
}

TEST(KopirovatDataNaServer, CopiesTheDayAndTheDayBeforeInOrderAndArchivesTheOriginals) {
  CopyRun run;
  run.inst->env().set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1");
  const std::string folder = "9. Mirdo Žlutý";
  // Upright 48 × 32, stored turned as a phone held upright stores it.
  const std::string turned_jpeg =
      with_jpeg_orientation(run.images->encode(quadrants(16, 24, {GREEN, WHITE, RED, BLUE}), ImageFormat::jpeg), 6);
  const std::string plain_jpeg = run.images->encode(quadrants(24, 16, {RED, GREEN, BLUE, WHITE}), ImageFormat::jpeg);
  const Image png_pixels = noise(20, 10, 3);
  const std::string tagged_png = insert_before_idat(run.images->encode(png_pixels, ImageFormat::png),
                                                    png_chunk("tEXt", std::string("GPS\0", 4) + "49.19N 16.61E"));
  run.put(folder + "/poznámka.txt", "zákazník nebyl doma");
  run.put(folder + "/IMG_20251009_150000_a.jpg", turned_jpeg);
  run.put(folder + "/protokol.pdf", "%PDF-1.4 protokol");
  run.put(folder + "/P@W_2025-10-09 08.00.00.png", tagged_png);
  run.put(folder + "/IMG_20251009_080000_b.jpg", plain_jpeg);
  const fs::path pdf = run.klienti() / path_from_utf8(folder) / "protokol.pdf";
  fs::last_write_time(pdf, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  // As stored: the system keeps the time in steps of its own.
  const auto pdf_time = fs::last_write_time(pdf);
  run.put("08.Hrun/mereni.txt", "-18 dBm");
  run.put("19. Cizí/nechat.txt", "jiný den");
  run.put("9 . Mezera/nechat.txt", "žádný den");

  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");

  const fs::path dest = run.month() / "9.10.2025" / path_from_utf8(folder);
  EXPECT_EQ(names_in(dest), (std::set<std::string>{folder + " (1).pdf", folder + " (2).png", folder + " (3).jpg",
                                                   folder + " (4).jpg", folder + " (5).txt"}));
  EXPECT_EQ(test_support::read_file(dest / path_from_utf8(folder + " (1).pdf")), "%PDF-1.4 protokol");
  EXPECT_EQ(fs::last_write_time(dest / path_from_utf8(folder + " (1).pdf")), pdf_time);
  EXPECT_EQ(test_support::read_file(dest / path_from_utf8(folder + " (5).txt")), "zákazník nebyl doma");
  // A JPEG without metadata stays as it was; the turned one is upright now
  // and carries no EXIF; the PNG lost its text chunk, not its pixels.
  EXPECT_EQ(test_support::read_file(dest / path_from_utf8(folder + " (3).jpg")), plain_jpeg);
  const std::string upright = test_support::read_file(dest / path_from_utf8(folder + " (4).jpg"));
  EXPECT_TRUE(runtime::jpeg_holds_only_the_picture(upright));
  const Image decoded = run.images->decode(upright, ImageDecodeMode::stored);
  ASSERT_EQ(decoded.width, 48);
  ASSERT_EQ(decoded.height, 32);
  EXPECT_TRUE(near(pixel(decoded, 12, 8), RED, 40));
  EXPECT_TRUE(near(pixel(decoded, 36, 24), WHITE, 40));
  const std::string png = test_support::read_file(dest / path_from_utf8(folder + " (2).png"));
  EXPECT_EQ(png.find("tEXt"), std::string::npos);
  EXPECT_EQ(run.images->decode(png, ImageDecodeMode::stored).pixels, png_pixels.pixels);

  EXPECT_EQ(names_in(run.archive() / path_from_utf8(folder)),
            (std::set<std::string>{"poznámka.txt", "IMG_20251009_150000_a.jpg", "protokol.pdf",
                                   "P@W_2025-10-09 08.00.00.png", "IMG_20251009_080000_b.jpg"}));
  EXPECT_FALSE(fs::exists(run.klienti() / path_from_utf8(folder)));
  EXPECT_EQ(test_support::read_file(run.month() / "8.10.2025" / "08.Hrun" / "08.Hrun (1).txt"), "-18 dBm");
  EXPECT_TRUE(fs::exists(run.archive() / "08.Hrun" / "mereni.txt"));
  EXPECT_TRUE(fs::exists(run.klienti() / path_from_utf8("19. Cizí") / "nechat.txt"));
  EXPECT_TRUE(fs::exists(run.klienti() / "9 . Mezera" / "nechat.txt"));
  EXPECT_EQ(names_in(run.month()), (std::set<std::string>{"9.10.2025", "8.10.2025"}));
  EXPECT_EQ(run.google.grants().size(), 1u);

  const std::string k = path_to_utf8(run.klienti());
  expect_in_order(
      r.out,
      {
          "@@LOG_CONTEXT@@ kopirovat_data_na_server\n",
          std::string(80, '=') + "\nKOPÍROVAT DATA NA SERVER\n" + std::string(80, '=') + "\n" + std::string(80, '=') +
              "\nSTART\n" + std::string(80, '=') + "\n🕒 Spuštěno: ",
          "📄 Log: " + path_to_utf8(run.log_file()) + "\n",
          "⚙️ Načten config.json:\n   - google_credentials: " +
              path_to_utf8(run.technik() / "google_api_key.json") +
              "\n   - spreadsheet_id:     sheet-tarvo-copy\n   - klienti_path:       " + k +
              "\n   - server_path:        " + path_to_utf8(run.share) + "\n",
          "🌐 Připojuji se na Google Sheets...\n🗓️ B1: 9.10.2025\n🔎 Hledám prefixy složek: 09., 08.\n📂 "
          "Zdroj "
          "(Klienti): " +
              k + "\n🗃️ Cíl (server):    " + path_to_utf8(run.month()) + "\n📌 Nalezeno složek v Klienti: 4\n",
          "\n" + std::string(90, '-') + "\n📅 Den: 9.10.2025 | Match složek: 1\n",
          "\n📦 START: " + folder + "\n   - souborů: 5\n   - velikost (odhad): ",
          "\n   - přejmenování: {base} (1..N).*  (PDF → P@W → ostatní screenshot/img → ostatní)\n"
          "   - řazení v kategorii: dle času v NÁZVU (nejstarší → nejnovější)\n"
          "   - nejvyšší existující číslo v cíli: 0\n   - start counter pro tento běh: 1\n",
          "⏳ " + folder + " |██████░░░░░░░░░░░░░░░░░░░░░░|   1/5    20.00% ",
          "✅ " + folder + " |████████████████████████████|   5/5   100.00% ",
          "   ↳ Souhrn: zkopírováno 5/5 | archivováno 5/5 | chyby: 0\n",
          "🧹 Smazána prázdná složka: " + path_to_utf8(run.klienti() / path_from_utf8(folder)) + "\n",
          "📅 Den: 8.10.2025 | Match složek: 1\n",
          "↳ Souhrn: zkopírováno 1/1 | archivováno 1/1 | chyby: 0\n",
          "\n" + std::string(90, '=') + "\n✅ Kopírování a archivace dokončena.\n🕒 Ukončeno: ",
      });
  EXPECT_THAT(r.out, Not(HasSubstr("resume stav")));
  EXPECT_THAT(r.out, Not(HasSubstr("@@PROGRESS@@")));
  const std::string log = test_support::read_file(run.log_file());
  EXPECT_THAT(log, HasSubstr("] KOPÍROVAT DATA NA SERVER\n"));
  EXPECT_THAT(log, HasSubstr("] ✅ Kopírování a archivace dokončena.\n"));
}

TEST(KopirovatDataNaServer, NumberingContinuesAfterCopiesAlreadyOnTheServer) {
  struct Case {
    const char* name;
    std::vector<std::string> on_server;
    std::vector<std::string> sources;
    std::vector<std::string> new_copies;  // in copy order
    int highest;
  };
  // The next number is one above the highest found, whatever the extension: 1 and 7 lead to 8, and
  // a lone 2 leads to 3 while 1 stays free. A name counts only with the exact folder name, a
  // number in brackets and a single extension, so "(x)", "9. B", "9. a" and ".tar.gz" leave the
  // highest at 0.
  const std::vector<Case> cases = {
      {"highest of any extension",
       {"9. A (1).jpg", "9. A (7).pdf"},
       {"b.jpg", "a.txt"},
       {"9. A (8).jpg", "9. A (9).txt"},
       7},
      {"gaps stay gaps", {"9. A (2).txt"}, {"c.pdf"}, {"9. A (3).pdf"}, 2},
      {"other names do not count",
       {"9. A (x).jpg", "9. B (9).jpg", "9. A (4).tar.gz", "9. a (5).jpg"},
       {"c.pdf"},
       {"9. A (1).pdf"},
       0},
      {"taken names are passed over", {"9. A (3).txt"}, {"d.pdf", "e.txt"}, {"9. A (4).pdf", "9. A (5).txt"}, 3},
  };
  for (const auto& c : cases) {
    CopyRun run;
    const fs::path dest = run.month() / "9.10.2025" / "9. A";
    // The old text differs from that of the new copies, so a copy that overwrote an old file would
    // be noticed.
    for (const auto& name : c.on_server) test_support::write_file(dest / name, "stará kopie");
    for (const auto& s : c.sources) run.put("9. A/" + s, "nový " + s);
    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << c.name << r.err;
    EXPECT_THAT(r.out, HasSubstr("   - nejvyšší existující číslo v cíli: " + std::to_string(c.highest) +
                                 "\n   - start counter pro tento běh: " + std::to_string(c.highest + 1) + "\n"))
        << c.name;
    for (std::size_t i = 0; i < c.new_copies.size(); ++i) {
      // Sources are listed in copy order in the case table.
      EXPECT_EQ(test_support::read_file(dest / c.new_copies[i]), "nový " + c.sources[i])
          << c.name << ": " << c.new_copies[i];
    }
    // The number of names must be the sum of old and new, so nothing was replaced, removed or
    // added on the side.
    EXPECT_EQ(names_in(dest).size(), c.on_server.size() + c.new_copies.size()) << c.name;
  }
}

TEST(KopirovatDataNaServer, DaysFromB1ReachTheirDayFoldersBelowB1sMonth) {
  {
    CopyRun run("1.10.2025");
    run.put("1. Prvni/a.txt", "a");
    run.put("30. Posledni/b.txt", "b");
    run.put("01.Nula/c.txt", "c");
    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("🔎 Hledám prefixy složek: 01., 30.\n"));
    EXPECT_TRUE(fs::exists(run.month() / "1.10.2025" / "1. Prvni" / "1. Prvni (1).txt"));
    EXPECT_TRUE(fs::exists(run.month() / "1.10.2025" / "01.Nula" / "01.Nula (1).txt"));
    EXPECT_TRUE(fs::exists(run.month() / "30.10.2025" / "30. Posledni" / "30. Posledni (1).txt"));
    EXPECT_TRUE(fs::exists(run.archive() / "30. Posledni" / "b.txt"));
  }
  {
    // No such date: today's and yesterday's day numbers, filed under February.
    CopyRun run("31.2.2025");
    const QDate today = QDate::currentDate();
    const int d0 = today.day();
    const int d1 = today.addDays(-1).day();
    run.put(std::to_string(d0) + ". Dnes/a.txt", "a");
    run.put(std::to_string(d1) + ". Vcera/b.txt", "b");
    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (QDate::currentDate() != today) GTEST_SKIP() << "the date changed during the run";
    const fs::path feb = run.share / path_from_utf8("2025-02 Únor");
    EXPECT_TRUE(fs::exists(feb / (std::to_string(d0) + ".2.2025") / (std::to_string(d0) + ". Dnes") /
                           (std::to_string(d0) + ". Dnes (1).txt")))
        << r.out;
    EXPECT_TRUE(fs::exists(feb / (std::to_string(d1) + ".2.2025") / (std::to_string(d1) + ". Vcera") /
                           (std::to_string(d1) + ". Vcera (1).txt")))
        << r.out;
    EXPECT_TRUE(fs::exists(run.klienti() / path_from_utf8("2025-02 Únor") / (std::to_string(d0) + ". Dnes") / "a.txt"));
  }
}

TEST(KopirovatDataNaServer, ResumeFromTheStateFile) {
  struct Case {
    const char* name;
    // What the cut-off run left: the copy on the server (absent when empty)
    // and how the record describes the source.
    std::string copy_on_server;
    std::string dest_name;
    bool source_changed;
    const char* message;
    std::set<std::string> server_after;
  };
  const std::string source = "měření 12345";
  const std::vector<Case> cases = {
      {"copy in place",
       source,
       "9. A (4).pdf",
       false,
       "\nℹ️ COPY SKIP: 9. A / a.pdf už je na serveru jako 9. A (4).pdf – pokračuji archivací originálu\n",
       {"9. A (4).pdf", "9. A (5).pdf"}},
      {"source changed since", source, "9. A (4).pdf", true, nullptr, {"9. A (4).pdf", "9. A (5).pdf", "9. A (6).pdf"}},
      {"copy of another size",
       "měř",
       "9. A (4).pdf",
       false,
       "\n⚠️ RESUME MISS: 9. A / a.pdf má uložený stav, ale cílový soubor nesedí – kopíruji znovu do "
       "dalšího "
       "volného "
       "čísla\n",
       {"9. A (4).pdf", "9. A (5).pdf", "9. A (6).pdf"}},
      {"copy missing",
       "",
       "9. A (4).pdf",
       false,
       "\n⚠️ RESUME MISS: 9. A / a.pdf má uložený stav",
       {"9. A (1).pdf", "9. A (2).pdf"}},
      // A name from the state file that leaves the folder is not trusted,
      // even where a file of the right size waits outside.
      {"name escaping the folder", "", "../../a.pdf", false, nullptr, {"9. A (1).pdf", "9. A (2).pdf"}},
  };
  for (const auto& c : cases) {
    CopyRun run;
    const fs::path a = run.put("9. A/a.pdf", source);
#ifdef _WIN32
    // On a whole second, so that this test reads the time the task reads:
    // the C++ library's file times on Windows go by the second. Elsewhere the
    // nanoseconds stay, and a task that lost them would miss its record.
    fs::last_write_time(a, std::chrono::floor<std::chrono::seconds>(fs::last_write_time(a)));
#endif
    run.put("9. A/b.pdf", "druhý");
    const fs::path dest = run.month() / "9.10.2025" / "9. A";
    fs::create_directories(dest);
    if (!c.copy_on_server.empty()) test_support::write_file(dest / "9. A (4).pdf", c.copy_on_server);
    test_support::write_file(run.month() / "a.pdf", source);  // where "../../a.pdf" points
    const long long recorded_mtime = mtime_ns(a) - (c.source_changed ? 1000000000 : 0);
    test_support::write_file(
        run.klienti() / "9. A" / ".launcher_copy_state.json",
        state_json("a.pdf", c.dest_name, 4, static_cast<long long>(source.size()), recorded_mtime));
    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << c.name << r.err;
    EXPECT_THAT(r.out, HasSubstr("   - resume stav: rozpracované soubory čekající na archivaci: 1\n")) << c.name;
    if (c.message) {
      EXPECT_THAT(r.out, HasSubstr(c.message)) << c.name;
    }
    EXPECT_THAT(r.out, Not(HasSubstr(c.message ? "❌" : "COPY SKIP"))) << c.name;
    EXPECT_EQ(names_in(dest), c.server_after) << c.name << "\n" << r.out;
    EXPECT_EQ(names_in(run.archive() / "9. A"), (std::set<std::string>{"a.pdf", "b.pdf"})) << c.name;
    EXPECT_FALSE(fs::exists(run.klienti() / "9. A")) << c.name;
    EXPECT_EQ(test_support::read_file(run.month() / "a.pdf"), source) << c.name;
  }
}

TEST(KopirovatDataNaServer, StateCleanupAndUnreadableState) {
  {
    CopyRun run;
    run.put("9. A/b.txt", "b");
    run.put("9. A/.launcher_copy_state.json", state_json("zmizel.jpg", "9. A (3).jpg", 3, 10, 10));
    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("ℹ️ RESUME CLEANUP: odstraněno neplatných záznamů stavu: 1\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("resume stav:")));
    EXPECT_TRUE(fs::exists(run.month() / "9.10.2025" / "9. A" / "9. A (1).txt"));
  }
  {
    CopyRun run;
    run.put("9. A/b.txt", "b");
    const fs::path state = run.put("9. A/.launcher_copy_state.json", "{\"b.txt\": {");
    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("⚠️ Nelze načíst stav obnovení " + path_to_utf8(state) + ": "));
    EXPECT_TRUE(fs::exists(run.month() / "9.10.2025" / "9. A" / "9. A (1).txt"));
    EXPECT_FALSE(fs::exists(run.klienti() / "9. A"));
  }
}

TEST(KopirovatDataNaServer, ArchiveFailureIsFinishedByTheNextRunWithoutASecondCopy) {
  CopyRun run;
  run.put("9. A/a.txt", "obsah a");
  run.put("9. A/b.txt", "obsah b");
  // Something of the same name that a file cannot replace.
  fs::create_directories(run.archive() / "9. A" / "a.txt" / "obsazeno");
  const auto first = run.run();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // The copy succeeds and just the move to the archive fails, so the counts differ: 2 copied, 1
  // archived, 1 error. The run still goes to its end with exit code 0.
  expect_in_order(
      first.out,
      {"⚠️ ARCHIVE FAIL: 9. A / a.txt -> ",
       "⚠️ 9. A |████████████████████████████|   2/2   "
       "100.00% ",
       "   ↳ Souhrn: zkopírováno 2/2 | archivováno 1/2 | chyby: 1\n",
       "⚠️ SLOŽKA NEDOKONČENA: 9. A | zbývá souborů ve zdroji: 1\n", "✅ Kopírování a archivace dokončena."});
  // The file that was copied but not archived has its record kept, so that the next run can do the
  // missing half. Its size of 7 is the length of "obsah a" in bytes.
  const Json state = runtime::read_json_file(run.klienti() / "9. A" / ".launcher_copy_state.json");
  EXPECT_EQ(state["a.txt"]["dest_name"], "9. A (1).txt");
  EXPECT_EQ(state["a.txt"]["used_n"], 1);
  EXPECT_EQ(state["a.txt"]["size"], 7);

  fs::remove_all(run.archive() / "9. A" / "a.txt");
  const auto second = run.run();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("ℹ️ COPY SKIP: 9. A / a.txt už je na serveru jako 9. A (1).txt"));
  // Both copies are found and none is added, so the folder still ends at number 2 after this run.
  EXPECT_THAT(second.out, HasSubstr("   - nejvyšší existující číslo v cíli: 2\n"));
  EXPECT_EQ(names_in(run.month() / "9.10.2025" / "9. A"), (std::set<std::string>{"9. A (1).txt", "9. A (2).txt"}));
  EXPECT_EQ(test_support::read_file(run.archive() / "9. A" / "a.txt"), "obsah a");
  EXPECT_FALSE(fs::exists(run.klienti() / "9. A"));
}

TEST(KopirovatDataNaServer, KilledAnywhereTheNextRunCopiesEveryFileExactlyOnce) {
  constexpr int kFiles = 60;
  for (const std::size_t kill_after : {std::size_t{1}, std::size_t{17}, std::size_t{44}}) {
    CopyRun run;
    run.inst->env().set("PROGRESS_MODE", "ui2");
    std::set<std::string> contents;
    for (int i = 0; i < kFiles; ++i) {
      // Distinct content per file, large enough that the kill is likely to
      // land in the middle of a copy.
      const std::string content =
          "soubor " + std::to_string(i) + "\n" + std::string(2 * 1024 * 1024, static_cast<char>('a' + i % 26));
      contents.insert(content);
      run.put("9. Velka/f" + std::to_string(1000 + i) + ".bin", content);
    }
    auto child = run.start();
    ASSERT_TRUE(child->read_until("@@PROGRESS@@1 ", kill_after)) << child->output();
    child->kill();
    EXPECT_EQ(child->finish(), platform::test_only::killed_exit_status());

    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("❌"))) << "killed after " << kill_after;
    // The first run got at least as far as its progress said, and not to the end.
    const std::string marker = "   - nejvyšší existující číslo v cíli: ";
    const std::size_t at = r.out.find(marker);
    ASSERT_NE(at, std::string::npos) << r.out;
    const int highest = std::stoi(r.out.substr(at + marker.size()));
    EXPECT_GE(highest, static_cast<int>(kill_after));
    EXPECT_LT(highest, kFiles);
    const fs::path dest = run.month() / "9.10.2025" / "9. Velka";
    std::set<std::string> names = names_in(dest);
    std::set<std::string> want;
    std::multiset<std::string> copied;
    for (int n = 1; n <= kFiles; ++n) want.insert("9. Velka (" + std::to_string(n) + ").bin");
    EXPECT_EQ(names, want) << "killed after " << kill_after;
    for (const auto& name : names) copied.insert(test_support::read_file(dest / name));
    EXPECT_EQ(std::set<std::string>(copied.begin(), copied.end()), contents);
    EXPECT_EQ(copied.size(), contents.size());
    EXPECT_EQ(names_in(run.archive() / "9. Velka").size(), static_cast<std::size_t>(kFiles));
    EXPECT_FALSE(fs::exists(run.klienti() / "9. Velka")) << "killed after " << kill_after;
  }
}

TEST(KopirovatDataNaServer, KilledWhileAPhotoIsReplacedTheOriginalStaysWhole) {
  // Noise compresses badly: a photo of some 20 MB takes long enough to
  // write that the kill lands while the replacement is on its way.
  const std::string picture = vision::make_opencv_image_tools()->encode(noise(4000, 3000, 5), ImageFormat::jpeg);
  std::string photo = with_jpeg_orientation(picture, 1);
  photo = insert_after_soi(photo, jpeg_segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)));
  const std::string stripped = *runtime::jpeg_without_metadata(photo);
  ASSERT_NE(stripped, photo);
  int caught = 0;
  for (int attempt = 0; attempt < 5 && caught < 2; ++attempt) {
    CopyRun run;
    const fs::path source = run.put("9. Fotky/IMG_0001.jpg", photo);
    auto child = run.start();
    // Any second entry in the folder is the replacement being written.
    bool side_file_seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!side_file_seen && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      std::size_t entries = 0;
      for (fs::directory_iterator it(source.parent_path(), ec), end; !ec && it != end; it.increment(ec)) ++entries;
      if (ec) break;  // the folder went to the archive: the run was quicker than the look
      side_file_seen = entries > 1;
    }
    child->kill();
    child->finish();
    if (!side_file_seen) continue;
    ++caught;
    // The original or its replacement, whole; never a part of either.
    ASSERT_TRUE(fs::exists(source));
    const std::string left = test_support::read_file(source);
    EXPECT_TRUE(left == photo || left == stripped) << "size " << left.size() << " of " << photo.size();

    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test_support::read_file(run.month() / "9.10.2025" / "9. Fotky" / "9. Fotky (1).jpg"), stripped);
    EXPECT_EQ(names_in(run.archive() / "9. Fotky"), (std::set<std::string>{"IMG_0001.jpg"}));
    EXPECT_EQ(test_support::read_file(run.archive() / "9. Fotky" / "IMG_0001.jpg"), stripped);
  }
  EXPECT_GE(caught, 1) << "no kill landed while the photo was replaced";
}

TEST(KopirovatDataNaServer, KilledInADayOfPhotosTheNextRunCopiesEachPhotoOnceAndClean) {
  // Small photos: a state write plans 256 of them ahead, with those photos
  // cleaned before it, so a kill lands inside such a batch: in its copies
  // (after the 1st and the 120th file) or in the cleanup of the next one,
  // which the 257th file starts.
  constexpr int kPhotos = 300;
  const auto tools = vision::make_opencv_image_tools();
  const std::string xmp = jpeg_segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
  std::vector<std::string> photos;
  for (int i = 0; i < kPhotos; ++i) {
    // Every third photo is to be turned; each has a picture of its own.
    const std::string picture = tools->encode(noise(32, 24, static_cast<std::uint32_t>(i + 1)), ImageFormat::jpeg);
    photos.push_back(insert_after_soi(with_jpeg_orientation(picture, i % 3 == 0 ? 6 : 1), xmp));
  }
  int landed = 0;
  for (const std::size_t kill_after : {std::size_t{1}, std::size_t{120}, std::size_t{256}}) {
    SCOPED_TRACE("killed after " + std::to_string(kill_after));
    CopyRun run;
    run.inst->env().set("PROGRESS_MODE", "ui2");
    for (int i = 0; i < kPhotos; ++i) run.put("9. Fotky/IMG_" + std::to_string(1000 + i) + ".jpg", photos[i]);
    auto child = run.start();
    ASSERT_TRUE(child->read_until("@@PROGRESS@@1 ", kill_after)) << child->output();
    child->kill();
    // A run quicker than the kill has nothing left to resume.
    if (child->finish() != platform::test_only::killed_exit_status()) continue;
    ++landed;

    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A kill after the last archive move leaves the next run only the empty
    // folder, and its "nothing found" line: no file error in any case.
    EXPECT_THAT(r.out, Not(HasSubstr("❌ CHYBA")));
    EXPECT_THAT(r.out, Not(HasSubstr("Nepodařilo se odstranit metadata")));
    const fs::path dest = run.month() / "9.10.2025" / "9. Fotky";
    const fs::path archive = run.archive() / "9. Fotky";
    ASSERT_EQ(names_in(archive).size(), static_cast<std::size_t>(kPhotos));
    EXPECT_FALSE(fs::exists(run.klienti() / "9. Fotky"));
    // Each archived photo, cleaned and upright, is on the share exactly once.
    std::multiset<std::string> on_share;
    for (const auto& name : names_in(dest)) on_share.insert(test_support::read_file(dest / name));
    EXPECT_EQ(on_share.size(), static_cast<std::size_t>(kPhotos));
    for (int i = 0; i < kPhotos; ++i) {
      const std::string kept = test_support::read_file(archive / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
      ASSERT_TRUE(runtime::jpeg_holds_only_the_picture(kept)) << i;
      ASSERT_EQ(tools->decode(kept, ImageDecodeMode::stored).width, i % 3 == 0 ? 24 : 32) << i;
      ASSERT_EQ(on_share.count(kept), 1u) << i;
    }
  }
  EXPECT_GE(landed, 2) << "the runs ended before the kills";
}

TEST(KopirovatDataNaServer, TerminateStopsAfterTheFileInHand) {
  constexpr int kFiles = 1000;
  CopyRun run;
  run.inst->env().set("PROGRESS_MODE", "ui2");
  for (int i = 0; i < kFiles; ++i) run.put("9. Velka/f" + std::to_string(1000 + i) + ".txt", std::to_string(i));
  run.put("08.Druhy/a.txt", "druhý den");
  auto child = run.start();
  ASSERT_TRUE(child->read_until("@@PROGRESS@@1 ", 1)) << child->output();
  ASSERT_TRUE(child->ask_to_end());
  const int status = child->finish();
  const std::string out = test_support::printed_text(child->output());
  ASSERT_EQ(status, 0) << out;

  const fs::path dest = run.month() / "9.10.2025" / "9. Velka";
  const std::size_t copied = names_in(dest).size();
  const std::size_t left = names_in(run.klienti() / "9. Velka").size();
  ASSERT_GE(copied, 1u);
  ASSERT_LT(copied, static_cast<std::size_t>(kFiles));
  EXPECT_EQ(copied + left, static_cast<std::size_t>(kFiles));
  EXPECT_EQ(names_in(run.archive() / "9. Velka").size(), copied);
  const std::string n = std::to_string(copied);
  expect_in_order(
      out, {
               "\n⚠️ STOP: přišel požadavek na ukončení (dokončím aktuální krok a končím)…\n",
               "\n⚠️ STOP: ukončuji zpracování této složky na žádost uživatele…\n",
               "@@PROGRESS@@1 ⚠️ 9. Velka | " + n + "/1000 | ",
               "@@PROGRESS@@DONE\n   ↳ Souhrn: zkopírováno " + n + "/1000 | archivováno " + n +
                   "/1000 | chyby: 0\n@@PROGRESS@@DONE\n",
               "⚠️ SLOŽKA NEDOKONČENA: 9. Velka | zbývá souborů ve zdroji: " + std::to_string(left) + "\n",
               "\n⚠️ STOP: přerušeno před dalším dnem.\n",
               "\n" + std::string(90, '=') + "\n⚠️ Kopírování bylo přerušeno uživatelem.\n🕒 Ukončeno: ",
           });
  EXPECT_EQ(count_of(out, "STOP: přišel požadavek"), 1u);
  EXPECT_TRUE(fs::exists(run.klienti() / "08.Druhy" / "a.txt"));  // the next day was not started
  EXPECT_FALSE(fs::exists(run.klienti() / "9. Velka" / ".launcher_copy_state.json"));
  EXPECT_THAT(
      test_support::read_file(run.log_file()),
      HasSubstr("] ⚠️ STOP: přišel požadavek na ukončení (dokončím aktuální krok a končím)…\n"));
}

TEST(KopirovatDataNaServer, ProgressEventsForEveryFileAndDonePerFolder) {
  CopyRun run;
  // Spaces around the value and capital letters must not matter.
  run.inst->env().set("PROGRESS_MODE", " Events ");
  // 67 characters long. Events shorten it to 60: the first 59 and an ellipsis.
  const std::string long_name = "9. " + std::string(64, 'N');
  // The sizes add up to 100, 300 and 2100 bytes, and 2100 / 1024 is 2.05, shown as 2.1 KB. The
  // percentage follows the number of files: after the first it is 33.33 %, though less than 5 % of
  // the bytes are done.
  run.put("9. A/a.pdf", std::string(100, 'a'));
  run.put("9. A/b.txt", std::string(200, 'b'));
  run.put("9. A/c.txt", std::string(1800, 'c'));
  run.put(long_name + "/x.txt", "x");
  fs::create_directories(run.klienti() / "9. Prazdna");
  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::vector<std::string> events;
  for (const auto& line : lines_of(r.out)) {
    if (line.rfind("@@PROGRESS@@", 0) != 0) continue;
    // The speed depends on the machine: compare up to it.
    const std::size_t speed = line.rfind(" | ");
    // Only the first line of an event ends in a speed. The bar line and the closing DONE are kept
    // whole.
    events.push_back(line.rfind("@@PROGRESS@@1 ", 0) == 0 && speed != std::string::npos ? line.substr(0, speed) : line);
    if (speed != std::string::npos && line.rfind("@@PROGRESS@@1 ", 0) == 0) {
      EXPECT_TRUE(line.size() > 2 && line.substr(line.size() - 2) == "/s") << line;
    }
  }
  const std::string short_name = "9. " + std::string(56, 'N') + "…";
  // Two lines for each file, two more with the final mark, then DONE for the folder. Of 28 cells,
  // a third is 9.33 and shown as 9, and two thirds are 18.67 and shown as 19. The empty folder
  // gives no event at all.
  EXPECT_THAT(
      events,
      ::testing::ElementsAre(
          "@@PROGRESS@@1 ⏳ 9. A | 1/3 |  33.33% | 100 B/2.1 KB", "@@PROGRESS@@2 |█████████░░░░░░░░░░░░░░░░░░░|",
          "@@PROGRESS@@1 ⏳ 9. A | 2/3 |  66.67% | 300 B/2.1 KB", "@@PROGRESS@@2 |███████████████████░░░░░░░░░|",
          "@@PROGRESS@@1 ⏳ 9. A | 3/3 | 100.00% | 2.1 KB/2.1 KB", "@@PROGRESS@@2 |████████████████████████████|",
          "@@PROGRESS@@1 ✅ 9. A | 3/3 | 100.00% | 2.1 KB/2.1 KB", "@@PROGRESS@@2 |████████████████████████████|",
          "@@PROGRESS@@DONE", "@@PROGRESS@@1 ⏳ " + short_name + " | 1/1 | 100.00% | 1 B/1 B",
          "@@PROGRESS@@2 |████████████████████████████|",
          "@@PROGRESS@@1 ✅ " + short_name + " | 1/1 | 100.00% | 1 B/1 B",
          "@@PROGRESS@@2 |████████████████████████████|", "@@PROGRESS@@DONE"));
  EXPECT_THAT(r.out, HasSubstr("⚠️ 9. Prazdna je prázdná – nic nekopíruji.\n"));
  // No bar lines in event mode.
  EXPECT_THAT(r.out, Not(HasSubstr("⏳ 9. A |█")));
}

TEST(KopirovatDataNaServer, OnALiveTerminalTheBarOverwritesItsWrappedRows) {
  CopyRun run;
  run.inst->env().unset("COLUMNS");
  run.inst->env().set("PROGRESS_MODE", "ui2");  // a terminal wins over the launcher's events
  run.put("9. A/a.pdf", "x");
  run.put("9. A/b.jpg", "y");  // no picture: its warning comes between two bars
  run.put("9. A/c.txt", "z");
  auto child = run.start(50);
  ASSERT_EQ(child->finish(), 0) << child->output();
  const std::string& out = child->output();
  // About 70 characters a line: two rows of a 50-column terminal to clear.
  const std::string clear_one = "\r\x1b[2K";
  const std::string clear_two = "\r\x1b[2K\x1b[1A\r\x1b[2K";
  expect_in_order(out, {
                           "📦 START: 9. A",
                           clear_one + "\r⏳ 9. A |█████████░░░░░░░░░░░░░░░░░░░|   1/3    33.33% 1 B/3 B ",
                           "/s\r\n⚠️ Nepodařilo se odstranit metadata z ",
                           // The warning has its rows; the next bar clears only its own.
                           "\r\n" + clear_one + "\r⏳ 9. A |███████████████████░░░░░░░░░|   2/3    66.67% 2 B/3 B ",
                           clear_two + "\r⏳ 9. A |████████████████████████████|   3/3   100.00% 3 B/3 B ",
                           clear_two + "\r✅ 9. A |████████████████████████████|   3/3   100.00% 3 B/3 B ",
                           "\r\n   ↳ Souhrn: zkopírováno 3/3 | archivováno 3/3 | chyby: 0\r\n",
                       });
  EXPECT_THAT(out, Not(HasSubstr("@@PROGRESS@@")));
  EXPECT_EQ(count_of(out, "⏳ 9. A |"), 3u);
}

TEST(KopirovatDataNaServer, ProgressModeSwitch) {
  struct Case {
    const char* value;
    bool events;
  };
  // Upper case is accepted, while an empty or unknown value falls back to plain bars.
  for (const auto& c : std::vector<Case>{{"ui", true},
                                         {"UI1", true},
                                         {"launcher", true},
                                         {"event", true},
                                         {"off", false},
                                         {"", false},
                                         {"ui3", false}}) {
    CopyRun run;
    run.inst->env().set("PROGRESS_MODE", c.value);
    run.put("9. A/a.txt", "a");
    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Compared with the expectation in both directions: a mode must show its own kind of progress
    // and must not show the other.
    EXPECT_EQ(r.out.find("@@PROGRESS@@1 ⏳ 9. A | 1/1 |") != std::string::npos, c.events) << c.value;
    EXPECT_EQ(r.out.find("\n✅ 9. A |████████████████████████████|   1/1   100.00% ") != std::string::npos, !c.events)
        << c.value;
  }
}

TEST(KopirovatDataNaServer, PlainProgressShowsFirstLastAndEachNewFivePercentStep) {
  struct Case {
    int files;
    std::vector<int> shown;
  };
  // Of 40 files each is 2.5 %, so a new 5 % step is reached at every even number; the first file
  // is shown in addition.
  std::vector<int> every_second{1};
  for (int i = 2; i <= 40; i += 2) every_second.push_back(i);
  for (const auto& c : std::vector<Case>{{40, every_second}, {3, {1, 2, 3}}, {60, {}}}) {
    CopyRun run;
    for (int i = 0; i < c.files; ++i) run.put("9. A/f" + std::to_string(100 + i) + ".txt", "x");
    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<int> shown;
    for (const auto& line : lines_of(r.out)) {
      if (line.rfind("⏳ 9. A |", 0) == 0) {
        // The count stands right-aligned in three places before the slash that follows the bar,
        // for example "  1/40", and stoi skips the leading spaces.
        const std::size_t slash = line.find('/', line.rfind('|'));
        shown.push_back(std::stoi(line.substr(slash - 3, 3)));
      }
    }
    if (c.files == 60) {
      // 60 files: 1.67 % each, so the 5 % steps fall on 3, 6, 9, …
      std::vector<int> want{1};
      for (int i = 3; i <= 60; i += 3) want.push_back(i);
      EXPECT_EQ(shown, want);
    } else {
      EXPECT_EQ(shown, c.shown) << c.files;
    }
    EXPECT_EQ(count_of(r.out, "\n✅ 9. A |"), 1u);
  }
}

TEST(KopirovatDataNaServer, MetadataThatCannotBeRemovedLeavesTheFileAsItWas) {
  CopyRun run;
  const std::string jpeg =
      with_jpeg_orientation(run.images->encode(quadrants(8, 8, {RED, GREEN, BLUE, WHITE}), ImageFormat::jpeg), 3);
  run.put("9. A/fotka.jpg", jpeg);
  run.put("9. A/rozbita.PNG", "toto není obrázek");
  // Upright, it needs no image library: its metadata goes all the same.
  const std::string plain = run.images->encode(quadrants(8, 8, {RED, GREEN, BLUE, WHITE}), ImageFormat::jpeg);
  run.put("9. A/vzpřímená.jpg", with_jpeg_orientation(plain, 1));
  // This installation has no image module.
  fs::remove(run.inst->root() / TARVO_VISION_MODULE_FILE);
  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path src = run.klienti() / "9. A";
  EXPECT_THAT(r.out, HasSubstr("⚠️ Nepodařilo se odstranit metadata z " + path_to_utf8(src / "fotka.jpg") +
                               ": Obrazový modul " + path_to_utf8(run.inst->root() / TARVO_VISION_MODULE_FILE) +
                               " nelze načíst: "));
  EXPECT_THAT(r.out,
              HasSubstr("⚠️ Nepodařilo se odstranit metadata z " + path_to_utf8(src / "rozbita.PNG") + ": "));
  const fs::path dest = run.month() / "9.10.2025" / "9. A";
  EXPECT_EQ(test_support::read_file(dest / "9. A (1).jpg"), jpeg);
  EXPECT_EQ(test_support::read_file(dest / "9. A (2).PNG"), "toto není obrázek");
  EXPECT_EQ(test_support::read_file(dest / "9. A (3).jpg"), plain);
  EXPECT_THAT(r.out, Not(HasSubstr("vzpřímená.jpg:")));
  EXPECT_THAT(r.out, HasSubstr("↳ Souhrn: zkopírováno 3/3 | archivováno 3/3 | chyby: 0"));
}

TEST(KopirovatDataNaServer, BrokenImageIsCopiedUnchangedWithTheModulePresent) {
  CopyRun run;
  const std::string jpeg = run.images->encode(quadrants(8, 8, {RED, GREEN, BLUE, WHITE}), ImageFormat::jpeg);
  const std::string broken = with_jpeg_orientation(jpeg, 6).substr(0, 60);
  run.put("9. A/useknuta.jpg", broken);
  const auto r = run.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("⚠️ Nepodařilo se odstranit metadata z " +
                               path_to_utf8(run.klienti() / "9. A" / "useknuta.jpg") + ": Obrázek nelze dekódovat"));
  EXPECT_EQ(test_support::read_file(run.month() / "9.10.2025" / "9. A" / "9. A (1).jpg"), broken);
  EXPECT_EQ(r.err, "");  // the codec's own complaints stay quiet
}

TEST(KopirovatDataNaServer, EmptyFoldersAndDaysWithNothingToCopy) {
  {
    CopyRun run;
    run.put("9. Jen stav/.launcher_copy_state.json", state_json("a.jpg", "9. Jen stav (1).jpg", 1, 1, 1));
    fs::create_directories(run.klienti() / "9. Podslozka" / "uvnitr");
    const auto r = run.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("🧹 Smazána prázdná složka: " + path_to_utf8(run.klienti() / "9. Jen stav") +
                                 "\n⚠️ 9. Jen stav je prázdná – nic nekopíruji.\n"));
    EXPECT_FALSE(fs::exists(run.klienti() / "9. Jen stav"));
    EXPECT_THAT(r.out, HasSubstr("⚠️ 9. Podslozka je prázdná – nic nekopíruji.\n"));
    EXPECT_TRUE(fs::exists(run.klienti() / "9. Podslozka" / "uvnitr"));
    expect_in_order(
        r.out, {"ℹ️ Pro 9.10.2025 nebylo nic zkopírováno.\n", "ℹ️ Pro 8.10.2025 nebylo nic zkopírováno.\n",
                "❌ Nenalezeny žádné použitelné složky s prefixy (09., 08.)\n🕒 Ukončeno: "});
    // Day folders that stayed empty are gone; the month folder stays.
    EXPECT_TRUE(names_in(run.month()).empty());
    EXPECT_TRUE(fs::is_directory(run.month()));
  }
}

TEST(KopirovatDataNaServer, StartFailuresEndTheTaskWithTheirText) {
  struct Case {
    const char* name;
    std::function<void(CopyRun&)> setup;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no spreadsheet", [](CopyRun& r) { r.config.erase("spreadsheet_id"); }, "Chybí spreadsheet_id v config.json."},
      {"no Klienti", [](CopyRun& r) { fs::remove_all(r.klienti()); }, "Složka Klienti nenalezena: "},
      {"no server", [](CopyRun& r) { r.config["server_path"] = path_to_utf8(r.share / "neni"); },
       "Server base složka nenalezena: "},
      {"B1 without a date", [](CopyRun& r) { r.set_b1("zítra"); }, "Nejde přečíst datum z B1: 'zítra'"},
      {"month 13", [](CopyRun& r) { r.set_b1("9.13.2025"); }, "Neplatný měsíc v B1: '9.13.2025'"},
      {"two-digit year", [](CopyRun& r) { r.set_b1("9.10.25"); }, "Neplatný rok v B1: '9.10.25'"},
      {"no worksheet",
       [](CopyRun& r) {
         r.google.add_spreadsheet(kSpreadsheet, {FakeWorksheet{"Jiný list", {{"#", "9.10.2025"}}}});
       },
       "Tarvo"},
  };
  for (const auto& c : cases) {
    CopyRun run;
    run.put("9. A/a.txt", "a");
    c.setup(run);
    const auto r = run.run();
    EXPECT_EQ(r.exit_code, 1) << c.name << r.out;
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.name;
    EXPECT_TRUE(fs::exists(run.klienti() / "9. A" / "a.txt") || c.error.rfind("Složka Klienti", 0) == 0) << c.name;
  }
  CopyRun missing;
  const auto r = [&] {
    test_support::RunOptions o;
    o.working_directory = missing.inst->root();
    return test_support::run_program(missing.inst->executable(), {"--run-task", kTask}, o);
  }();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Chybí JSON konfigurace: " + path_to_utf8(missing.technik() / "config.json")));
}
