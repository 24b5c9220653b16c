// The wizard window's Google actions offscreen against the fake Google on
// 127.0.0.1: importing a provisioning bundle, finishing the authorisation
// through the LauncherRuntime sheet (ready, never ready, ready while the
// wizard waits, cancelled), and a save that takes the runtime over.

#include "fake_services/fake_google.h"
#include "gui/message_box.h"
#include "runtime/http_client.h"
#include "runtime/json_file.h"
#include "runtime/secrets.h"
#include "support/installation.h"
#include "support/json_text.h"
#include "support/linked_services.h"
#include "support/widget_part.h"
#include "ui_material3/apply.h"
#include "ui_material3/log_console.h"
#include "wizard/setup_wizard_window.h"
#include "wizard/wizard_form.h"
#include "wizard/wizard_google_flow.h"
#include "wizard/wizard_save_flow.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace wizard;
using fake_services::FakeGoogle;
using fake_services::FakeHttpsServer;
using fake_services::FakeWorksheet;
using gui::BoxKind;
using gui::BoxRecord;
using gui::MessageBox;
using runtime::path_to_utf8;
using test_support::part;
using test_support::read_file;
using test_support::read_file_when_line_complete;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// GoogleTest looks PrintTo up through the namespace of its argument, so the overload has to live
// where QString does. The Qt macros open that namespace when Qt was built with one and expand to
// nothing otherwise. With it, a failed comparison of label texts prints the quoted string instead
// of a dump of single characters.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The same id goes into the bundle and into each add_spreadsheet call. If the two differed, the
// wizard would ask the fake for a sheet it does not hold. The sheets_url literal in the cancel
// test repeats it by hand.
const char* const SHEET = "sheet-1";

QString qp(const fs::path& path) {
  return QString::fromStdString(path_to_utf8(path));
}

// Builds a two-column worksheet with a header row and one key per row. Only the status and the
// token vary. The URL, the mailbox and the deployment id are filled in regardless, so
// runtime_sheet("ready", "") lacks exactly one value, the token.
FakeWorksheet runtime_sheet(const std::string& status, const std::string& token) {
  return {"LauncherRuntime",
          {{"key", "value"},
           {"status", status},
           {"runtime_web_app_url", "https://script.example/macros/s/T/exec"},
           {"runtime_token", token},
           {"authorized_mailbox_email", "technik@example.cz"},
           {"runtime_deployment_id", "dep-1"}}};
}

class GoogleWindowTest : public ::testing::Test {
 protected:
  TestInstallation inst;
  fs::path data = inst.system_drive() / "Data";
  fake_services::TrustTestCa trust;
  FakeHttpsServer server;
  FakeGoogle google{server};
  fs::path key = inst.home() / "klic.json";
  fs::path opened = inst.home() / "otevreno.txt";

  void SetUp() override {
    inst.env().set(runtime::SHEETS_API_URL_ENV, google.sheets_api_url());
    // The browser is the test build's recorder: the argument count, then
    // each argument in brackets.
    inst.env().set("TARVO_TEST_RECORD", path_to_utf8(opened));
    inst.env().set("TARVO_LAUNCHER_BROWSER", path_to_utf8(test_support::argument_recorder()));
    inst.write("_ours/Config/Technik/config.example.json",
               R"({"technik_jmeno": "Jana", "folders_root_path": ")" +
                   test_support::json_escaped(path_to_utf8(inst.home() / "Prace")) +
                   R"(", "automation": {"send_sms": false}})");
    google.write_service_account_key(key);
    MessageBox::take_records();
    MessageBox::set_on_box(nullptr);
  }
  void TearDown() override {
    MessageBox::set_on_box(nullptr);
    MessageBox::take_records();
  }

  std::unique_ptr<SetupWizardWindow> window() {
    auto w = std::make_unique<SetupWizardWindow>(data, false, nullptr, test_support::linked_network_services());
    w->google().set_runtime_wait({.timeout = 3s, .interval = 50ms, .stop_requested = {}});
    return w;
  }

  fs::path write_bundle(const std::string& prefill_extra = "") {
    const fs::path file = inst.home() / "bundle.json";
    write_file(file, R"({"file_type": "tarvo_launcher_google_bundle", "technician_name": "Velko Mirdo",
      "wizard_prefill": {"spreadsheet_id": ")" +
                         std::string(SHEET) + R"(", "google_setup_mode": "per_technician_runtime")" + prefill_extra +
                         R"(},
      "service_account_key": {"copied_to": ")" +
                         test_support::json_escaped(path_to_utf8(key)) + R"(", "copied_now": true}})");
    return file;
  }

  // Counts only requests with /values/ in their path, so other traffic to the fake server does not
  // disturb comparisons of how often cells were read.
  std::size_t sheet_reads() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.find("/values/") != std::string::npos ? 1 : 0;
    return n;
  }

  // Lines still pending in the console are flushed into the widget first; otherwise the returned
  // text could lack the newest entries.
  static QString log_text(SetupWizardWindow& w) {
    w.form().wizard_log()->flush_pending();
    return w.form().wizard_log()->toPlainText();
  }
};

}  // namespace

