// The copy task's rules that need no disk: days from B1, folder names,
// which client folders belong to a day, the copy order, numbered names and
// the progress texts.

#include "runtime/errors.h"
#include "tasks/kopirovat_data_na_server/copy_rules.h"
#include "tasks/kopirovat_data_na_server/progress_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tasks::kopirovat_data_na_server;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The result is the wanted day followed by the day before it, as bare day numbers. Month and year
// always come from B1, even when the earlier day falls in the previous month: 1.10.2025 gives days
// 1 and 30 with month 10.
TEST(CopyRules, DaysFromB1) {
  struct Case {
    const char* b1;
    CivilDate today;
    std::vector<int> days;
    int month;
    int year;
  };
  // Far from the valid dates below, so a result that wrongly used today would show up as 15 and
  // 14.
  const CivilDate any_day{2026, 3, 15};
  // The date may stand inside other text and use slashes. When today replaces an impossible day,
  // the day before follows today's calendar: 1 March 2026 gives 1 and 28, while the month stays
  // B1's February.
  const std::vector<Case> cases = {
      {"9.10.2025", any_day, {9, 8}, 10, 2025},
      {"1.10.2025", any_day, {1, 30}, 10, 2025},
      {"1.3.2024", any_day, {1, 29}, 3, 2024},  // leap year
      {"1.3.2025", any_day, {1, 28}, 3, 2025},
      {"1.1.2025", any_day, {1, 31}, 1, 2025},
      {"Datum: 09/10/2025 (čtvrtek)", any_day, {9, 8}, 10, 2025},
      {"09.10.2025 8:00", any_day, {9, 8}, 10, 2025},
      // No valid date: today's day numbers, still filed under B1's month.
      {"31.2.2025", CivilDate{2026, 3, 15}, {15, 14}, 2, 2025},
      {"31.2.2025", CivilDate{2026, 3, 1}, {1, 28}, 2, 2025},
      {"29.2.2025", CivilDate{2026, 1, 1}, {1, 31}, 2, 2025},
      {"0.10.2025", CivilDate{2026, 7, 20}, {20, 19}, 10, 2025},
  };
  for (const auto& c : cases) {
    const DaySelection s = select_days(c.b1, c.today);
    EXPECT_EQ(s.days, c.days) << c.b1;
    EXPECT_EQ(s.month, c.month) << c.b1;
    EXPECT_EQ(s.year, c.year) << c.b1;
  }
}

