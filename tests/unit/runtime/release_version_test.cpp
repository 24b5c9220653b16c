// Release versions: which texts are releases and how two versions order,
// as the launcher and the update server read them.

#include "runtime/release_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The v must be lowercase with a digit right after it, so "v" and "version1" fail while "v0-beta"
// passes. Whitespace around the text does not count.
TEST(ReleaseVersion, WhichTextsAreReleases) {
  EXPECT_TRUE(runtime::is_release_version("v1.2.0"));
  EXPECT_TRUE(runtime::is_release_version("  v0-beta \n"));
  EXPECT_FALSE(runtime::is_release_version("V1.2.0"));
  EXPECT_FALSE(runtime::is_release_version("1.2.0"));
  EXPECT_FALSE(runtime::is_release_version("version1"));
  EXPECT_FALSE(runtime::is_release_version("v"));
  EXPECT_FALSE(runtime::is_release_version(""));
}

TEST(ReleaseVersion, Order) {
  struct Case {
    std::string older;
    std::string newer;
  };
  // Numbers compare by value, so 9 comes before 10, and the twenty digits of the last row, too
  // many for 64 bits, must still rank above 9. A text that is no release ranks below even v0.0.0.
  const std::vector<Case> cases = {
      {"v0.1.0", "v0.2.0"},       {"v0.9.0", "v0.10.0"},     {"v1.2", "v1.2.1"},
      {"v1.9.9", "v2"},           {"v2.0.0-beta", "v2.0.0"}, {"v2.0.0-alpha", "v2.0.0-beta"},
      {"v0.0.0-debug", "v0.1.0"}, {"dev", "v0.0.1"},         {"", "v0.0.0"},
      {"v1.x", "v1.0"},           {"v1.", "v1.0"},           {"v9", "v99999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.older + " < " + c.newer);
    EXPECT_LT(runtime::compare_release_versions(c.older, c.newer), 0);
    EXPECT_GT(runtime::compare_release_versions(c.newer, c.older), 0);
  }
  // A missing part counts as zero.
  EXPECT_EQ(runtime::compare_release_versions("v1.2", "v1.2.0"), 0);
  EXPECT_EQ(runtime::compare_release_versions(" v1.2.0\n", "v1.2.0"), 0);
  EXPECT_EQ(runtime::compare_release_versions("dev", "unknown"), 0);
}

}  // namespace