TEST_F(GoogleWindowTest, BundleImportFillsTheGoogleFieldsAndTheRecord) {
  auto w = window();
  ASSERT_EQ(w->form().text_field("technik_podpis")->text(), "Jana, Linkora technik");
  ASSERT_TRUE(w->google().import_google_bundle_from(write_bundle()));

  EXPECT_EQ(w->form().text_field("technik_jmeno")->text(), "Velko Mirdo");
  EXPECT_EQ(w->form().text_field("technik_podpis")->text(), "Velko Mirdo, Linkora technik") << "the signature follows";
  EXPECT_EQ(w->form().text_field("spreadsheet_id")->text(), SHEET);
  EXPECT_EQ(w->form().text_field("google_key_source_path")->text(), qp(key));
  EXPECT_EQ(w->form().bundle_path_field()->text(), qp(inst.home() / "bundle.json"));
  EXPECT_TRUE(w->google().context().handshake_required());
  EXPECT_THAT(part<QLabel>(*w, "googleKeyStatus")->text().toStdString(), HasSubstr(FakeGoogle::CLIENT_EMAIL));
  EXPECT_THAT(w->form().google_bundle_status_label()->text().toStdString(), HasSubstr("Stav runtime: neznamy stav"));
  EXPECT_EQ(w->status_bar()->status_label()->text(),
            "Google provisioning bundle nacten, Google pole jsou predvyplnena.");
  EXPECT_THAT(log_text(*w).toStdString(),
              HasSubstr("Predvyplnena Google pole: technik_jmeno, spreadsheet_id, google_key_source_path"));
}

TEST_F(GoogleWindowTest, BundleThroughTheDialogAndABrokenOneLeavesTheFormAlone) {
  auto w = window();
  write_file(inst.home() / "jiny.json", R"({"file_type": "other", "wizard_prefill": {}})");
  // The path must be queued before the click, because the handler asks for the file and finishes
  // the import within click().
  MessageBox::queue_chosen_path(qp(inst.home() / "jiny.json"));
  w->form().action_button("import_bundle")->click();
  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Google provisioning bundle - chyba");
  EXPECT_EQ(boxes[0].text,
            "Nepodarilo se nacist Google provisioning bundle:\nNepodporovany typ Google provisioning souboru: other");
  // The name, the bundle path and the handshake flag keep their values from before the import, so
  // a rejected bundle leaves nothing half applied.
  EXPECT_EQ(w->form().text_field("technik_jmeno")->text(), "Jana");
  EXPECT_EQ(w->form().bundle_path_field()->text(), "");
  EXPECT_FALSE(w->google().context().handshake_required());
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Google provisioning bundle se nepodarilo nacist.");
}

// With no bundle imported there is no handshake to finish. The button then reports success at
// once, without a box and without a single request to the server.
TEST_F(GoogleWindowTest, FinishingWithoutAHandshakeReadsNothing) {
  auto w = window();
  w->form().action_button("finalize_google")->click();
  EXPECT_TRUE(MessageBox::take_records().empty());
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Google runtime pripraven, muzete ulozit config.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GoogleWindowTest, ReadyRuntimeIsTakenAtOnce) {
  // The upper case and the trailing space are deliberate: the status has to be normalised before
  // it is compared, so "READY " counts as ready.
  google.add_spreadsheet(SHEET, {runtime_sheet("READY ", "tok-1")});
  auto w = window();
  w->google().import_google_bundle_from(write_bundle());
  w->form().action_button("finalize_google")->click();

  const auto boxes = MessageBox::take_records();
  // A single box means that the consent question was skipped; a runtime that is already ready goes
  // straight to the success message.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Google runtime pripraven");
  EXPECT_EQ(boxes[0].text.toStdString(),
            "Google autorizace je hotova.\n\nČteme zprávy z technik@example.cz\nWeb App URL: "
            "https://script.example/macros/s/T/exec\n\nTeď můžete config normálně uložit.");
  EXPECT_EQ(w->form().text_field("web_app_url")->text(), "https://script.example/macros/s/T/exec");
  EXPECT_EQ(w->google().context().google_runtime_token, "tok-1");
  EXPECT_EQ(w->google().context().google_runtime_deployment_id, "dep-1");
  EXPECT_THAT(w->form().google_bundle_status_label()->text().toStdString(), HasSubstr("Nacteny LauncherRuntime: "));
  EXPECT_THAT(w->form().google_bundle_status_label()->text().toStdString(), HasSubstr("Stav runtime: pripraveno"));
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Google runtime pripraven, muzete ulozit config.");
  EXPECT_FALSE(fs::exists(opened)) << "no browser for a runtime that is ready";
  // The token reaches the context but must not leak into the log that the technician sees.
  EXPECT_THAT(log_text(*w).toStdString(), Not(HasSubstr("tok-1")));
}

