#pragma once

// What the end-to-end tests on the X display share: shell commands for the
// display's tools, the launcher run as a program of its own, and the folder
// their screenshots go to.

#include "support/installation.h"

#include <QProcess>

#include <filesystem>
#include <string>

namespace test_support {

namespace fs = std::filesystem;

// The output of a shell command (xdotool, xdpyinfo, import, readelf) without
// its trailing blanks and line ends; "" when it fails or runs out of time.
std::string shell_output(const std::string& command, int timeout_ms = 20000);

// A file in the given folder, which is made when missing.
fs::path file_in_new_folder(const fs::path& folder, const std::string& name);

#ifdef TARVO_TEST_ARTIFACTS
// Where a test program keeps its screenshots for a person to look at.
inline fs::path artifact(const std::string& name) {
  return file_in_new_folder(TARVO_TEST_ARTIFACTS, name);
}
#endif

// The installation's launcher started on the X display, from the
// installation's home folder; killed when it is still running at the end.
class LauncherProcess {
 public:
  explicit LauncherProcess(const TestInstallation& inst);
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  QProcess& process() { return process_; }

 private:
  QProcess process_;
};

}  // namespace test_support
