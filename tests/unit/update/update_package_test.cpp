// The release package: download through the real HTTPS client with its size
// and digest checks, unpacking with entries that try to leave the folder, the
// search for the new executable, and what the helper is to copy.

#include "launcher/update/update_package.h"
#include "fake_services/fake_https_server.h"
#include "launcher/update/update_check.h"
#include "net/curl_http_client.h"
#include "support/temp_dir.h"
#include "unit/update/zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using fake_services::FakeHttpsServer;
using fake_services::FakeResponse;
using launcher::PackageExpectation;
using launcher::UpdatePackageError;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using update_test::write_zip;
using update_test::ZipEntry;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.push_back(entry.path().lexically_relative(root).generic_string() + (entry.is_directory() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string extract_error(const fs::path& zip, const fs::path& target) {
  try {
    launcher::extract_update_package(zip, target);
  } catch (const UpdatePackageError& error) {
    return error.what();
  }
  return {};
}

TEST(UpdatePackageExtract, RefusesEveryEntryThatWouldLeaveTheFolder) {
  struct Case {
    ZipEntry bad;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"../evil.txt", "x"}, "vede mimo slozku balicku"},
      {{"a/../../evil.txt", "x"}, "vede mimo slozku balicku"},
      {{"a\\..\\..\\evil.txt", "x"}, "vede mimo slozku balicku"},
      {{"..", "x"}, "vede mimo slozku balicku"},
      {{"/tmp/evil.txt", "x"}, "ma absolutni cestu"},
      {{"\\evil.txt", "x"}, "ma absolutni cestu"},
      {{"C:/Windows/evil.txt", "x"}, "obsahuje dvojtecku nebo pismeno disku"},
      {{"C:evil.txt", "x"}, "obsahuje dvojtecku nebo pismeno disku"},
      {{"ok.txt:stream", "x"}, "obsahuje dvojtecku nebo pismeno disku"},
      {{"line\nbreak.txt", "x"}, "obsahuje ridici znak"},
      {{"link", "/etc/passwd", 0120777}, "neni obycejny soubor ani slozka"},
      {{"fifo", "", 0010644}, "neni obycejny soubor ani slozka"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad.name);
    TempDir dir;
    const fs::path zip = dir / "update.zip";
    // The good entry comes first: nothing at all may be written.
    write_zip(zip, {{"Tarvo Launcher/tarvo-launcher", "#!/bin/sh\n"}, c.bad});
    const std::string error = extract_error(zip, dir / "work" / "extracted");
    EXPECT_THAT(error, HasSubstr(c.reason));
    EXPECT_TRUE(files_below(dir / "work").empty()) << "the package is refused before anything is written";
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "work" / "evil.txt"));
  }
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
  const fs::perms exe = fs::status(dir / "extracted/Tarvo Launcher/tarvo-launcher").permissions();
  EXPECT_EQ(exe & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(exe & fs::perms::set_uid, fs::perms::none) << "set-id bits never come from a package";
  EXPECT_EQ(fs::status(dir / "extracted/Tarvo Launcher/_ours/Config/cesty.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(UpdatePackageExtract, EntriesThatClashAreAPackageError) {
  TempDir dir;
  write_zip(dir / "update.zip", {{"a", "file"}, {"a/b", "needs a folder"}});
  EXPECT_THAT(extract_error(dir / "update.zip", dir / "extracted"), HasSubstr("balicek nelze rozbalit"));
}

TEST(UpdatePackageExtract, SomethingThatIsNoZip) {
  TempDir dir;
  write_file(dir / "update.zip", "<html>Not found</html>");
  EXPECT_THAT(extract_error(dir / "update.zip", dir / "extracted"), HasSubstr("zip nelze otevrit"));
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
  EXPECT_EQ(launcher::find_update_source(root, "TARVO-LAUNCHER"), std::nullopt) << "exactly the name";
}

TEST(UpdatePackageSkip, NamesAndFoldersWithoutRegardToCase) {
  const auto names = launcher::update_skip_names(false);
  EXPECT_THAT(names, ElementsAre("Počet_Souborů_Ve_Složkách.txt", "config.json", "diff_log.txt", "log.txt", "sms.txt",
                                 "sms_socket.txt"));
  EXPECT_THAT(launcher::update_skip_names(true),
              ElementsAre("Počet_Souborů_Ve_Složkách.txt", "config.json", "diff_log.txt", "log.txt"));
  const auto dirs = launcher::update_skip_dirs();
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
  EXPECT_FALSE(launcher::is_update_skipped("_ours/Sablony/sms.txt", launcher::update_skip_names(true), dirs));
}

TEST(UpdatePackageSkip, PlanListsWhatIsCopiedInOrder) {
  TempDir dir;
  const fs::path source = dir / "src";
  for (const char* file : {"tarvo-launcher", "version.txt", ".hidden/x", "_ours/Config/launcher_config.json",
                           "_ours/Sablony/sms.txt", "Technik/config.json", "Fotky/a.jpg", "log.txt", "b/config.json"}) {
    write_file(source / file, "x");
  }
  fs::create_directories(source / "empty");
  const launcher::UpdateCopyPlan plan =
      launcher::plan_update_copy(source, launcher::update_skip_names(false), launcher::update_skip_dirs());
  EXPECT_THAT(plan.folders, ElementsAre(".hidden", "_ours", "_ours/Config", "_ours/Sablony", "b", "empty"));
  EXPECT_THAT(plan.files,
              ElementsAre(".hidden/x", "_ours/Config/launcher_config.json", "tarvo-launcher", "version.txt"));
}

TEST(UpdatePackageFolder, AFreshPrivateFolderEveryTime) {
  TempDir dir;
  const fs::path first = launcher::create_update_folder(dir.path(), 1700000000);
  EXPECT_EQ(first, dir / "tarvo_launcher_update_1700000000");
  EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_all);
  // A name someone else took, even as a link to their folder, is passed by.
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "tarvo_launcher_update_1700000001");
  EXPECT_EQ(launcher::create_update_folder(dir.path(), 1700000000), dir / "tarvo_launcher_update_1700000000_2");
  EXPECT_EQ(launcher::create_update_folder(dir.path(), 1700000001), dir / "tarvo_launcher_update_1700000001_2");
}