TEST_F(GoogleWindowTest, CancelledConsentEndsWithoutWaiting) {
  google.add_spreadsheet(SHEET, {runtime_sheet("pending_authorization", "")});
  auto w = window();
  w->google().import_google_bundle_from(
      write_bundle(R"(, "sheets_url": "https://docs.google.com/spreadsheets/d/sheet-1/edit")"));
  std::size_t reads_at_question = 0;
  MessageBox::set_on_box([&](const BoxRecord& box) {
    if (box.kind == BoxKind::question) reads_at_question = sheet_reads();
  });
  MessageBox::queue_answer(QMessageBox::Cancel);
  w->form().action_button("finalize_google")->click();

  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "Dokoncit Google autorizaci");
  EXPECT_THAT(boxes[0].text.toStdString(),
              HasSubstr("2. V otevrenem sheetu kliknete na Skripty > Povolit Tarvo Launcher."));
  EXPECT_EQ(boxes[1].title, "Google autorizace");
  EXPECT_EQ(boxes[1].text, "Google autorizace nebyla dokoncena.");
  EXPECT_EQ(sheet_reads(), reads_at_question) << "no read after the answer";
  EXPECT_THAT(log_text(*w).toStdString(),
              HasSubstr("Oteviram Google Sheet pro autorizaci: https://docs.google.com/spreadsheets/d/sheet-1/edit"));
  // The browser starts on its own; its recorder may need a moment.
  EXPECT_EQ(read_file_when_line_complete(opened), "1\n[https://docs.google.com/spreadsheets/d/sheet-1/edit]\n");
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Google autorizace se nepodarila dokoncit.");
}

TEST_F(GoogleWindowTest, RuntimeThatBecomesReadyWhileWaitingEndsTheWait) {
  google.add_spreadsheet(SHEET, {runtime_sheet("pending_authorization", "")});
  auto w = window();
  w->google().set_runtime_wait({.timeout = 20s, .interval = 50ms, .stop_requested = {}});
  w->google().import_google_bundle_from(write_bundle());
  std::thread consent;
  MessageBox::set_on_box([&](const BoxRecord& box) {
    if (box.kind != BoxKind::question) return;
    // The technician authorises in the browser a while after answering.
    consent = std::thread([this] {
      std::this_thread::sleep_for(600ms);
      google.add_spreadsheet(SHEET, {runtime_sheet("ready", "tok-late")});
    });
  });
  // The GUI thread stays free while it waits: a 10 ms timer of its own keeps
  // ticking, and the window takes no input meanwhile.
  int ticks = 0;
  int disabled_ticks = 0;
  QTimer tick;
  bool status_line_enabled = true;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    if (!w->form().action_button("finalize_google")->isEnabled()) {
      ++disabled_ticks;
      status_line_enabled = status_line_enabled && w->status_bar()->status_label()->isEnabled();
    }
  });
  tick.start(10);
  const auto start = std::chrono::steady_clock::now();
  w->form().action_button("finalize_google")->click();
  const auto waited = std::chrono::steady_clock::now() - start;
  tick.stop();
  consent.join();
  const auto waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
  EXPECT_GE(ticks, waited_ms / 10 / 2) << "the timer was held up during a wait of " << waited_ms << " ms";
  EXPECT_GE(disabled_ticks, ticks / 2) << "the window took input while it waited";
  EXPECT_TRUE(status_line_enabled) << "the status line that says what it waits for was dimmed";
  EXPECT_TRUE(w->form().action_button("finalize_google")->isEnabled());

  EXPECT_EQ(w->google().context().google_runtime_token, "tok-late");
  EXPECT_GE(waited, 600ms);
  EXPECT_LT(waited, 20s) << "the wait ended with the ready state, not at the deadline";
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Google runtime pripraven, muzete ulozit config.");
}

