// The release package: download through the real HTTPS client with its size
// and digest checks, unpacking with entries that try to leave the folder, the
// search for the new executable, and what the helper is to copy.

#include "launcher/update/update_package.h"
#include "fake_services/fake_https_server.h"
#include "launcher/update/update_check.h"
#include "net/curl_http_client.h"
#include "runtime/text.h"
#include "support/installation.h"
#include "support/live_child.h"
#include "support/on_each_system.h"
#include "support/temp_dir.h"
#include "unit/update/signing_key.h"
#include "unit/update/zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using launcher::PackageExpectation;
using launcher::UpdatePackageError;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using update_test::write_lying_zip;
using update_test::write_zip;
using update_test::ZipEntry;
namespace fs = std::filesystem;

namespace {

// Lists everything below root as sorted relative paths, with a slash behind each folder. Sorting
// is needed because directory iteration has no fixed order. A missing root gives an empty list, so
// "nothing was written" also holds when the folder was not even created.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.push_back(entry.path().lexically_relative(root).generic_string() + (entry.is_directory() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Returns the message of a refused package, or an empty string when unpacking went through. An
// exception of any other type is not caught and fails the test, so the refusals are also checked
// for their type.
std::string extract_error(const fs::path& zip, const fs::path& target) {
  try {
    launcher::extract_update_package(zip, target);
  } catch (const UpdatePackageError& error) {
    return error.what();
  }
  return {};
}

TEST(UpdatePackageExtract, EntryNamesLandAsWindowsReadsThem) {
  // Parts that lead upwards are dropped, not resolved: "a/../../b" becomes "a/b". A part is judged
  // after its trailing dots and blanks are gone, so ".. " and "..." vanish as well. The last three
  // names only resemble device names and must pass unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\x\\y", "x/y"},
      {"C:/x/y", "x/y"},
      {"c:x/y", "x/y"},
      {"/x/y", "x/y"},
      {"\\x\\y", "x/y"},
      {"\\\\server\\share\\y", "server/share/y"},
      {"../../x/y", "x/y"},
      {"a/../../b", "a/b"},
      {"a\\..\\..\\b", "a/b"},
      {".. /evil.txt", "evil.txt"},
      {".../evil.txt", "evil.txt"},
      {"a/.. ./evil.txt", "a/evil.txt"},
      {"a/ /b", "a/b"},
      {"./a//b/.", "a/b"},
      {"name.txt. . ", "name.txt"},
      {"folder. /file", "folder/file"},
      {"Prázdná složka/soubor.txt", "Prázdná složka/soubor.txt"},
      {"console.txt", "console.txt"},
      {"COM10", "COM10"},
      {"nul_not.txt", "nul_not.txt"},
  };
  for (const auto& [name, placed] : cases) {
    EXPECT_EQ(launcher::placed_entry_path(name).generic_string(), placed) << name;
  }
}

TEST(UpdatePackageExtract, NamesThatCannotBePlacedRefuseThePackage) {
  // One entry that must be refused, and a piece of the message that tells which rule refused it.
  // Matching the reason keeps a case from passing because some other rule happened to catch it.
  struct Case {
    ZipEntry bad;
    std::string reason;
  };
  // The device names cover the forms Windows still treats as devices: any letter case, an
  // extension, blanks before it, and the superscript one (bytes C2 B9) as a digit. The octal modes
  // 0120777 and 0010644 mark a symbolic link and a FIFO in Unix file types.
  const std::vector<Case> cases = {
      {{"..", "x"}, "nema jmeno"},
      {{"C:", "x"}, "nema jmeno"},
      {{"/", "x"}, "nema jmeno"},
      {{"ok.txt:stream", "x"}, "obsahuje dvojtecku"},
      {{"a/b:c/d", "x"}, "obsahuje dvojtecku"},
      {{"what?.txt", "x"}, "znak, ktery Windows nedovoli"},
      {{"a<b", "x"}, "znak, ktery Windows nedovoli"},
      {{"CON", "x"}, "vyhrazene pro zarizeni"},
      {{"sub/nul.txt", "x"}, "vyhrazene pro zarizeni"},
      {{"Com1.log", "x"}, "vyhrazene pro zarizeni"},
      {{"lpt9", "x"}, "vyhrazene pro zarizeni"},
      {{"aux .txt", "x"}, "vyhrazene pro zarizeni"},
      {{"prn. ", "x"}, "vyhrazene pro zarizeni"},
      {{"COM\xC2\xB9", "x"}, "vyhrazene pro zarizeni"},
      {{"CONOUT$", "x"}, "vyhrazene pro zarizeni"},
      {{"line\nbreak.txt", "x"}, "obsahuje ridici znak"},
      {{"tab\there", "x"}, "obsahuje ridici znak"},
      {{"link", "/etc/passwd", 0120777}, "neni obycejny soubor ani slozka"},
      {{"fifo", "", 0010644}, "neni obycejny soubor ani slozka"},
      // Two entries that land on one path, also as Windows compares names.
      {{"../Tarvo Launcher/tarvo-launcher", "x"}, "pristane na stejne ceste"},
      {{"tarvo launcher/TARVO-LAUNCHER", "x"}, "pristane na stejne ceste"},
      {{"Tarvo Launcher/tarvo-launcher. ", "x"}, "pristane na stejne ceste"},
      {{"Tarvo Launcher/tarvo-launcher/inside", "x"}, "zabira jako soubor"},
      {{"Tarvo Launcher/tarvo-launcher/", "", std::nullopt, true}, "pristane na stejne ceste"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad.name);
    // A new folder for each case, so files left by one package cannot be mistaken for the output
    // of the next.
    TempDir dir;
    const fs::path zip = dir / "update.zip";
    // The good entry comes first: nothing at all may be written.
    write_zip(zip, {{"Tarvo Launcher/tarvo-launcher", "#!/bin/sh\n"}, c.bad});
    // The folder "work" does not exist beforehand, so even an empty target folder made before the
    // refusal would show up in the next check.
    EXPECT_THAT(extract_error(zip, dir / "work" / "extracted"), HasSubstr(c.reason));
    EXPECT_TRUE(files_below(dir / "work").empty()) << "the package is refused before anything is written";
  }
}

