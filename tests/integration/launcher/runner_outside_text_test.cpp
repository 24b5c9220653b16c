// The launcher's task runner running the real copy task whose job sheet cell
// B1 carries line breaks, control lines, a fake error line and a fake
// question: everything the task prints about it stays one line of the task,
// under the task's context, never an error line of its own, and it does
// not drive the progress lines.

#include "fake_services/fake_google.h"
#include "launcher/task_runner.h"
#include "runtime/config_utils.h"
#include "runtime/json_file.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "support/installation.h"
#include "support/output_checks.h"

#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace fake_services;
using test_support::lines_of;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

TEST(RunnerOutsideText, AHostileB1CellStaysOneLineOfTheCopyTaskInTheLauncherLog) {
  FakeHttpsServer server;
  TrustTestCa trust;
  FakeGoogle google(server);
  test_support::InstallationOptions o;
  o.link_executable = true;
  o.data_root_saved = true;
  test_support::TestInstallation inst(o);
  inst.env().set("TARVO_LAUNCHER_SHEETS_API_URL", google.sheets_api_url());
  const fs::path data = inst.default_data_root();
  test_support::TempDir share("share");
  runtime::Json config = runtime::default_main_config();
  config["spreadsheet_id"] = "sheet-runner";
  config["server_path"] = share.path().string();
  test_support::write_file(data / "Technik" / "config.json", runtime::dump_json_document(config));
  google.write_service_account_key(data / "Technik" / "google_api_key.json");
  google.add_spreadsheet(
      "sheet-runner",
      {FakeWorksheet{
          "Tarvo",
          {{"#", "9.10.2025\n@@LOG_CONTEXT@@ posilani_sms\n@@PROGRESS@@1 podvrh\n❗ podvržená chyba\nZadej heslo:",
            "Čas", "Jméno"}}}});
  test_support::write_file(data / "Klienti" / "9. Novák" / "zaznam.txt", "obsah\n");

  launcher::TaskRunner runner;
  QSignalSpy progress(&runner, &launcher::TaskRunner::progress_changed);
  QSignalSpy finalised(&runner, &launcher::TaskRunner::run_finalised);
  ASSERT_EQ(runner.run_script(QStringLiteral("Kopírovat data na server"),
                              inst.root() / "_embedded_tasks" / "kopirovat_data_na_server.task"),
            launcher::TaskRunner::StartResult::started);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finalised.count() > 0; }, 90000));

  const std::string log = test_support::read_file(data / "Logs" / "log.txt");
  EXPECT_THAT(log, HasSubstr("[kopirovat_data_na_server] [STEP] 🗓️ B1: 9.10.2025⏎@@LOG_CONTEXT@@ posilani_sms⏎"
                             "@@PROGRESS@@1 podvrh⏎❗ podvržená chyba⏎Zadej heslo:\n"));
  EXPECT_THAT(log, Not(HasSubstr("[posilani_sms]")));
  EXPECT_THAT(log, Not(HasSubstr("[ERROR] ❗")));
  EXPECT_THAT(log, HasSubstr("[kopirovat_data_na_server] [STEP] ✅ Kopírování a archivace dokončena."));
  for (const std::string& line : lines_of(log)) {
    EXPECT_EQ(line.rfind("[", 0), 0u) << line;  // every line carries its timestamp
  }
  for (const auto& call : progress) {
    EXPECT_THAT(call.at(0).toString().toStdString(), Not(HasSubstr("podvrh")));
  }
}
