#pragma once

// What the end-to-end tests on the X display share: shell commands for the
// display's tools, the launcher run as a program of its own, and the folder
// their screenshots go to.

#include "support/installation.h"

#include <QProcess>

#include <chrono>
#include <filesystem>
#include <string>

namespace test_support {

namespace fs = std::filesystem;

// The output of a shell command (xdotool, xdpyinfo, import, readelf) without
// its trailing blanks and line ends; "" when it fails or runs out of time.
std::string shell_output(const std::string& command, int timeout_ms = 20000);

// The first visible window an xdotool search finds (`criteria` such as
// "--pid 123" or "--name '^Title$'"), or "" when none came within the limit.
// A search that meets another test's window as it is being destroyed ends
// with an X error and no answer, so such an answer is asked again.
std::string wait_for_window(const std::string& criteria, std::chrono::seconds limit = std::chrono::seconds(15));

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