TEST(UpdatePackageExtract, NothingIsEverWrittenOutsideTheFolder) {
  TempDir dir;
  const fs::path outside = dir / "work";
  // The target lies two levels below the folder that is searched, so a "../../" that was followed
  // would land in "work" and be seen there.
  const fs::path target = outside / "update" / "extracted";
  const fs::path zip = dir / "update.zip";
  // Every way out there is, each name a different file, in one package.
  const std::vector<std::string> names = {
      "../one.txt",        "../../two.txt",     "/tmp/three.txt",          "\\four.txt",     "C:\\five.txt",
      "C:six.txt",         "D:/x/../seven.txt", "a/../../../eight.txt",    ".. /nine.txt",   ".../ten.txt",
      "a/.. ./eleven.txt", ". ./twelve.txt",    "\\\\host\\share\\13.txt", "..\\..\\14.txt", "./../15.txt",
  };
  std::vector<ZipEntry> entries;
  // Each file holds its own entry name as content, so reading a file shows which entry was placed
  // there.
  for (const std::string& name : names) entries.push_back({name, name});
  write_zip(zip, entries);
  launcher::extract_update_package(zip, target);
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(outside)) {
    // The relative path of anything beside or above the target begins with "..". That is also true
    // of its parent "update", which has to exist, so it is let through by name.
    const fs::path relative = entry.path().lexically_relative(target);
    const bool inside = !relative.empty() && *relative.begin() != "..";
    const bool on_the_way = entry.path() == outside / "update" || entry.path() == target;
    EXPECT_TRUE(inside || on_the_way) << entry.path();
    if (entry.is_regular_file()) ++files;
  }
  // The 15 names lead to 15 different places. A smaller count would mean that an entry was skipped
  // or had overwritten another.
  EXPECT_EQ(files, names.size()) << "each entry landed, none was lost";
  EXPECT_EQ(read_file(target / "one.txt"), "../one.txt");
  EXPECT_EQ(read_file(target / "a/eleven.txt"), "a/.. ./eleven.txt");
  EXPECT_EQ(read_file(target / "x/seven.txt"), "D:/x/../seven.txt");
  EXPECT_EQ(read_file(target / "host/share/13.txt"), "\\\\host\\share\\13.txt");
  // Seen from the top there are exactly two more items than below "work": "work/" itself and
  // update.zip. A file that escaped further up would raise the count.
  EXPECT_EQ(files_below(dir.path()).size(), files_below(outside).size() + 2) << "beside the folder only update.zip";
}

