#include "runtime/text.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

TEST(PathFromConfigText, WindowsWritingOnEverySystem) {
  test_support::ScopedEnv env;
  env.set("HOME", "/home/technik");
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  ~\\Desktop\\Fotky ", "/home/technik/Desktop/Fotky"},
      {"~/Klienti", "/home/technik/Klienti"},
      {"~", "/home/technik"},
      {"Data\\2025-10 Říjen\\", "Data/2025-10 Říjen/"},  // relative stays relative, the end stays
      {"/srv/share/a b", "/srv/share/a b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::path_from_config_text(c.text), runtime::fs::path(c.expected)) << c.text;
  }
}
