// The monthly summary's rules (answers, day folder names, report, count file)
// and its reading of a server month in real temporary folders.

#include "runtime/errors.h"
#include "runtime/json_file.h"
#include "support/temp_dir.h"
#include "tasks/SouhrnMesicu/month_summary.h"
#include "tasks/SouhrnMesicu/server_month.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tasks::SouhrnMesicu;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Takes the date day first, as the folder names are written, and turns it round for CivilDate,
// which starts with the year.
DayCount day(int d, int m, int y, long long clients) {
  return {{y, m, d}, clients};
}

// The expected reports are compared character by character, so this has to match the real
// separator row exactly.
const std::string SEP = "---------------";

}  // namespace

TEST(SouhrnMesicuAnswers, EmptyMeansNowAndEverythingElseMustBeAWholeNumberInRange) {
  // The second argument of read_month_answer, 7, stands for the current month and comes back for
  // blank answers. Zero can mark a refusal because it is no valid month.
  struct Case {
    const char* answer;
    int month;  // 0: refused
  };
  // Surrounding spaces, a plus sign and a leading zero are allowed, but the rest must be digits to
  // the end, so 3.0 and 3 4 are refused. The twenty-digit number does not fit an integer and must
  // still end in a UserError, like any other bad answer.
  for (const Case& c : std::vector<Case>{{"", 7},
                                         {"   ", 7},
                                         {"3", 3},
                                         {" 03 ", 3},
                                         {"+12", 12},
                                         {"1", 1},
                                         {"abc", 0},
                                         {"3.0", 0},
                                         {"3 4", 0},
                                         {"0", 0},
                                         {"13", 0},
                                         {"-3", 0},
                                         {"99999999999999999999", 0}}) {
    SCOPED_TRACE(c.answer);
    if (c.month == 0) {
      EXPECT_THROW(read_month_answer(c.answer, 7), runtime::UserError);
    } else {
      EXPECT_EQ(read_month_answer(c.answer, 7), c.month);
    }
  }
  EXPECT_EQ(read_year_answer("", 2026), 2026);
  EXPECT_EQ(read_year_answer("2025", 2026), 2025);
  EXPECT_THROW(read_year_answer("dvacet", 2026), runtime::UserError);
  // Years 0 and 10000 lie just outside the accepted range, whose upper limit keeps a year to four
  // digits.
  EXPECT_THROW(read_year_answer("0", 2026), runtime::UserError);
  EXPECT_THROW(read_year_answer("10000", 2026), runtime::UserError);
  try {
    read_month_answer("březen", 1);
    FAIL() << "no error";
  } catch (const runtime::UserError& e) {
    // The refused answer is quoted as it was typed, accents included, so that the user can see
    // what was read.
    EXPECT_THAT(e.what(), HasSubstr("'březen'"));
  }
}