// --- download -------------------------------------------------------------------

class UpdateDownloadTest : public ::testing::Test {
 protected:
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  TempDir dir;
  std::vector<int> percents;

  void serve(const std::string& body, int status = 200, int chunks = 1) {
    server.on("GET", "/pkg/update.zip", [=](const auto&) {
      FakeResponse r = FakeResponse::text(status, body, "application/zip");
      r.chunks = chunks;
      return r;
    });
  }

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
  serve(body, 200, 7);
  EXPECT_EQ(download({launcher::sha256_hex(body), body.size()}), "");
  EXPECT_EQ(read_file(dir / "update.zip"), body);
  EXPECT_THAT(percents, ElementsAre(25, 50, 75, 100));
  EXPECT_FALSE(fs::exists(dir / "update.zip.part"));
}

TEST_F(UpdateDownloadTest, ARedirectToAnotherHttpsAddressIsFollowed) {
  const std::string body = "PK-small";
  serve(body);
  server.on("GET", "/latest.zip", [&](const auto&) { return FakeResponse::redirect(server.url("/pkg/update.zip")); });
  EXPECT_EQ(download({launcher::sha256_hex(body), std::nullopt}, "/latest.zip"), "");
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
  const std::vector<Case> cases = {
      {{launcher::sha256_hex("other"), std::nullopt}, 200, "kontrolni soucet SHA-256 nesouhlasi"},
      {{digest, 5000}, 200, "balicek ma 3000 bajtu, server ohlasil 5000"},
      {{digest, 1000}, 200, "balicek ma 3000 bajtu, ocekavano nejvyse 1000"},
      {{digest, std::nullopt}, 404, "HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    serve(body, c.status);
    EXPECT_THAT(download(c.expect), HasSubstr(c.error));
    EXPECT_FALSE(fs::exists(dir / "update.zip"));
    EXPECT_FALSE(fs::exists(dir / "update.zip.part"));
  }
}

TEST_F(UpdateDownloadTest, OnlyHttpsAddresses) {
  serve("x");
  try {
    launcher::download_update_package("http://127.0.0.1:" + std::to_string(server.port()) + "/pkg/update.zip",
                                      dir / "update.zip", {launcher::sha256_hex("x"), std::nullopt}, {},
                                      [] { return net::make_curl_http_client(); });
    ADD_FAILURE() << "a plain HTTP address was accepted";
  } catch (const runtime::HttpError& error) {
    EXPECT_EQ(error.kind(), runtime::HttpError::Kind::invalid_url);
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

// A transport that answers without Content-Length, in pieces.
class NoLengthClient : public runtime::HttpClient {
 public:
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
  launcher::download_update_package(
      "https://127.0.0.1:1/p.zip", dir / "update.zip", {launcher::sha256_hex(body), std::nullopt},
      [&](int p) { percents.push_back(p); }, [] { return std::make_unique<NoLengthClient>(); });
  EXPECT_TRUE(percents.empty());
  EXPECT_EQ(fs::file_size(dir / "update.zip"), body.size());
}

}  // namespace
