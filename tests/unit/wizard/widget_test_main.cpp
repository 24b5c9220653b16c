// Wizard widget tests run offscreen with a QApplication; every box and file
// dialog is answered by the scripted mode, so no test can wait on a modal
// dialog.

#include "gui/message_box.h"
#include "platform/platform.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  platform::set_env("QT_QPA_PLATFORM", "offscreen");
  const std::filesystem::path runtime_dir = std::filesystem::path(TARVO_TEST_TMP_ROOT) / "xdg-runtime-wizard";
  std::filesystem::create_directories(runtime_dir);
  std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
  platform::set_env("XDG_RUNTIME_DIR", runtime_dir.string());
  QApplication app(argc, argv);
  gui::MessageBox::set_scripted(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