// An impossible day such as 31.2. falls back to today, but a bad month or year has no fallback,
// because the target folder is named after them.
TEST(CopyRules, UnreadableB1AndImpossibleMonthsFail) {
  struct Case {
    const char* b1;
    const char* message;
  };
  // The text is quoted in single quotes, or in double quotes when it contains an apostrophe. The
  // year is judged by its value, not its digits: 0025 is reported as 25, and 20250 is rejected
  // whole, not cut to 2025.
  const std::vector<Case> cases = {
      {"9.10", "Nejde přečíst datum z B1: '9.10'"},
      {"", "Nejde přečíst datum z B1: ''"},
      {"zítra", "Nejde přečíst datum z B1: 'zítra'"},
      {"it's 9/10", "Nejde přečíst datum z B1: \"it's 9/10\""},
      {"9.13.2025", "Neplatný měsíc v B1: '9.13.2025' (měsíc 13 není 1 až 12)"},
      {"9.0.2025", "Neplatný měsíc v B1: '9.0.2025' (měsíc 0 není 1 až 12)"},
      {"9.10.25", "Neplatný rok v B1: '9.10.25' (rok 25 není čtyřmístný)"},
      {"9.10.0025", "Neplatný rok v B1: '9.10.0025' (rok 25 není čtyřmístný)"},
      {"9.10.20250", "Neplatný rok v B1: '9.10.20250' (rok 20250 není čtyřmístný)"},
  };
  for (const auto& c : cases) {
    try {
      select_days(c.b1, {2026, 3, 15});
      // Reached only when select_days returns normally. An exception of another type is not caught
      // here and fails the test by itself.
      ADD_FAILURE() << c.b1 << " was accepted";
    } catch (const runtime::UserError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(CopyRules, MonthAndDayFolderNames) {
  const std::vector<std::string> months = {"Leden",    "Únor",  "Březen", "Duben", "Květen",   "Červen",
                                           "Červenec", "Srpen", "Září",   "Říjen", "Listopad", "Prosinec"};
  // The month number is padded to two digits, which makes folders sort in calendar order: "2025-01
  // Leden" comes before "2025-10 Říjen".
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(month_folder_name(2025, m), "2025-" + std::string(m < 10 ? "0" : "") + std::to_string(m) + " " +
                                              months[static_cast<std::size_t>(m - 1)]);
  }
  // Unlike month folders and the label below, day folders carry no leading zeros.
  EXPECT_EQ(day_folder_name(9, 10, 2025), "9.10.2025");
  EXPECT_EQ(day_folder_name(30, 1, 2025), "30.1.2025");
  // The label keeps the order of the given days and does not sort them, so the wanted day stays
  // first.
  EXPECT_EQ(day_prefixes_label({9, 8}), "09., 08.");
  EXPECT_EQ(day_prefixes_label({1, 30}), "01., 30.");
}

TEST(CopyRules, FoldersOfADay) {
  struct Case {
    const char* name;
    int day;
    bool belongs;
  };
  // The name must begin with the whole day number, optionally with one leading zero, and a dot
  // directly after it. That keeps "19." from matching 9 and "10." from matching 1, and rules out
  // "001.". No space is needed after the dot, so "30.10.2025 x" belongs to day 30.
  const std::vector<Case> cases = {
      {"9. Mirdo", 9, true},   {"09.Mirdo", 9, true},        {"9.Mirdo", 9, true},       {"19. Mirdo", 9, false},
      {"9 . Mirdo", 9, false}, {"9, Mirdo", 9, false},       {"Mirdo 9.", 9, false},     {"1. Hrun", 1, true},
      {"10. Hrun", 1, false},  {"01.Hrun", 1, true},         {"001. Hrun", 1, false},    {"010. Hrun", 10, true},
      {"10. Hrun", 10, true},  {"2025-10 Říjen", 20, false}, {"30.10.2025 x", 30, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_belongs_to_day(c.name, c.day), c.belongs) << c.name << " / " << c.day;
  }
}

TEST(CopyRules, ExtensionsAndCategories) {
  struct Case {
    const char* name;
    const char* extension;
    int category;
  };
  // PDF wins over everything, so "p@w screenshot.pdf" is 0. Category 1 needs "p@w" together with
  // an image extension or the word screenshot; "p@w poznamky.txt" has neither and lands in 3. The
  // extension starts at the last dot and keeps its letter case; a dot at the very start or end of
  // the name gives none.
  const std::vector<Case> cases = {
      {"protokol.PDF", ".PDF", 0},
      {"p@w screenshot.pdf", ".pdf", 0},
      {"P@W_foto.JPG", ".JPG", 1},
      {"Screenshot p@w.txt", ".txt", 1},  // a screenshot by name, whatever its extension
      {"p@w poznamky.txt", ".txt", 3},
      {"IMG_1.jpeg", ".jpeg", 2},
      {"scan.tiff", ".tiff", 2},
      {"mapa.webp", ".webp", 2},
      {"Screenshot_2025.heic", ".heic", 2},
      {"video.mp4", ".mp4", 3},
      {"archiv.tar.gz", ".gz", 3},
      {".jpg", "", 3},
      {"bez_pripony", "", 3},
      {"konec.", "", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_extension(c.name), c.extension) << c.name;
    EXPECT_EQ(file_category(c.name), c.category) << c.name;
  }
}

TEST(CopyRules, TimeInTheName) {
  struct Case {
    const char* name;
    // The digits of year, month, day, hour, minute and second read as one number, so comparing
    // numbers compares times. Fourteen digits do not fit into 32 bits.
    std::optional<std::int64_t> time;
  };
  // Two forms are recognised: eight digits and six digits with an optional separator, or a date
  // with separators followed by hour and minute. In the second form missing seconds count as 00,
  // so 14-30 ends in 143000. Impossible values such as hour 25 or 30 February give no time.
  const std::vector<Case> cases = {
      {"IMG_20251009_143012_HDR.jpg", 20251009143012},
      {"Screenshot_20251009-143012_Chrome.jpg", 20251009143012},
      {"2025-10-09 14.30.12.jpg", 20251009143012},
      {"IMG_20251009_143012.jpg", std::nullopt},  // the extension's dot follows the six digits
      {"20251009_143012.jpg", std::nullopt},
      {"20251009143012", 20251009143012},
      {"VID 20251009 143012 x.mp4", 20251009143012},
      {"xIMG20251009_143012_a.jpg", std::nullopt},  // the eight digits follow a letter
      {"2025-10-09T14-30.jpg", 20251009143000},
      {"2025_10_09t14_30_05.png", 20251009143005},  // any letter case
      {"foto 2025.10.09_08.05.jpg", 20251009080500},
      {"2025-10-09 25.30.jpg", std::nullopt},
      {"2025-02-30 10.00.jpg", std::nullopt},
      // The first form is found but is no date: the second form decides.
      {"IMG_20251332_143012_2025-10-09_14-30.jpg", 20251009143000},
      // Only the first place of the first form counts.
      {"A_20251009_143012_20251010_101010_x.jpg", 20251009143012},
      {"bez casu.pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_in_name(c.name), c.time) << c.name;
  }
}

TEST(CopyRules, CopyOrder) {
  std::vector<std::string> names = {
      "zprava.txt",
      "IMG_20251009_150000_x.jpg",
      "protokol.pdf",
      "P@W_2025-10-09 08.00.00.png",
      "foto.jpg",
      "Screenshot_20251009-090000_.png",
      "A.pdf",
      "IMG_20251009_080000_x.jpg",
      "p@w screenshot.txt",
      "P@W bez casu.jpg",
      "Foto.jpg",
      "2025-10-08 23.59.jpg",
  };
  // Sorts in place by category, then by time, with names that have no time after those that do,
  // then by lower-cased name. Among the images, 8 October 23:59 precedes 9 October 08:00, and
  // "foto.jpg" follows all dated ones. The sort has to be stable for the last two photos to keep
  // their listing order.
  sort_job_files(names);
  EXPECT_THAT(names, ElementsAre("A.pdf", "protokol.pdf",                                                  //
                                 "P@W_2025-10-09 08.00.00.png", "P@W bez casu.jpg", "p@w screenshot.txt",  //
                                 "2025-10-08 23.59.jpg", "IMG_20251009_080000_x.jpg", "Screenshot_20251009-090000_.png",
                                 "IMG_20251009_150000_x.jpg", "foto.jpg",
                                 "Foto.jpg",  // same lower-cased name: the listing order stays
                                 "zprava.txt"));
}

TEST(CopyRules, NumbersInNames) {
  struct Case {
    const char* name;
    std::optional<long long> n;
  };
  const std::string folder = "9. Mirdo";
  // The folder name must match from the first character and in letter case, followed by a number
  // in brackets and then at most one extension. Leading zeros are ignored, so (0012) is 12. A part
  // file begins with a dot and so never counts as a used number.
  const std::vector<Case> cases = {
      {"9. Mirdo (7).pdf", 7},
      {"9. Mirdo (1).jpg", 1},
      {"9. Mirdo (12)", 12},
      {"9. Mirdo (0012).JPG", 12},
      {"9. Mirdo (3).tar.gz", std::nullopt},
      {"9. Mirdo (3)x.jpg", std::nullopt},
      {"9. mirdo (3).jpg", std::nullopt},
      {"19. Mirdo (3).jpg", std::nullopt},
      {"9. Mirdo (x).jpg", std::nullopt},
      {"9. Mirdo ().jpg", std::nullopt},
      {"9. Mirdo (4", std::nullopt},
      {".9. Mirdo (4).jpg.tarvo-part", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_in_name(c.name, folder), c.n) << c.name;
  }
  // The reverse of number_in_name: "9. Mirdo (8).JPG" reads back as 8. The extension is appended
  // as given, with its dot and letter case, and may be empty.
  EXPECT_EQ(numbered_name(folder, 8, ".JPG"), "9. Mirdo (8).JPG");
  EXPECT_EQ(numbered_name(folder, 1, ""), "9. Mirdo (1)");
}

TEST(ProgressTexts, SizesSpeedsAndShortening) {
  struct Size {
    std::uint64_t bytes;
    const char* text;
  };
  // Units step by 1024; bytes are whole, KB has one decimal, MB and GB two. The unit is chosen
  // before rounding, so 1048575 bytes is 1023.999 KB and prints as "1024.0 KB", not as 1.00 MB.
  for (const auto& c : std::vector<Size>{{0, "0 B"},
                                         {1023, "1023 B"},
                                         {1024, "1.0 KB"},
                                         {1536, "1.5 KB"},
                                         {1048575, "1024.0 KB"},
                                         {1048576, "1.00 MB"},
                                         {2527068, "2.41 MB"},
                                         {1073741824, "1.00 GB"},
                                         {5368709120, "5.00 GB"}}) {
    EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
  }
  EXPECT_EQ(format_speed(0.0), "0 B/s");
  // Below 1 KB/s the fraction is cut off, not rounded, so 512.9 prints as 512.
  EXPECT_EQ(format_speed(512.9), "512 B/s");
  EXPECT_EQ(format_speed(1258291.2), "1.20 MB/s");
  EXPECT_EQ(shorten("  9. Mirdo  ", 60), "9. Mirdo");
  EXPECT_EQ(shorten(std::string(60, 'a'), 60), std::string(60, 'a'));
  // The ellipsis counts towards the limit: 61 letters become 59 plus the mark, exactly 60
  // characters. Surrounding spaces are trimmed as well.
  EXPECT_EQ(shorten(std::string(61, 'a'), 60), std::string(59, 'a') + "…");
  // The limit counts characters, not bytes, so letters of two bytes in UTF-8 are neither counted
  // twice nor cut in half.
  EXPECT_EQ(shorten("Žluťoučký kůň", 5), "Žluť…");
}

TEST(ProgressTexts, BarRoundsHalvesToEven) {
  struct Case {
    std::size_t done, count, full;
  };
  // The bar has 28 cells, so each 1/56 is half a cell: 1/56 gives 0.5 and rounds to 0, 3/56 gives
  // 1.5 and rounds to 2, 5/56 gives 2.5 and also rounds to 2. Other values go to the nearest cell,
  // such as 3/10 with 8.4 to 8.
  for (const auto& c : std::vector<Case>{{0, 10, 0},
                                         {3, 10, 8},
                                         {1, 56, 0},
                                         {3, 56, 2},
                                         {5, 56, 2},
                                         {7, 56, 4},
                                         {1, 2, 14},
                                         {10, 10, 28},
                                         {1, 3, 9}}) {
    const std::string bar = progress_bar(c.done, c.count);
    std::string want;
    for (std::size_t i = 0; i < 28; ++i) want += i < c.full ? "█" : "░";
    EXPECT_EQ(bar, want) << c.done << "/" << c.count;
  }
}

TEST(ProgressTexts, TerminalAndEventLines) {
  // The last field is the elapsed seconds, chosen so that bytes divided by time give 1.20 MB/s.
  // The percentage comes from the file counts: 3 of 10 is 30.00, whereas the byte counts would
  // give 30.01.
  ProgressFigures f{"15. Mirdo", 3, 10, 2527068, 8420065, 2527068 / 1258291.2};
  EXPECT_EQ(event_progress_line("⏳", f), "⏳ 15. Mirdo | 3/10 |  30.00% | 2.41 MB/8.03 MB | 1.20 MB/s");
  EXPECT_EQ(terminal_progress_line("⏳", f),
            "⏳ 15. Mirdo |████████░░░░░░░░░░░░░░░░░░░░|   3/10   30.00% 2.41 MB/8.03 MB 1.20 MB/s");
  // No bytes and no elapsed time must give "0 B/s" without a division by zero. Three-digit counts
  // fill the padding that "  3/10 " leaves, so the columns stay in line.
  const ProgressFigures done{"9. Hrun", 120, 120, 0, 0, 0.0};
  EXPECT_EQ(terminal_progress_line("✅", done),
            "✅ 9. Hrun |████████████████████████████| 120/120 100.00% 0 B/0 B 0 B/s");
  const ProgressFigures long_name{std::string(70, 'x'), 1, 1, 0, 0, 0.0};
  EXPECT_EQ(event_progress_line("⚠️", long_name),
            "⚠️ " + std::string(59, 'x') + "… | 1/1 | 100.00% | 0 B/0 B | 0 B/s");
}

TEST(ProgressTexts, LiveOverwriteClearsEveryWrappedRow) {
  // Even an empty text occupies one row, and a text exactly as wide as the terminal does not start
  // a second one.
  EXPECT_EQ(wrapped_rows("", 120), 1u);
  EXPECT_EQ(wrapped_rows(std::string(120, 'a'), 120), 1u);
  EXPECT_EQ(wrapped_rows(std::string(121, 'a'), 120), 2u);
  EXPECT_EQ(wrapped_rows("█████", 4), 2u);  // characters, not bytes
  EXPECT_EQ(live_overwrite("", "nový", true, 120), "\r\x1b[2K\rnový");
  // 250 characters at width 120 cover three rows. The cursor is on the last, so each row is erased
  // and the cursor moves up one, twice, before the new text is written; otherwise remains of the
  // old text would stay on screen.
  EXPECT_EQ(live_overwrite(std::string(250, 'a'), "nový", true, 120),
            "\r\x1b[2K\x1b[1A\r\x1b[2K\x1b[1A\r\x1b[2K\rnový");
  // With the third argument false no escape sequences are sent, just a carriage return before the
  // new text.
  EXPECT_EQ(live_overwrite(std::string(250, 'a'), "nový", false, 120), "\rnový");
}

TEST(ProgressTexts, ModeChoice) {
  // The live display needs the first two arguments to be true and then wins even if the third is
  // true. Otherwise the third alone decides between events and plain.
  EXPECT_EQ(choose_progress_mode(true, true, true), ProgressMode::live_terminal);
  EXPECT_EQ(choose_progress_mode(true, false, true), ProgressMode::events);
  EXPECT_EQ(choose_progress_mode(false, true, true), ProgressMode::events);
  EXPECT_EQ(choose_progress_mode(false, true, false), ProgressMode::plain);
  EXPECT_EQ(choose_progress_mode(true, false, false), ProgressMode::plain);
}