TEST(UpdatePackageExtract, UnpacksFoldersFilesAndPermissions) {
  TempDir dir;
  const fs::path zip = dir / "update.zip";
  write_zip(zip, {{"Tarvo Launcher/", "", std::nullopt, true},
                  {"Tarvo Launcher/tarvo-launcher", "ELF", 0104755},
                  {"Tarvo Launcher/./_ours/Config/cesty.json", "{}", 0100600},
                  {"Tarvo Launcher/Prázdná/", "", 0040755, true},
                  {"Tarvo Launcher/.hidden", "h"},
                  {"beside.txt", "b"}});
  launcher::extract_update_package(zip, dir / "extracted");
  EXPECT_THAT(files_below(dir / "extracted"),
              ElementsAre("Tarvo Launcher/", "Tarvo Launcher/.hidden", "Tarvo Launcher/Prázdná/",
                          "Tarvo Launcher/_ours/", "Tarvo Launcher/_ours/Config/",
                          "Tarvo Launcher/_ours/Config/cesty.json", "Tarvo Launcher/tarvo-launcher", "beside.txt"));
  EXPECT_EQ(read_file(dir / "extracted/Tarvo Launcher/tarvo-launcher"), "ELF");
  // The modes are POSIX's: a Windows file has none to take.
  if (!test_support::on_windows) {
    const fs::perms exe = fs::status(dir / "extracted/Tarvo Launcher/tarvo-launcher").permissions();
    EXPECT_EQ(exe & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(exe & fs::perms::set_uid, fs::perms::none) << "set-id bits never come from a package";
    EXPECT_EQ(fs::status(dir / "extracted/Tarvo Launcher/_ours/Config/cesty.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST(UpdatePackageExtract, EntriesThatClashAreAPackageError) {
  TempDir dir;
  // Here "a" would have to be a file and a folder at once.
  write_zip(dir / "update.zip", {{"a", "file"}, {"a/b", "needs a folder"}});
  EXPECT_THAT(extract_error(dir / "update.zip", dir / "extracted"), HasSubstr("zabira jako soubor"));
  EXPECT_FALSE(fs::exists(dir / "extracted"));
  // The same clash the other way round: the folder "a" has no entry of its own and exists only
  // through "a/b", and "A" is the same name when case is ignored.
  write_zip(dir / "update.zip", {{"a/b", "in a folder"}, {"A", "file"}});
  EXPECT_THAT(extract_error(dir / "update.zip", dir / "extracted"), HasSubstr("pristane na stejne ceste"));
  EXPECT_FALSE(fs::exists(dir / "extracted"));
}

TEST(UpdatePackageExtract, SomethingThatIsNoZip) {
  TempDir dir;
  // A web page saved in place of the package has to end in the same error type as any other bad
  // package, so that callers need to catch just one.
  write_file(dir / "update.zip", "<html>Not found</html>");
  EXPECT_THAT(extract_error(dir / "update.zip", dir / "extracted"), HasSubstr("zip nelze otevrit"));
}

std::uint64_t bytes_below(const fs::path& root) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// Entries that declare 1,000 bytes and inflate to 3 MiB each: the bytes
// actually inflated are what count, never past the declared size of an entry
// or the limit of the whole.
TEST(UpdatePackageExtract, EntriesThatInflatePastWhatTheyDeclareStopTheUnpacking) {
  TempDir dir;
  const std::string zeros(3u << 20, '\0');
  write_lying_zip(dir / "bomb.zip", {{"a.bin", zeros}, {"b.bin", zeros}, {"c.bin", zeros}}, 1000);
  ASSERT_LT(fs::file_size(dir / "bomb.zip"), 100000u) << "the fixture is a bomb";
  try {
    launcher::extract_update_package(dir / "bomb.zip", dir / "out", {.max_bytes = 4u << 20, .max_entries = 10});
    ADD_FAILURE() << "the bomb was unpacked";
  } catch (const UpdatePackageError& error) {
    EXPECT_STREQ(error.what(), "polozka 'a.bin' se rozbaluje na vic bajtu, nez uvadi (1000)");
  }
  EXPECT_LE(bytes_below(dir / "out"), 1000u);
  std::printf("figure: bytes written by the bomb (3 entries of 3 MiB declaring 1000 B): %llu\n",
              static_cast<unsigned long long>(bytes_below(dir / "out")));

  // Honest entries that together pass the limit: stopped at the limit, both
  // by the headers and by the count (the headers alone cannot be trusted).
  write_zip(dir / "big.zip", {{"a.bin", zeros}, {"b.bin", zeros}});
  EXPECT_EQ(extract_error(dir / "big.zip", dir / "out2"), "");
  try {
    launcher::extract_update_package(dir / "big.zip", dir / "out3", {.max_bytes = 4u << 20, .max_entries = 10});
    ADD_FAILURE() << "6 MiB passed a 4 MiB limit";
  } catch (const UpdatePackageError& error) {
    EXPECT_STREQ(error.what(), "rozbaleny balicek by byl prilis velky");
  }
  EXPECT_FALSE(fs::exists(dir / "out3")) << "refused by the headers before writing";
  write_lying_zip(dir / "under.zip", {{"a.bin", zeros}, {"b.bin", zeros}}, 3u << 20);
  write_lying_zip(dir / "over.zip", {{"a.bin", zeros}, {"b.bin", zeros}}, 1u << 20);
  EXPECT_EQ(extract_error(dir / "under.zip", dir / "out4"), "") << "an honest package of the same content";
  try {
    launcher::extract_update_package(dir / "over.zip", dir / "out5", {.max_bytes = 4u << 20, .max_entries = 10});
    ADD_FAILURE() << "entries past their declared size were unpacked";
  } catch (const UpdatePackageError& error) {
    EXPECT_THAT(error.what(), HasSubstr("se rozbaluje na vic bajtu, nez uvadi (1048576)"));
  }
  EXPECT_LE(bytes_below(dir / "out5"), 1u << 20);
}

TEST(UpdatePackageSource, TheFirstFolderWithTheExecutable) {
  TempDir dir;
  const fs::path root = dir / "extracted";
  write_file(root / "readme.txt", "");
  write_file(root / "b/Tarvo Launcher/tarvo-launcher", "");
  write_file(root / "a/deep/tarvo-launcher", "");
  write_file(root / "a/tarvo-launcher.exe", "");
  fs::create_directories(root / "c/tarvo-launcher");  // a folder of that name is no executable
  EXPECT_EQ(launcher::find_update_source(root, "tarvo-launcher"), root / "a/deep");
  write_file(root / "tarvo-launcher", "");
  EXPECT_EQ(launcher::find_update_source(root, "tarvo-launcher"), root);
  // Exactly the name where letter case tells names apart; Windows names do
  // not, and the executable found there is the one its own lookup finds.
  EXPECT_EQ(launcher::find_update_source(root, "TARVO-LAUNCHER"),
            test_support::on_windows ? std::optional<fs::path>(root) : std::nullopt);
}

TEST(UpdatePackageSkip, NamesAndFoldersWithoutRegardToCase) {
  const auto names = launcher::update_skip_names(false);
  EXPECT_THAT(names, ElementsAre("Počet_Souborů_Ve_Složkách.txt", "config.json", "diff_log.txt", "log.txt", "sms.txt",
                                 "sms_socket.txt"));
  // With true the two sms names leave the list, which means that those files are copied from the
  // package. The other four names stay in both cases.
  EXPECT_THAT(launcher::update_skip_names(true),
              ElementsAre("Počet_Souborů_Ve_Složkách.txt", "config.json", "diff_log.txt", "log.txt"));
  const auto dirs = launcher::update_skip_dirs();
  // A folder name matches as a whole part anywhere in the path, so "sub/TECHNIK/x.txt" is skipped
  // and "Technikum/x" is not. File names are compared whole too: "log.txt.old" is not "log.txt".
  // Backslashes separate parts as well, and case is ignored for Czech letters too.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Technik/config.json", true},
      {"Technik", true},
      {"sub/TECHNIK/x.txt", true},
      {"Fotky/2025/a.jpg", true},
      {"klienti", true},
      {"_ours/Config/launcher_config.json", false},
      {"_ours/Config/config.json", true},
      {"LOG.TXT", true},
      {"logs/log.txt.old", false},
      {"POČET_SOUBORŮ_VE_SLOŽKÁCH.TXT", true},
      {"_ours\\Sablony\\SMS.txt", true},
      {"Technikum/x", false},
      {"", false},
  };
  for (const auto& [path, skipped] : cases) {
    EXPECT_EQ(launcher::is_update_skipped(path, names, dirs), skipped) << path;
  }
  // The same path as in the list above, apart from separators and case, is now copied because
  // sms.txt is no longer among the names.
  EXPECT_FALSE(launcher::is_update_skipped("_ours/Sablony/sms.txt", launcher::update_skip_names(true), dirs));
}

TEST(UpdatePackageSkip, PlanListsWhatIsCopiedInOrder) {
  TempDir dir;
  const fs::path source = dir / "src";
  for (const char* file : {"tarvo-launcher", "version.txt", ".hidden/x", "_ours/Config/launcher_config.json",
                           "_ours/Sablony/sms.txt", "Technik/config.json", "Fotky/a.jpg", "log.txt", "b/config.json"}) {
    write_file(source / file, "x");
  }
  // A folder without files has to reach the plan through the folder list, since no file path would
  // bring it along.
  fs::create_directories(source / "empty");
  const launcher::UpdateCopyPlan plan =
      launcher::plan_update_copy(source, launcher::update_skip_names(false), launcher::update_skip_dirs());
  // Parents stand before their children, so the helper can create them in this order. "b" stays
  // although its only file is skipped, while Technik and Fotky are left out together with their
  // contents.
  EXPECT_THAT(plan.folders, ElementsAre(".hidden", "_ours", "_ours/Config", "_ours/Sablony", "b", "empty"));
  EXPECT_THAT(plan.files,
              ElementsAre(".hidden/x", "_ours/Config/launcher_config.json", "tarvo-launcher", "version.txt"));
}

// Folders of earlier attempts go at the next start, unless the helper was
// handed them or they may still belong to a download under way.
TEST(UpdatePackageFolder, StaleFoldersOfFailedAttemptsAreRemoved) {
  TempDir dir;
  const std::int64_t now = 1'800'000'000;
  const std::int64_t old = now - 3 * 3600;
  struct Case {
    std::string name;
    bool handed_over;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"tarvo_launcher_update_" + std::to_string(old), false, true},
      {"tarvo_launcher_update_" + std::to_string(old) + "_2", false, true},
      {"tarvo_launcher_update_" + std::to_string(old - 1), true, false},
      {"tarvo_launcher_update_" + std::to_string(now - 60), false, false},
      {"tarvo_launcher_update_" + std::to_string(old) + "_x", false, false},
      {"tarvo_launcher_update_", false, false},
      {"someone_elses_" + std::to_string(old), false, false},
  };
  for (const Case& c : cases) {
    write_file(dir / c.name / "extracted/a.txt", "x");
    if (c.handed_over) launcher::mark_update_folder_handed_over(dir / c.name);
  }
  fs::create_symlink(dir / cases[0].name, dir / ("tarvo_launcher_update_" + std::to_string(old - 2)));
  EXPECT_EQ(launcher::remove_stale_update_folders(dir.path(), now), 2u);
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  }
  EXPECT_EQ(launcher::remove_stale_update_folders(dir.path() / "missing", now), 0u);
}

TEST(UpdatePackageFolder, AFreshPrivateFolderEveryTime) {
  TempDir dir;
  const fs::path first = launcher::create_update_folder(dir.path(), 1700000000);
  EXPECT_EQ(first, dir / "tarvo_launcher_update_1700000000");
  // Only the owner may enter the folder, and the comparison is exact, so any right for the group
  // or others fails the test.
  EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_all);
  // A name someone else took, even as a link to their folder, is passed by.
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "tarvo_launcher_update_1700000001");
  // The same time stamp comes again while the first folder still exists, so the name gets the
  // suffix _2 and the existing folder is not used a second time.
  EXPECT_EQ(launcher::create_update_folder(dir.path(), 1700000000), dir / "tarvo_launcher_update_1700000000_2");
  EXPECT_EQ(launcher::create_update_folder(dir.path(), 1700000001), dir / "tarvo_launcher_update_1700000001_2");
}

