#pragma once

// A temporary installation and user profile for one test: a runtime root
// (optionally holding the shipped installation files and a hard link of the
// built executable), a home folder, LOCALAPPDATA and SystemDrive of its own.
// The environment variables are set for this process, so children started by
// the test inherit them; the real home folder is never touched.

#include "runtime/runtime_roots.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct InstallationOptions {
  std::string folder_name = "Tarvo Launcher";  // name of the runtime root folder
  std::string executable_name = "tarvo-launcher" TARVO_EXECUTABLE_SUFFIX;
  bool ship_install_tree = true;  // copy the repository's install/ folder
  bool link_executable = false;   // hard-link the built executable beside it
  bool in_process = true;         // make it this process's runtime root
  // The user's runtime root names default_data_root() as the data root, as
  // the setup wizard leaves every installation it set up. Children then find
  // the data root through that pointer, not through the SystemDrive they
  // see: Wine gives every child SystemDrive=C: whatever its parent had.
  bool data_root_saved = false;
};

// An installation without the shipped installation files: tests that write
// the registry and configuration they need themselves.
InstallationOptions bare_installation();
// An installation with the built executable linked in, run as a program of
// its own (not this process's runtime root).
InstallationOptions real_executable_installation();

class TestInstallation {
 public:
  explicit TestInstallation(InstallationOptions options = {});
  ~TestInstallation();
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  const fs::path& root() const { return root_; }
  fs::path executable() const { return root_ / options_.executable_name; }
  const fs::path& home() const { return home_; }
  fs::path local_app_data() const { return home_ / "AppData" / "Local"; }
  fs::path system_drive() const { return temp_.path() / "drive"; }
  fs::path default_data_root() const { return system_drive() / "Tarvo Launcher Data"; }
  fs::path registry_path() const { return root_ / "_ours" / "Config" / "cesty.json"; }
  ScopedEnv& env() { return env_; }

  // Writes a file below the runtime root (relative: UTF-8 text).
  void write(const std::string& relative, const std::string& bytes) const;
  // Hard-links (or copies) a program of the build into the runtime root under
  // the given name, with the runtime library beside it.
  fs::path link_program(const fs::path& program, const std::string& name) const;
  // Puts the fixture program in place of the executable and registers the
  // given fixture task ids in this installation's cesty.json.
  fs::path use_fixture_program(const std::vector<std::string>& task_ids) const;
  // Adds (or replaces) members of the installation's cesty.json.
  void patch_registry(const std::string& json_object_text) const;
  // This process starts again as this installation (in-process only), as a
  // new launcher process would after a restart: what a process chooses once
  // (its log file, the launcher's console and context) is chosen afresh.
  void start_again();

 private:
  InstallationOptions options_;
  TempDir temp_;
  fs::path root_;
  fs::path home_;
  ScopedEnv env_;
  std::unique_ptr<runtime::RuntimeIdentityScope> identity_;
};

// The built executable and its runtime root.
fs::path built_runtime_dir();
fs::path built_executable();
// The running test program.
fs::path current_test_program();
fs::path fixture_program();
// The stand-in for a program the code under test starts: it records its
// arguments in the file named by TARVO_TEST_RECORD (tests/fixtures).
fs::path argument_recorder();
// A program that keeps a file open for a while (tests/fixtures).
fs::path file_holder();
// The stand-in for the system's ping that answers (tests/fixtures).
fs::path ping_stand_in();

}  // namespace test_support
