#include "runtime/text.h"
#include "support/on_each_system.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

TEST(PathFromConfigText, WindowsWritingOnEverySystem) {
  test_support::ScopedEnv env;
  const std::string home = test_support::technik_home_generic();
  env.set("HOME", test_support::technik_home_text()).set("USERPROFILE", test_support::technik_home_text());
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"  ~\\Desktop\\Fotky ", home + "/Desktop/Fotky"},
      {"~/Klienti", home + "/Klienti"},
      {"~", home},
      {"Data\\2025-10 Říjen\\", "Data/2025-10 Říjen/"},  // relative stays relative, the end stays
      {"/srv/share/a b", "/srv/share/a b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::path_from_config_text(c.text), runtime::path_from_utf8(c.expected)) << c.text;
  }
}
