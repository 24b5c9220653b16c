#include "launcher/task_runner.h"

#include <gtest/gtest.h>

using launcher::LineLevel;

TEST(ChildLineLevels, RulesInOrder) {
  struct Case {
    const char* line;
    bool is_stderr;
    LineLevel expected;
  } cases[] = {
      {"Chyba: 3 errors found", false, LineLevel::error},
      {"Varování: disk skoro plný", false, LineLevel::warning},
      {"> ano", false, LineLevel::input_echo},
      {"✅ na chybovém kanálu", true, LineLevel::error},
      {"Traceback (most recent call last):", false, LineLevel::error},
      {"❗ pozor", false, LineLevel::error},
      {"❌ Nepodařilo se najít ikonu", false, LineLevel::error},
      {"> an error in the echo", false, LineLevel::error},
      {"⚠️ SMS neodeslána", false, LineLevel::warning},
      {"[warn] nízká baterie", false, LineLevel::warning},
      {"✅ Hotovo", false, LineLevel::info},
      {"ℹ️ 3 zakázky", false, LineLevel::info},
      {"obyčejný řádek", false, LineLevel::info},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::classify_child_line(c.line, c.is_stderr), c.expected) << c.line;
  }
}

// Leading and trailing spaces do not hide a closing colon, and capitals do not hide a keyword,
// even one with an accent as in "NAPIŠ". The last three lines are ordinary progress output and
// must not be taken for questions.
TEST(InputPrompts, WhatCountsAsAQuestion) {
  struct Case {
    const char* line;
    bool prompt;
  } cases[] = {
      {"Zadej číslo zákazníka", true}, {"Číslo zakázky:", true}, {"  Číslo zakázky:  ", true},
      {"Pokračovat? (A/N)", true},     {"Continue (y/n)", true}, {"Soubor [default: sms.txt]", true},
      {"❓ Odeslat všem?", true},       {"NAPIŠ ano", true},      {"Stiskni Enter", true},
      {"Vyber technika", true},        {"✅ Hotovo", false},      {"Odesláno 3 SMS.", false},
      {"⏳ 15. Mirdo | 3/10", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher::looks_like_prompt(c.line), c.prompt) << c.line;
  }
}