TEST(SouhrnMesicuDayFolders, OnlyDatesInTheDayFolderFormCount) {
  struct Case {
    const char* name;
    std::optional<CivilDate> date;
  };
  // Day and month take one or two digits, the year exactly four and no leading zero: 1.3.1000
  // passes, 1.3.0225 does not. The date must also exist, so 29.2 is accepted for 2024 and refused
  // for 2025. Nothing is trimmed; a space or a dot at either end makes it some other folder.
  for (const Case& c : std::vector<Case>{{"1.3.2025", CivilDate{2025, 3, 1}},
                                         {"01.03.2025", CivilDate{2025, 3, 1}},
                                         {"31.12.2025", CivilDate{2025, 12, 31}},
                                         {"29.2.2024", CivilDate{2024, 2, 29}},
                                         {"29.2.2025", std::nullopt},
                                         {"31.4.2025", std::nullopt},
                                         {"1.3.25", std::nullopt},
                                         {"1.3.0225", std::nullopt},
                                         {"1.3.1000", CivilDate{1000, 3, 1}},
                                         {"001.3.2025", std::nullopt},
                                         {"1.3.2025 ", std::nullopt},
                                         {" 1.3.2025", std::nullopt},
                                         {"1.3.2025.", std::nullopt},
                                         {"1-3-2025", std::nullopt},
                                         {"a.3.2025", std::nullopt},
                                         {"Archiv", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_day_folder_name(c.name);
    EXPECT_EQ(parsed.has_value(), c.date.has_value());
    // EXPECT_EQ does not stop the test, so both sides are checked again before they are
    // dereferenced.
    if (parsed && c.date) {
      EXPECT_EQ(*parsed, *c.date);
    }
  }
}

// March 2025: 21 days from Monday to Friday, the worked Saturday makes 22.
TEST(SouhrnMesicuReport, MarchExampleGivesTheCompactReport) {
  // The clients add up to 2 + 5 + 4 + 3 = 14 over four dates, and 14 / 4 gives 3.50.
  const std::vector<DayCount> days = {day(1, 3, 2025, 2), day(3, 3, 2025, 5), day(4, 3, 2025, 4), day(6, 3, 2025, 3)};
  const MonthFooter footer = month_footer(2025, 3, days);
  EXPECT_EQ(footer.total_clients, 14);
  EXPECT_EQ(footer.worked_days, 4);
  EXPECT_EQ(footer.possible_days, 22);
  EXPECT_EQ(format_average(footer.average), "3.50");
  // A separator stands before the first row and wherever the next row is not the following
  // calendar day: Monday 3 and Tuesday 4 stay together, while the 1st and the 6th are set apart.
  // The text ends without a line end.
  EXPECT_EQ(month_report_text(2025, 3, days),
            "-- Březen 2025 --\n"
            "Celkem klientů: 14\n"
            "Počet pracovních dnů: 4/22\n"
            "Průměr klientů na pracovní den: 3.50\n" +
                SEP + "\nSo 1. - 2\n" + SEP + "\nPo 3. - 5\nÚt 4. - 4\n" + SEP + "\nČt 6. - 3");
  EXPECT_EQ(month_report_file_name(2025, 3), "2025-03 Březen.txt");
}

TEST(SouhrnMesicuReport, FooterCountsEmptyDaysOnceAndWeekendsOnlyWhenWorked) {
  // February 2024 (leap year) has 21 weekdays; Sunday 4th worked twice (two
  // folders of one date), Saturday 10th not worked.
  const std::vector<DayCount> days = {day(4, 2, 2024, 1), day(4, 2, 2024, 2), day(5, 2, 2024, 0), day(29, 2, 2024, 4)};
  // Three dates count as worked: the 4th once despite its two folders, the 5th even with 0
  // clients, and the 29th. The Sunday raises the 21 weekdays to 22, and 7 / 3 is shown as 2.33.
  const MonthFooter footer = month_footer(2024, 2, days);
  EXPECT_EQ(footer.total_clients, 7);
  EXPECT_EQ(footer.worked_days, 3);
  EXPECT_EQ(footer.possible_days, 22);
  EXPECT_EQ(format_average(footer.average), "2.33");
  // The two folders of the 4th keep separate rows, with a separator between them because the
  // second is not the day after the first. The rows alone have no leading separator; the report
  // adds it.
  EXPECT_THAT(compact_day_rows(days), ElementsAre("Ne 4. - 1", SEP, "Ne 4. - 2", "Po 5. - 0", SEP, "Čt 29. - 4"));

  // A month without day folders must not divide by zero: the average is 0 and the report ends
  // right after its first separator. November 2025 has 30 days, 10 of them at weekends, which
  // leaves 20.
  const MonthFooter none = month_footer(2025, 11, {});
  EXPECT_EQ(none.worked_days, 0);
  EXPECT_EQ(none.possible_days, 20);
  EXPECT_EQ(format_average(none.average), "0.00");
  EXPECT_EQ(month_report_text(2025, 11, {}),
            "-- Listopad 2025 --\nCelkem klientů: 0\nPočet pracovních dnů: 0/20\n"
            "Průměr klientů na pracovní den: 0.00\n" +
                SEP);
}

TEST(SouhrnMesicuCountFile, RecordedMinimumIsTheSmallestParsableMinimumLine) {
  struct Case {
    const char* text;
    std::optional<long long> minimum;
  };
  // The line must begin exactly with Minimum:, so the variants with a leading space or a small
  // letter are passed over and 10 remains. Spaces and tabs before the number are optional. A line
  // without a readable number is skipped and does not end the search, and values are compared as
  // numbers, not as text.
  for (const Case& c : std::vector<Case>{
           {"", std::nullopt},
           {"Minimum: 12 souborů\nMinimum: 7 souborů\nMinimum: 9 souborů\n", 7},
           {"Minimum:5\r\nMinimum: 6 souborů\r\n", 5},
           {"Minimum: abc souborů\nMinimum: 8 souborů\n", 8},
           {"Minimum: - souborů\n", std::nullopt},
           {" Minimum: 1 souborů\nminimum: 2\nMaximum: 0 souborů\nMinimum: 10", 10},
           {"Minimum:\nMinimum:   \t4\tsouborů\n", 4},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(recorded_minimum(c.text), c.minimum);
  }
}

TEST(SouhrnMesicuCountFile, BlockOfAMonthWithoutClientsDoesNotLowerTheMinimum) {
  const std::string counted = count_file_block(2025, 3, 4, 17, 14);
  EXPECT_EQ(counted,
            "Počet souborů ve složkách klientů za 03.2025:\nMinimum: 4 souborů\nMaximum: 17 souborů\n"
            "Celkem klientů: 14\n\n");
  // A month without clients has no minimum and prints a dash. The reader skips it; a 0 in its
  // place would become the smallest value of the whole file.
  const std::string empty = count_file_block(2025, 4, std::nullopt, 0, 0);
  EXPECT_EQ(empty,
            "Počet souborů ve složkách klientů za 04.2025:\nMinimum: - souborů\nMaximum: 0 souborů\n"
            "Celkem klientů: 0\n\n");
  // The two blocks are read as one file, so this also shows that the written format and the reader
  // agree.
  EXPECT_EQ(recorded_minimum(counted + empty), 4);
}

TEST(SouhrnMesicuCountFile, UpdateReplacesTheMonthsBlockOrAppendsIt) {
  const std::string march = count_file_block(2025, 3, 4, 17, 14);
  const std::string april = count_file_block(2025, 4, 2, 9, 8);
  const std::string new_march = count_file_block(2025, 3, 5, 20, 15);
  // Same heading as the March block but other numbers: a block is recognised by its heading line
  // and reaches to the first empty line, whatever stands between.
  const std::string old_march_lines =
      "Počet souborů ve složkách klientů za 03.2025:\nMinimum: 1 souborů\nMaximum: 2 souborů\nCelkem klientů: 3\n\n";
  struct Case {
    const char* name;
    std::optional<std::string> existing;
    std::string expected;
  };
  // All line ends are turned into \n first, since the heading and the closing empty line could not
  // be matched otherwise. Each closed block of the month is replaced where it stands, so a month
  // present twice gets the new block twice. If there is none, the block is appended, after a line
  // end has been added to an unfinished last line; without it the heading would be glued to that
  // line and not be found at the next update.
  for (const Case& c : std::vector<Case>{
           {"missing file", std::nullopt, new_march},
           {"empty file", std::string(), new_march},
           {"other month only", april, april + new_march},
           {"same month between others", april + old_march_lines + april, april + new_march + april},
           {"same month at the end", april + march, april + new_march},
           {"Windows line ends", "Poznámka\r\n" + runtime::replace_all(march, "\n", "\r\n"), "Poznámka\n" + new_march},
           {"last line without a line end", "Poznámka", "Poznámka\n" + new_march},
           {"old Mac line ends", "Poznámka\rDalší\r", "Poznámka\nDalší\n" + new_march},
           // Without an empty line after it the stretch does not end: the
           // block goes to the end and the old lines stay as they were.
           {"block never closed", "Počet souborů ve složkách klientů za 03.2025:\nMinimum: 1 souborů\n",
            "Počet souborů ve složkách klientů za 03.2025:\nMinimum: 1 souborů\n" + new_march},
           // The same text inside a longer line is no block of this month.
           {"header inside another line", "Staré: Počet souborů ve složkách klientů za 03.2025:\n\n",
            "Staré: Počet souborů ve složkách klientů za 03.2025:\n\n" + new_march},
           {"the same month twice", march + april + march, new_march + april + new_march},
           // A stretch never runs on into the next month's block.
           {"block never closed before another month",
            "Počet souborů ve složkách klientů za 03.2025:\nMinimum: 1 souborů\n" + april,
            "Počet souborů ve složkách klientů za 03.2025:\nMinimum: 1 souborů\n" + april + new_march},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updated_count_file(c.existing, new_march), c.expected);
  }
}

TEST(SouhrnMesicuNames, FolderNamesCannotSplitLinesOrSpeakTheProtocol) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // Every control character becomes one question mark, including the two-byte U+0085. A protocol
  // marker is disarmed by a space in front, but only at the start of the name, because inside a
  // line it has no effect. An invalid byte becomes the replacement character, so the result is
  // valid UTF-8.
  for (const Case& c : std::vector<Case>{{"15. Nováková Žofie", "15. Nováková Žofie"},
                                         {"a\nb\rc", "a?b?c"},
                                         {"\x1b[41mčervená", "?[41mčervená"},
                                         {"tab\there", "tab?here"},
                                         {"c1\xC2\x85konec", "c1?konec"},
                                         {"@@LOG_CONTEXT@@ cizí", " @@LOG_CONTEXT@@ cizí"},
                                         {"@@PROGRESS@@DONE", " @@PROGRESS@@DONE"},
                                         {"x@@PROGRESS@@", "x@@PROGRESS@@"},
                                         {"bad\xFFname", "bad\xEF\xBF\xBDname"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_name(c.name), c.shown);
  }
}

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary folder. The helpers take paths relative to it.
class ServerMonthTest : public ::testing::Test {
 protected:
  test_support::TempDir tmp{"souhrn"};

  // Creates missing parents too and returns the full path.
  fs::path folder(const std::string& relative) {
    fs::create_directories(tmp / relative);
    return tmp / relative;
  }
  void file(const std::string& relative) { test_support::write_file(tmp / relative, "x"); }
};

}  // namespace

TEST_F(ServerMonthTest, MonthFolderIsTheFirstFolderByNameWithTheYearAndMonth) {
  folder("server/2025-030 jiný");
  // Both names begin with 2025-03, but a space sorts before the digit 0, so this one must win
  // although it was created second.
  folder("server/2025-03 Březen");
  folder("server/2025-04 Duben");
  file("server/2025-02 soubor.txt");
  EXPECT_EQ(find_month_folder(tmp / "server", 2025, 3), tmp / "server/2025-03 Březen");
  EXPECT_EQ(find_month_folder(tmp / "server", 2025, 5), std::nullopt);
  // A file with the prefix is no month folder.
  EXPECT_EQ(find_month_folder(tmp / "server", 2025, 2), std::nullopt);
  file("not-a-folder");
  // A server path that is no folder raises the file system's own error, while a missing month is
  // an empty result. The caller can thus tell an unusable server from a month not yet there.
  EXPECT_THROW(find_month_folder(tmp / "not-a-folder", 2025, 3), fs::filesystem_error);
}

TEST_F(ServerMonthTest, DayFoldersComeInDateOrderAndOthersArePassedOver) {
  for (const char* name : {"10.3.2025", "2.3.2025", "02.03.2025", "1.4.2025", "30.2.2025", "Archiv"}) {
    folder(std::string("month/") + name);
  }
  file("month/11.3.2025");
  // Order follows the date, so 10 comes after 2, and two spellings of one date are both kept,
  // ordered by name.
  const DayFolders days = list_day_folders(tmp / "month", 2025, 3);
  std::vector<std::string> names;
  for (const DayFolder& d : days.days) names.push_back(d.name);
  EXPECT_THAT(names, ElementsAre("02.03.2025", "2.3.2025", "10.3.2025"));
  EXPECT_EQ(days.days.back().date, (CivilDate{2025, 3, 10}));
  // Folders of another month, impossible dates and other names are reported here instead of being
  // dropped silently. The plain file 11.3.2025 appears in neither list, although its name is a
  // valid day.
  EXPECT_THAT(days.passed_over, ElementsAre("1.4.2025", "30.2.2025", "Archiv"));
  file("plain-file");
  EXPECT_THROW(list_day_folders(tmp / "plain-file", 2025, 3), runtime::UserError);
}

TEST_F(ServerMonthTest, ClientsAreSubFoldersWithoutIgnoreWordsWithEveryFileBelowThem) {
  folder("day/15. Bílá/fotky/2025/noc");
  file("day/15. Bílá/smlouva.pdf");
  file("day/15. Bílá/fotky/a.jpg");
  file("day/15. Bílá/fotky/2025/noc/b.jpg");
  folder("day/16. Prázdná");
  folder("day/17. Zrušeno Černá");
  file("day/17. Zrušeno Černá/c.jpg");
  folder("day/18. test");
  file("day/poznámka.txt");
  // A link to a folder is neither walked nor counted; a link to a file counts.
  fs::create_directory_symlink(tmp / "day", tmp / "day/15. Bílá/zpět");
  // The link above points back to the day folder that contains it, so following it would lead
  // round in a circle. This one points to a file and adds one to the count.
  fs::create_symlink(tmp / "day/poznámka.txt", tmp / "day/15. Bílá/odkaz.txt");

  const runtime::Json config = runtime::Json::parse(R"({"ignore_folders_contains": ["zrušeno", "TEST", "", "  "]})");
  const std::vector<std::string> words = ignore_words(config);
  // Words are turned to upper case once, here. Blank ones must go, because an empty text is
  // contained in every name and would exclude all clients.
  EXPECT_THAT(words, ElementsAre("ZRUŠENO", "TEST"));
  const std::vector<ClientFolder> clients = count_clients(tmp / "day", words);
  // ASSERT stops the test at a wrong size, which protects the indexing below.
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].name, "15. Bílá");
  // The four are smlouva.pdf, a.jpg, b.jpg from the deepest folder, and the link odkaz.txt.
  EXPECT_EQ(clients[0].files, 4);
  EXPECT_EQ(clients[1].name, "16. Prázdná");
  // A client folder without files still counts as a client, with 0.
  EXPECT_EQ(clients[1].files, 0);

  // Without words the cancelled and the test folder count too, making four; poznámka.txt is a file
  // and so no client.
  EXPECT_EQ(count_clients(tmp / "day", {}).size(), 4u);
  EXPECT_THROW(count_clients(tmp / "day/poznámka.txt", {}), runtime::UserError);
}

TEST(SouhrnMesicuIgnoreWords, ReadWithoutDefaults) {
  using runtime::Json;
  EXPECT_TRUE(ignore_words(Json::object()).empty());
  EXPECT_TRUE(ignore_words(Json::parse(R"({"ignore_folders_contains": null})")).empty());
  EXPECT_TRUE(ignore_words(Json::parse(R"({"ignore_folders_contains": []})")).empty());
  // A single text is accepted as a list of one word. In a real list, below, a number is taken as
  // its text and a null is dropped.
  EXPECT_THAT(ignore_words(Json::parse(R"({"ignore_folders_contains": "storno"})")), ElementsAre("STORNO"));
  EXPECT_THAT(ignore_words(Json::parse(R"({"ignore_folders_contains": ["nedokončená", 7, null]})")),
              ElementsAre("NEDOKONČENÁ", "7"));
  // Full upper case, as the names are compared.
  EXPECT_EQ(upper_case("straße 9. ďas"), "STRASSE 9. ĎAS");
}
