#include "runtime/text.h"

#include <gtest/gtest.h>

using runtime::one_line;

TEST(OneLine, EveryBreakIsOneMarkAndOtherControlsAreMarkedToo) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text stays", "9. Novák – Žižkov\t2", "9. Novák – Žižkov\t2"},
      {"empty", "", ""},
      {"line feed", "9.10.2025\n@@LOG_CONTEXT@@ posilani_sms", "9.10.2025⏎@@LOG_CONTEXT@@ posilani_sms"},
      {"CR LF is one break", "a\r\nb", "a⏎b"},
      {"lone CR and LF CR", "a\rb\n\rc", "a⏎b⏎⏎c"},
      {"vertical tab and form feed",
       "a\x0b"
       "b\x0c"
       "c",
       "a⏎b⏎c"},
      {"next line U+0085",
       "a\xC2\x85"
       "b",
       "a⏎b"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a⏎b⏎c"},
      {"escape and other C0", "\x1b[2Ka\x01", "\xEF\xBF\xBD[2Ka\xEF\xBF\xBD"},
      {"DEL and C1",
       "a\x7f"
       "b\xC2\x9B"
       "c",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c"},
      {"a break at both ends", "\nx\n", "⏎x⏎"},
      {"a lone lead byte at the end is left to the UTF-8 rules", "x\xC2", "x\xC2"},
      {"other E2 80 characters stay",
       "a\xE2\x80\x93"
       "b",
       "a\xE2\x80\x93"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(one_line(c.text), c.shown) << c.name;
    EXPECT_EQ(one_line(c.text).find('\n'), std::string::npos) << c.name;
  }
}