// How the wizard looks while it waits, in both themes, for a person to see:
// switched off as a whole, its status line saying what it waits for.
TEST_F(GoogleWindowTest, TheWaitingWizardIsShownSwitchedOffInBothThemes) {
  google.add_spreadsheet(SHEET, {runtime_sheet("pending_authorization", "")});
  const fs::path shots = fs::path(TARVO_TEST_TMP_ROOT).parent_path() / "screenshots/wizard";
  fs::create_directories(shots);
  for (const std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    ui_material3::apply_material3(*qApp, theme);
    auto w = window();
    w->google().set_runtime_wait({.timeout = 800ms, .interval = 50ms, .stop_requested = {}});
    w->resize(1100, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->google().import_google_bundle_from(write_bundle());
    MessageBox::queue_answer(QMessageBox::Ok);
    bool shot = false;
    QString status_while_waiting;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (shot || w->form().action_button("finalize_google")->isEnabled()) return;
      shot = w->grab().save(QString::fromStdString((shots / ("waiting-" + theme + ".png")).string()));
      status_while_waiting = w->status_bar()->status_label()->text();
    });
    tick.start(100);
    w->form().action_button("finalize_google")->click();
    tick.stop();
    EXPECT_TRUE(shot);
    EXPECT_EQ(status_while_waiting, "Cekam na potvrzeni Google runtime z LauncherRuntime...");
    EXPECT_TRUE(w->form().action_button("finalize_google")->isEnabled());
    MessageBox::take_records();
  }
}

TEST_F(GoogleWindowTest, NeverReadyFailsWithWhatIsMissing) {
  struct Case {
    std::vector<FakeWorksheet> sheets;
    std::string expected;
  } cases[] = {
      {{runtime_sheet("ready", "")},
       "Google runtime zatim neni pripraveny (stav: pripraveno).\nDetekovany mailbox: technik@example.cz\nChybi: "
       "runtime_token"},
      {{FakeWorksheet{"Tarvo", {}}},
       "Google runtime zatim neni pripraveny (stav: neznamy stav).\nChybi: runtime_web_app_url, runtime_token, "
       "authorized_mailbox_email"},
  };
  for (const auto& c : cases) {
    google.add_spreadsheet(SHEET, c.sheets);
    auto w = window();
    w->google().set_runtime_wait({.timeout = 200ms, .interval = 50ms, .stop_requested = {}});
    w->google().import_google_bundle_from(write_bundle());
    MessageBox::take_records();
    MessageBox::queue_answer(QMessageBox::Ok);
    w->form().action_button("finalize_google")->click();
    const auto boxes = MessageBox::take_records();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].title, "Google autorizace");
    EXPECT_EQ(boxes[1].text.toStdString(), c.expected);
  }
}

TEST_F(GoogleWindowTest, SaveWithTheHandshakeTakesTheRuntimeIntoTheConfiguration) {
  google.add_spreadsheet(SHEET, {runtime_sheet("ready", "tok-save")});
  auto w = window();
  w->google().import_google_bundle_from(write_bundle());
  // The field is still empty when save starts, so the address found in the saved file can only
  // have come from the runtime sheet.
  ASSERT_EQ(w->form().text_field("web_app_url")->text(), "") << "not required with the handshake";
  // The finalise button is not pressed in this test: save runs the handshake itself, which is why
  // the runtime box comes before the final setup box.
  ASSERT_TRUE(w->save(false));

  const Json saved = runtime::read_json_file(data / "Technik" / "config.json");
  EXPECT_EQ(saved["web_app_url"], "https://script.example/macros/s/T/exec");
  EXPECT_EQ(saved["google_setup_mode"], "per_technician_runtime");
  EXPECT_EQ(saved["google_authorized_mailbox_email"], "technik@example.cz");
  // The two token checks belong together: config_secret gets the token back from the
  // configuration, while the raw file must not contain it as plain text.
  EXPECT_EQ(runtime::config_secret(saved, "google_runtime_token"), "tok-save");
  EXPECT_THAT(read_file(data / "Technik" / "config.json"), Not(HasSubstr("tok-save")));
  EXPECT_EQ(read_file(data / "Technik" / "google_api_key.json"), read_file(key));
  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "Google runtime pripraven");
  EXPECT_EQ(boxes[1].title, "Setup hotov");
  EXPECT_THAT(boxes[1].text.toStdString(), HasSubstr("Čteme zprávy z technik@example.cz\n\n"));
  EXPECT_THAT(log_text(*w).toStdString(), HasSubstr("Google mailbox pro cteni mailu: technik@example.cz"));
}

TEST_F(GoogleWindowTest, SaveStopsWhileTheRuntimeIsNotReady) {
  google.add_spreadsheet(SHEET, {runtime_sheet("pending_authorization", "")});
  auto w = window();
  w->google().set_runtime_wait({.timeout = 100ms, .interval = 50ms, .stop_requested = {}});
  w->google().import_google_bundle_from(write_bundle());
  MessageBox::take_records();
  MessageBox::queue_answer(QMessageBox::Ok);
  EXPECT_FALSE(w->save(false));
  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].title, "Google runtime neni pripraven");
  EXPECT_THAT(boxes[1].text.toStdString(), HasSubstr("(stav: ceka na autorizaci)"));
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Google runtime neni pripraven.");
  EXPECT_FALSE(fs::exists(data / "Technik" / "config.json"));
}