// --- download -------------------------------------------------------------------

class UpdateDownloadTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the trust in the test certificate
  // is in place before the server starts and lasts until it is gone.
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  TempDir dir;
  // Collects every percentage reported during one test. It is not emptied between downloads, so
  // tests that check it do a single download.
  std::vector<int> percents;

  void serve(const std::string& body, int status = 200, int chunks = 1) {
    // The handler runs later, when a request comes in, so it captures by copy. A reference to body
    // could point to a string that no longer exists by then.
    server.on("GET", "/pkg/update.zip", [=](const auto&) {
      FakeResponse r = FakeResponse::text(status, body, "application/zip");
      r.chunks = chunks;
      return r;
    });
  }

  // Returns the error text, or an empty string on success. It catches std::exception because a
  // download can fail with a package error or with an HTTP error from the client.
  std::string download(const PackageExpectation& expect, const std::string& path = "/pkg/update.zip") {
    try {
      launcher::download_update_package(
          server.url(path), dir / "update.zip", expect, [&](int p) { percents.push_back(p); },
          [] { return net::make_curl_http_client(); });
    } catch (const std::exception& error) {
      return error.what();
    }
    return {};
  }
};

TEST_F(UpdateDownloadTest, AMatchingPackageArrivesInFixedChunksWithProgress) {
  const std::string body(4 * launcher::DOWNLOAD_CHUNK_SIZE, 'z');
  // Seven pieces do not line up with four chunks, so steps of exactly 25 percent show that
  // progress follows the fixed chunk size and not the way the data arrived.
  serve(body, 200, 7);
  EXPECT_EQ(download({launcher::sha256_hex(body), body.size()}), "");
  EXPECT_EQ(read_file(dir / "update.zip"), body);
  EXPECT_THAT(percents, ElementsAre(25, 50, 75, 100));
  EXPECT_FALSE(fs::exists(dir / "update.zip.part"));
}

