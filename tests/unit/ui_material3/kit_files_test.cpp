#include "ui_material3/kit_files.h"
#include "ui_material3/kit_resources.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

using namespace ui_material3;
namespace fs = std::filesystem;

namespace {

const fs::path kSourceKit = fs::path(TARVO_SOURCE_DIR) / "install" / "_ours" / "ui_material3";
const fs::path kRuntimeKit = fs::path(TARVO_BUILD_RUNTIME_DIR) / "_ours" / "ui_material3";

std::string module_file(std::string_view module) {
  return std::string(module) + std::string(KIT_FILE_EXTENSION);
}

}  // namespace

// The start-up check looks for these files in the installation; the kit runs
// on the copies the build embedded. Both must be the same bytes.
TEST(KitFiles, InstalledFilesAreTheEmbeddedOnes) {
  std::vector<std::string> files = {std::string(KIT_PACKAGE_ENTRY_FILE)};
  for (std::string_view module : KIT_REQUIRED_MODULES) files.push_back(module_file(module));
  for (const std::string& file : files) {
    for (const fs::path& folder : {kSourceKit, kRuntimeKit}) {
      ASSERT_TRUE(fs::is_regular_file(folder / file)) << folder / file;
      EXPECT_EQ(test_support::read_file(folder / file), std::string(kit_file_text(file))) << folder / file;
    }
  }
  EXPECT_THROW(kit_file_text("missing.json"), std::logic_error);
}

TEST(KitFiles, EntryListsEveryRequiredModule) {
  const auto entry = nlohmann::json::parse(kit_file_text(KIT_PACKAGE_ENTRY_FILE));
  const auto modules = entry.at("modules").get<std::vector<std::string>>();
  // The check goes one way: a required module missing from the entry fails, an extra one listed
  // there does not.
  for (std::string_view module : KIT_REQUIRED_MODULES) {
    EXPECT_NE(std::find(modules.begin(), modules.end(), module), modules.end()) << module;
  }
}

TEST(KitFiles, ResourcesParse) {
  EXPECT_EQ(theme_resources().stylesheet.size(), 67u);
  EXPECT_EQ(token_resources().fixed_roles.size(), 2u);
  EXPECT_EQ(widget_resources().log_min_lines, 100);
  EXPECT_EQ(apply_resources().style, "Fusion");
  EXPECT_EQ(base_window_resources().log_toggle, "Log");
}
