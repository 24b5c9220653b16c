// The real executable fed what the outside world can put in its way: a job
// sheet cell and a folder name that carry line breaks and protocol lines, a
// configuration member of the wrong type, and a Google key file cut off
// inside its private key.

#include "integration/tasks/task_setup.h"
#include "support/output_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using test_support::count_of;
using test_support::lines_of;
using namespace task_setup;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {

const std::string kHostileB1 =
    "9.10.2025\n@@LOG_CONTEXT@@ posilani_sms\n@@PROGRESS@@1 podvrh\n❗ podvržená chyba\nZadej heslo:";

// Every line of the output is the task's own: no control line but the ones
// the task sends, no line that a cell or a name made.
void expect_only_own_lines(const std::string& out) {
  for (const std::string& line : lines_of(out)) {
    if (line.rfind("@@LOG_CONTEXT@@", 0) == 0) {
      EXPECT_EQ(line, "@@LOG_CONTEXT@@ kopirovat_data_na_server");
    } else if (line.rfind("@@PROGRESS@@", 0) == 0) {
      const bool own = line == "@@PROGRESS@@DONE" || line.rfind("@@PROGRESS@@2 |", 0) == 0 ||
                       line.rfind("@@PROGRESS@@1 ⏳ 9. Novák", 0) == 0 || line.rfind("@@PROGRESS@@1 ✅ 9. Novák", 0) == 0;
      EXPECT_TRUE(own) << line;
    }
    EXPECT_THAT(line, Not(StartsWith("❗")));
    EXPECT_THAT(line, Not(StartsWith("Zadej heslo")));
  }
}

void expect_every_log_line_stamped(const fs::path& log) {
  const std::string text = test_support::read_file(log);
  ASSERT_FALSE(text.empty());
  for (const std::string& line : lines_of(text)) {
    EXPECT_THAT(line, StartsWith("[")) << line;
  }
}

int contents_count(const Share& s, const std::string& content) {
  const auto on_share = s.contents_on_share();
  const auto found = on_share.find(content);
  return found == on_share.end() ? 0 : found->second;
}

}  // namespace

TEST(OutsideValues, AJobSheetCellAndAFolderNameWithLineBreaksStayOneLineOfTheCopyTask) {
  Share s;
  s.inst->env().set("TARVO_LAUNCHER_LOG_CONTEXT_PROTOCOL", "1");
  s.inst->env().set("PROGRESS_MODE", "ui2");
  s.google.add_spreadsheet(kSpreadsheet, {FakeWorksheet{"Tarvo", {{"#", kHostileB1, "Čas", "Jméno"}}}});
#ifdef _WIN32
  // A Windows name holds no control character: there only the cell brings
  // line breaks, and the folder's protocol-looking words stay on its line.
  const std::string folder = "9. Novák @@PROGRESS@@DONE ✅ Kopírování a archivace dokončena. @@LOG_CONTEXT@@ x";
#else
  const std::string folder = "9. Novák\n@@PROGRESS@@DONE\n✅ Kopírování a archivace dokončena.\r@@LOG_CONTEXT@@ x";
#endif
  test_support::write_file(s.klienti() / path_from_utf8(folder) / "zaznam.txt", "obsah\n");
  auto run = s.start("kopirovat_data_na_server");
  const int code = run->finish(std::chrono::seconds(90));
  const std::string out = test_support::printed_text(run->output());
  EXPECT_EQ(code, 0) << out;
  expect_only_own_lines(out);
  EXPECT_THAT(
      out,
      HasSubstr("🗓️ B1: 9.10.2025⏎@@LOG_CONTEXT@@ posilani_sms⏎@@PROGRESS@@1 podvrh⏎❗ podvržená chyba⏎"
                "Zadej heslo:\n"));
  // The success line once, and only as the task's own summary.
  EXPECT_EQ(count_of(out, "\n✅ Kopírování a archivace dokončena."), 1u) << out;
  EXPECT_EQ(contents_count(s, "obsah\n"), 1);
  expect_every_log_line_stamped(s.inst->default_data_root() / "Logs" / "log.txt");
}

TEST(OutsideValues, AMemberOfTheWrongTypeEndsTheTaskNamingMemberAndType) {
  struct Case {
    const char* task;
    const char* key;
    Json value;
    const char* type;
    const char* not_reached;  // what the task would have done with it
  } cases[] = {
      {"kopirovat_data_na_server", "server_path", 123, "číslo", "Server base složka"},
      {"kopirovat_data_na_server", "spreadsheet_id", Json::array(), "pole", "Připojuji se"},
      {"pripojit_k_vpn", "vpn_ping_ip", Json::array(), "pole", "Hledám obrázek"},
      {"pripojit_k_vpn", "server_path", Json::object(), "objekt", "Hledám obrázek"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.task) + " " + c.key);
    Share s;
    s.config[c.key] = c.value;
    s.write_config();
    auto run = s.start(c.task);
    const int code = run->finish(std::chrono::seconds(60));
    const std::string out = test_support::printed_text(run->output());
    EXPECT_EQ(code, 1) << out;
    EXPECT_THAT(
        out, HasSubstr(std::string("❌ Klíč '") + c.key + "' v config.json musí být text, ale je to " + c.type + "."));
    EXPECT_THAT(out, Not(HasSubstr(c.not_reached)));
  }
}

TEST(OutsideValues, AGoogleKeyFileCutInsideThePrivateKeyIsReportedWithoutQuotingIt) {
  Share s;
  const std::string whole = test_support::read_file(s.technik() / "google_api_key.json");
  const std::size_t key_at = whole.find("-----BEGIN PRIVATE KEY-----");
  ASSERT_NE(key_at, std::string::npos);
  const std::string cut = whole.substr(0, key_at + 400);
  test_support::write_file(s.technik() / "google_api_key.json", cut);
  const std::string body = cut.substr(key_at + 40, 40);  // a piece of the key itself
  auto run = s.start("kopirovat_data_na_server");
  const int code = run->finish(std::chrono::seconds(60));
  const std::string out = test_support::printed_text(run->output());
  EXPECT_EQ(code, 1) << out;
  EXPECT_THAT(out, HasSubstr("nelze přečíst jako JSON"));
  EXPECT_THAT(out, Not(HasSubstr("PRIVATE KEY")));
  EXPECT_THAT(out, Not(HasSubstr(body)));
  const std::string log = test_support::read_file(s.inst->default_data_root() / "Logs" / "log.txt");
  EXPECT_THAT(log, Not(HasSubstr("PRIVATE KEY")));
}