TEST_F(UpdateDownloadTest, WithoutAStatedDigestOrSizeTheWholeBodyArrives) {
  // The extra 17 bytes leave a last chunk that is not full. It must still be written, and the
  // progress must still end at 100.
  const std::string body(2 * launcher::DOWNLOAD_CHUNK_SIZE + 17, 'w');
  serve(body, 200, 5);
  // An empty digest and a missing size mean that there is nothing to compare with, so both checks
  // are left out.
  EXPECT_EQ(download({"", std::nullopt}), "");
  EXPECT_EQ(read_file(dir / "update.zip"), body);
  EXPECT_FALSE(fs::exists(dir / "update.zip.part"));
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(UpdateDownloadTest, ARedirectToAnotherHttpsAddressIsFollowed) {
  const std::string body = "PK-small";
  serve(body);
  // Capturing by reference is enough here, since the server belongs to the fixture and outlives
  // the handler.
  server.on("GET", "/latest.zip", [&](const auto&) { return FakeResponse::redirect(server.url("/pkg/update.zip")); });
  EXPECT_EQ(download({launcher::sha256_hex(body), std::nullopt}, "/latest.zip"), "");
  // The body has 8 bytes, less than one chunk, so there is a single report. The redirect answer
  // itself adds none.
  EXPECT_THAT(percents, ElementsAre(100));
}

TEST_F(UpdateDownloadTest, PackagesThatDoNotMatchAreNeverKept) {
  const std::string body(3000, 'p');
  const std::string digest = launcher::sha256_hex(body);
  struct Case {
    PackageExpectation expect;
    int status;
    std::string error;
  };
  // The body has 3000 bytes. With 5000 expected it is too short, and with 1000 it passes the
  // limit, which gives a message of its own. The size is checked even without a digest, and an
  // HTTP error is reported by its status, not as a wrong digest.
  const std::vector<Case> cases = {
      {{launcher::sha256_hex("other"), std::nullopt}, 200, "kontrolni soucet SHA-256 nesouhlasi"},
      {{digest, 5000}, 200, "balicek ma 3000 bajtu, server ohlasil 5000"},
      {{digest, 1000}, 200, "balicek ma 3000 bajtu, ocekavano nejvyse 1000"},
      {{digest, std::nullopt}, 404, "HTTP 404"},
      {{"", 5000}, 200, "balicek ma 3000 bajtu, server ohlasil 5000"},
      {{"", std::nullopt}, 500, "HTTP 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Registers the same path again, so each round is answered with the status of its own case.
    serve(body, c.status);
    EXPECT_THAT(download(c.expect), HasSubstr(c.error));
    EXPECT_FALSE(fs::exists(dir / "update.zip"));
    // The side file must be gone too, so that nothing of a refused package is left lying about.
    EXPECT_FALSE(fs::exists(dir / "update.zip.part"));
  }
}

TEST_F(UpdateDownloadTest, OnlyHttpsAddresses) {
  serve("x");
  try {
    // The port belongs to the running server, so the refusal is due to the address and not to a
    // connection that failed. The request count below shows that it came before anything was sent.
    launcher::download_update_package("http://127.0.0.1:" + std::to_string(server.port()) + "/pkg/update.zip",
                                      dir / "update.zip", {launcher::sha256_hex("x"), std::nullopt}, {},
                                      [] { return net::make_curl_http_client(); });
    ADD_FAILURE() << "a plain HTTP address was accepted";
  } catch (const runtime::HttpError& error) {
    EXPECT_EQ(error.kind(), runtime::HttpError::Kind::invalid_url);
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

// Servers that lie about the size, drip, never end or stall: each ends the
// download with its own reason, nothing of the package is kept, and the
// bytes taken never pass the cap.
TEST_F(UpdateDownloadTest, HostileServersEndTheDownload) {
  using namespace std::chrono_literals;
  using Piece = FakeResponse::Piece;
  struct Case {
    std::string name;
    std::optional<std::uint64_t> stated_size;
    std::function<Piece(std::uint64_t)> stream;
    launcher::DownloadLimits limits;
    std::string error;
  };
  const std::string block(64 * 1024, 'b');
  launcher::DownloadLimits small_cap;
  small_cap.max_bytes = 4u << 20;
  launcher::DownloadLimits slow_window;
  slow_window.min_rate_bytes = 2000;
  slow_window.min_rate_window = 1s;
  launcher::DownloadLimits short_deadline;
  short_deadline.deadline = 1500ms;
  short_deadline.min_rate_bytes = 0;
  const std::vector<Case> cases = {
      // 8 GiB stated, 16 MiB sent chunked: the cap holds, not the stated size.
      {"stated 8 GiB", 8ull << 30,
       [&](std::uint64_t sent) {
         return Piece{block, 0ms, sent + block.size() >= (16u << 20)};
       },
       small_cap, "balicek je vetsi nez 4194304 bajtu"},
      // Fast for a moment, then a byte every 100 ms.
      {"drip", std::nullopt,
       [&](std::uint64_t sent) {
         return sent < 8 * block.size() ? Piece{block, 0ms, false} : Piece{"d", 100ms, sent > (1u << 24)};
       },
       slow_window, "posílá data příliš pomalu (méně než 2000 bajtů za 1 s)"},
      // 40 KiB/s, steadily, for longer than the deadline.
      {"never ends", std::nullopt,
       [&](std::uint64_t sent) {
         return Piece{std::string(4096, 'n'), 100ms, sent > (1u << 24)};
       },
       short_deadline, "neposlal odpověď celou včas (limit 1,5 s na celý požadavek)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", "/pkg/update.zip", [stream = c.stream](const auto&) {
      FakeResponse r = FakeResponse::text(200, "", "application/zip");
      r.stream = stream;
      return r;
    });
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    try {
      launcher::download_update_package(
          server.url("/pkg/update.zip"), dir / "update.zip", {"", c.stated_size}, {},
          [] { return net::make_curl_http_client(); }, c.limits);
    } catch (const std::exception& e) {
      error = e.what();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_THAT(error, HasSubstr(c.error));
    EXPECT_LT(took, 15s) << "it ran on instead of ending";
    EXPECT_FALSE(fs::exists(dir / "update.zip"));
    EXPECT_FALSE(fs::exists(dir / "update.zip.part"));
    std::printf("figure: %s ended after %lld ms: %s\n", c.name.c_str(), static_cast<long long>(took.count()),
                error.c_str());
  }
}

// The window that closes stops a download that is stuck, at once, not after
// the server's silence has run out.
TEST_F(UpdateDownloadTest, ACancelledDownloadEndsWithinAMoment) {
  using namespace std::chrono_literals;
  server.on("GET", "/pkg/update.zip", [](const auto&) {
    FakeResponse r = FakeResponse::text(200, "", "application/zip");
    r.stream = [](std::uint64_t sent) {
      return sent == 0 ? FakeResponse::Piece{"x", 0ms, false} : FakeResponse::Piece{"", 20s, true};
    };
    return r;
  });
  std::atomic<bool> stop{false};
  launcher::DownloadLimits limits;
  limits.cancelled = [&stop] { return stop.load(); };
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(500ms);
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  try {
    launcher::download_update_package(
        server.url("/pkg/update.zip"), dir / "update.zip", {}, {}, [] { return net::make_curl_http_client(); }, limits);
    ADD_FAILURE() << "the download ended without its body";
  } catch (const runtime::HttpError& error) {
    EXPECT_EQ(error.kind(), runtime::HttpError::Kind::cancelled) << error.what();
  }
  const auto took = std::chrono::steady_clock::now() - started;
  stopper.join();
  EXPECT_LT(took, 3s);
  EXPECT_FALSE(fs::exists(dir / "update.zip.part"));
}

// A scanner that opens the fresh package while it is still being written and
// keeps it a moment, or a program that keeps it open: the first is waited
// out; the second fails the download with the system's own cause, and no
// package is taken for downloaded. POSIX renames an open file all the same.
TEST_F(UpdateDownloadTest, APackageHeldOpenByAnotherProgramIsWaitedForOrRefusedWithItsCause) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    int hold_ms;
    bool arrives;
  };
  const std::vector<Case> cases = {
      {"a scan of 300 ms", 300, true},
      {"held for good", 60000, !test_support::on_windows},
  };
  const std::string body(3 * launcher::DOWNLOAD_CHUNK_SIZE, 'h');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "update.zip");
    std::unique_ptr<test_support::LiveChild> holder;
    std::string hold_failure;
    server.on("GET", "/pkg/update.zip", [&](const auto&) {
      FakeResponse r = FakeResponse::text(200, "", "application/zip");
      r.stream = [&](std::uint64_t sent) {
        if (sent == 0) return FakeResponse::Piece{body.substr(0, launcher::DOWNLOAD_CHUNK_SIZE), 0ms, false};
        // The package's side file exists from the first byte on.
        platform::ProcessLaunch launch;
        launch.program = runtime::path_to_utf8(test_support::file_holder());
        launch.args = {runtime::path_to_utf8(dir / "update.zip.part"), std::to_string(c.hold_ms)};
        holder = std::make_unique<test_support::LiveChild>(launch, test_support::ChildOutput::output_and_error);
        if (!holder->read_until("held", 1, 30s)) hold_failure = holder->output();
        return FakeResponse::Piece{body.substr(launcher::DOWNLOAD_CHUNK_SIZE), 0ms, true};
      };
      return r;
    });
    const std::string error = download({launcher::sha256_hex(body), body.size()});
    ASSERT_TRUE(holder);
    EXPECT_EQ(hold_failure, "") << "the holder never opened the package";
    if (c.arrives) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(read_file(dir / "update.zip"), body);
    } else {
      // ERROR_SHARING_VIOLATION, in the system's words.
      EXPECT_THAT(error, HasSubstr("stazeny balicek nelze ulozit jako " + runtime::path_to_utf8(dir / "update.zip") +
                                   ": " + std::error_code(32, std::system_category()).message()));
      EXPECT_FALSE(fs::exists(dir / "update.zip"));
    }
    holder->kill();
    holder->finish(30s);
    fs::remove(dir / "update.zip.part");
  }
}

