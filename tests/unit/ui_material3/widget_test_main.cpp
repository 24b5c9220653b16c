// One application object for all widget tests, on the offscreen platform so
// no test needs a display or can wait on a window.

#include "support/temp_dir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  test_support::TempDir runtime_dir("xdg");
  std::filesystem::permissions(runtime_dir.path(), std::filesystem::perms::owner_all);
  qputenv("XDG_RUNTIME_DIR", runtime_dir.path().string().c_str());
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
