// The build puts the installation files into its runtime root. A file the
// technician edited there (an SMS template) must survive the next configure
// and build, while a shipped file nobody edited follows its new version. The
// test builds a small project with the very module the program's build uses.

#include "support/process_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_program;
using test_support::write_file;

namespace {

class ShippedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(tmp_ / "project" / "CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.25)\n"
               "project(shipped NONE)\n"
               "set(TARVO_INSTALL_SOURCE_DIR " +
                   (tmp_ / "install").string() +
                   ")\n"
                   "set(TARVO_RUNTIME_DIR ${CMAKE_BINARY_DIR}/runtime)\n"
                   "include(" +
                   (fs::path(TARVO_SOURCE_DIR) / "cmake" / "TarvoRuntimeTree.cmake").string() + ")\n");
    ship("_ours/Sablony/sms.txt", "Dobrý den, přijedu {datum}.\r\n");
    ship("_ours/Sablony/sms_socket.txt", "Zásuvka {socket}.\r\n");
    ship("_ours/ui_material3/theme.json", "{\"a\": 1}\n");
  }

  void ship(const std::string& rel, const std::string& text) { write_file(tmp_ / "install" / rel, text); }
  // A version shipped after the last build, as a release is: a build alone
  // goes by file times, and a write within the file system's time step of
  // that build's own outputs would look no newer than them.
  void ship_after_the_build(const std::string& rel, const std::string& text) {
    ship(rel, text);
    const fs::path file = tmp_ / "install" / rel;
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
  }
  fs::path installed(const std::string& rel) const { return tmp_ / "build" / "runtime" / rel; }

  // What scripts/run.sh does each time: configure, then build.
  void configure_and_build() {
    test_support::RunOptions options;
    options.timeout = std::chrono::seconds(60);
    const auto configure = run_program(
        "cmake", {"-S", (tmp_ / "project").string(), "-B", (tmp_ / "build").string(), "-G", "Ninja"}, options);
    ASSERT_EQ(configure.exit_code, 0) << configure.out << configure.err;
    const auto build = run_program("cmake", {"--build", (tmp_ / "build").string()}, options);
    ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
  }

  test_support::TempDir tmp_;
};

}  // namespace

TEST_F(ShippedFiles, EditedTemplateSurvivesTheNextConfigureAndBuild) {
  configure_and_build();
  ASSERT_EQ(read_file(installed("_ours/Sablony/sms.txt")), "Dobrý den, přijedu {datum}.\r\n");

  write_file(installed("_ours/Sablony/sms.txt"), "Moje šablona {datum}\r\n");
  configure_and_build();
  EXPECT_EQ(read_file(installed("_ours/Sablony/sms.txt")), "Moje šablona {datum}\r\n");

  // A new shipped version does not replace the edit either; the untouched
  // sibling takes its new version.
  ship("_ours/Sablony/sms.txt", "Nová verze {datum}\r\n");
  ship("_ours/Sablony/sms_socket.txt", "Zásuvka {socket}, nová verze.\r\n");
  configure_and_build();
  EXPECT_EQ(read_file(installed("_ours/Sablony/sms.txt")), "Moje šablona {datum}\r\n");
  EXPECT_EQ(read_file(installed("_ours/Sablony/sms_socket.txt")), "Zásuvka {socket}, nová verze.\r\n");

  // A file that is gone comes back at the next configure.
  fs::remove(installed("_ours/Sablony/sms_socket.txt"));
  configure_and_build();
  EXPECT_EQ(read_file(installed("_ours/Sablony/sms_socket.txt")), "Zásuvka {socket}, nová verze.\r\n");
  EXPECT_FALSE(fs::exists(installed("_ours/Sablony/sms.txt.shipping")));
}

TEST_F(ShippedFiles, ShippedChangeReachesAnUneditedFileOnABuildAlone) {
  configure_and_build();
  ship_after_the_build("_ours/Sablony/sms.txt", "Druhá verze\r\n");
  test_support::RunOptions options;
  options.timeout = std::chrono::seconds(60);
  const auto build = run_program("cmake", {"--build", (tmp_ / "build").string()}, options);
  ASSERT_EQ(build.exit_code, 0) << build.out << build.err;
  EXPECT_EQ(read_file(installed("_ours/Sablony/sms.txt")), "Druhá verze\r\n");
}

TEST_F(ShippedFiles, FilesTheProgramOwnsAreAlwaysTheShippedOnes) {
  configure_and_build();
  write_file(installed("_ours/ui_material3/theme.json"), "{\"changed\": true}\n");
  configure_and_build();
  EXPECT_EQ(read_file(installed("_ours/ui_material3/theme.json")), "{\"a\": 1}\n");
}

TEST_F(ShippedFiles, AnInstalledFileOfUnknownOriginIsKept) {
  // A runtime root from before the record existed: its differing file may
  // be the technician's, so it stays.
  write_file(installed("_ours/Sablony/sms.txt"), "Stará úprava\r\n");
  configure_and_build();
  EXPECT_EQ(read_file(installed("_ours/Sablony/sms.txt")), "Stará úprava\r\n");
  EXPECT_EQ(read_file(installed("_ours/Sablony/sms_socket.txt")), "Zásuvka {socket}.\r\n");
}