// A transport that answers without Content-Length, in pieces.
class NoLengthClient : public runtime::HttpClient {
 public:
  // Plays the part of a streaming client: first the head, with a status and no headers, then three
  // pieces of one chunk each. The order matters because the receiver must see the status before
  // any of the body.
  runtime::HttpResponse send(const runtime::HttpRequest& request) override {
    runtime::HttpResponse response;
    response.status = 200;
    request.on_head(response);
    for (int i = 0; i < 3; ++i) request.on_body(std::string(launcher::DOWNLOAD_CHUNK_SIZE, 'n'));
    return response;
  }
};

TEST(UpdateDownload, WithoutContentLengthThereIsNoPercentage) {
  TempDir dir;
  const std::string body(3 * launcher::DOWNLOAD_CHUNK_SIZE, 'n');
  std::vector<int> percents;
  // The address only has to be an https one, as the client passed in answers by itself and opens
  // no connection.
  launcher::download_update_package(
      "https://127.0.0.1:1/p.zip", dir / "update.zip", {launcher::sha256_hex(body), std::nullopt},
      [&](int p) { percents.push_back(p); }, [] { return std::make_unique<NoLengthClient>(); });
  // Without a total there is nothing to take a percentage of, so the callback is not called at
  // all, while the file still arrives whole and its digest is checked.
  EXPECT_TRUE(percents.empty());
  EXPECT_EQ(fs::file_size(dir / "update.zip"), body.size());
}

