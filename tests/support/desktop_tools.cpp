/*
 * Runs outside programs for tests: shell commands whose output is trimmed, and a launcher process
 * tied to an object's lifetime.
 */
#include "support/desktop_tools.h"

#include "support/process_runner.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>

namespace test_support {

std::string shell_output(const std::string& command, int timeout_ms) {
  RunOptions options;
  options.timeout = std::chrono::milliseconds(timeout_ms);
  options.working_directory = fs::temp_directory_path();
  // The shell parses the command, so pipes and quotes work in it.
  std::string out = run_program("/bin/sh", {"-c", command}, options).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

fs::path file_in_new_folder(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  return folder / name;
}

LauncherProcess::LauncherProcess(const TestInstallation& inst) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Overrides an inherited value, so the launcher opens on the X display.
  env.insert("QT_QPA_PLATFORM", "xcb");
  process_.setProcessEnvironment(env);
  process_.setWorkingDirectory(QString::fromStdString(inst.home().string()));
  process_.start(QString::fromStdString(inst.executable().string()), {});
  // EXPECT records the failure and goes on, so the object exists even when the start failed.
  EXPECT_TRUE(process_.waitForStarted(5000)) << process_.errorString().toStdString();
}

LauncherProcess::~LauncherProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    // Waits for the killed process to end before process_ is destroyed.
    process_.waitForFinished(5000);
  }
}

}  // namespace test_support