// --- signature ------------------------------------------------------------------

std::string verify_error(const fs::path& package, const std::string& signature, const fs::path& key) {
  try {
    launcher::verify_package_signature(package, signature, key);
  } catch (const UpdatePackageError& error) {
    return error.what();
  }
  return {};
}

TEST(UpdatePackageSignature, OnlyTheBytesTheKeySignedPass) {
  TempDir dir;
  const update_test::SigningKey key(dir / "key");
  const update_test::SigningKey other(dir / "other");
  write_file(dir / "update.zip", "PK package bytes");
  const std::string good = key.sign(dir / "update.zip");
  EXPECT_EQ(verify_error(dir / "update.zip", good, key.public_pem()), "");
  // A signature copied from a text often brings a blank or a line end along, and these must not
  // make it invalid.
  EXPECT_EQ(verify_error(dir / "update.zip", " " + good + "\n", key.public_pem()), "") << "blanks around it";

  // One letter differs and the length is the same, so nothing but the signature can tell the two
  // packages apart.
  write_file(dir / "tampered.zip", "PK package byteS");
  // A well-formed public key of another kind, used to tell "not an Ed25519 key" from "not a PEM
  // key at all". The short key length only saves time.
  write_file(dir / "rsa.pem",
             update_test::run_openssl({"genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024"}));
  const std::string rsa_public = update_test::run_openssl({"pkey", "-in", (dir / "rsa.pem").string(), "-pubout"});
  write_file(dir / "rsa_public.pem", rsa_public);
  // The PEM frame is right, but what it holds is not a key.
  write_file(dir / "broken.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
  std::string flipped = good;
  // Exchanging one letter for another keeps the text valid base64 of the same length, so the
  // refusal has to come from the signature check itself and not from decoding.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  struct Case {
    fs::path package;
    std::string signature;
    fs::path key;
    std::string error;
  };
  // Each case breaks one thing and leaves the rest valid, so the message names the real cause. The
  // first 44 characters are still whole base64 groups, but decode to 33 bytes instead of the 64 of
  // an Ed25519 signature.
  const std::vector<Case> cases = {
      {dir / "tampered.zip", good, key.public_pem(), "podpis balicku nesouhlasi s klicem teto instalace"},
      {dir / "update.zip", other.sign(dir / "update.zip"), key.public_pem(), "podpis balicku nesouhlasi"},
      {dir / "update.zip", flipped, key.public_pem(), "podpis balicku nesouhlasi"},
      {dir / "update.zip", "", key.public_pem(), "server neposlal podpis balicku (package_signature)"},
      {dir / "update.zip", "not base64!", key.public_pem(), "podpis balicku neni platny base64"},
      {dir / "update.zip", good.substr(0, 44), key.public_pem(), "nema delku podpisu Ed25519"},
      {dir / "update.zip", good, dir / "rsa_public.pem", "neni klic Ed25519"},
      {dir / "update.zip", good, dir / "broken.pem", "neni klic ve formatu PEM"},
      {dir / "update.zip", good, dir / "missing.pem", "nelze precist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_THAT(verify_error(c.package, c.signature, c.key), HasSubstr(c.error));
  }
}

}  // namespace
