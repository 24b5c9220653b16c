// The wizard window offscreen: defaults from the template, the live fields,
// the services state, dialogs, the log, and saving through the window's own
// buttons with every box answered by the scripted mode.

#include "wizard/setup_wizard_window.h"
#include "gui/message_box.h"
#include "runtime/json_file.h"
#include "runtime/runtime_roots.h"
#include "runtime/secrets.h"
#include "support/installation.h"
#include "support/widget_part.h"
#include "ui_material3/log_console.h"
#include "wizard/wizard_form.h"
#include "wizard/wizard_google_flow.h"
#include "wizard/wizard_save_flow.h"
#include "wizard_test_files.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace wizard;
using gui::BoxKind;
using gui::BoxRecord;
using gui::MessageBox;
using runtime::path_to_utf8;
using test_support::part;
using test_support::read_file;
using test_support::read_file_when_line_complete;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using wizard_test::SERVICE_ACCOUNT_KEY;

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to live in the
// namespace of QString. The two Qt macros open that namespace when Qt was built with one and leave
// the code global otherwise. Without the overload a failed comparison would not print the string
// as readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

QString q(const std::string& text) {
  return QString::fromStdString(text);
}
// The path goes through UTF-8 because QString::fromStdString reads its input as UTF-8; a path in
// another encoding would compare wrongly as soon as it held a name with diacritics.
QString qp(const fs::path& path) {
  return q(path_to_utf8(path));
}

// Every test gets its own installation and a data root path below its system drive, which nothing
// here creates, so a test can tell whether a save made it. The records and queued answers of
// MessageBox are static and outlive a test, which is why they are emptied around each one.
class WindowTest : public ::testing::Test {
 protected:
  TestInstallation inst;
  // Initialised from inst, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  fs::path data = inst.system_drive() / "Data";

  // Drains what an earlier test may have left in the static MessageBox, since the tests count
  // boxes and captions exactly. The empty template is written here so that a window built without
  // use_template shows the built-in defaults.
  void SetUp() override {
    MessageBox::take_records();
    MessageBox::take_dialog_captions();
    MessageBox::set_on_box(nullptr);
    use_template("{}");
  }
  // The hook is dropped first so that no callback holding references into a finished test stays
  // installed.
  void TearDown() override {
    MessageBox::set_on_box(nullptr);
    MessageBox::take_records();
  }

  void use_template(const std::string& text) { inst.write(std::string(CONFIG_TEMPLATE_RELATIVE_PATH), text); }

  // The template is read while the window is built, so use_template has to come before this call.
  // A later template reaches the windows built after it, as the signature test uses with two
  // windows side by side.
  std::unique_ptr<SetupWizardWindow> window(bool migration = false) {
    return std::make_unique<SetupWizardWindow>(data, migration);
  }

  // The console holds new lines back until they are flushed, so reading the text without the flush
  // could miss the newest ones.
  static QString log_text(SetupWizardWindow& w) {
    w.form().wizard_log()->flush_pending();
    return w.form().wizard_log()->toPlainText();
  }

  // Sends key events, so the field emits textEdited as it does for a user, while setText emits
  // textChanged alone. The tests of the hand-made signature need that difference. Keys go in at
  // the cursor, so two calls with "Velko" and " Mirdo" add up to "Velko Mirdo".
  static void type(QLineEdit* field, const QString& text) { QTest::keyClicks(field, text); }
  // The first key replaces the selection and the others follow one by one, so the handlers see
  // every prefix of the text ("V", "Ve", ...) and never an empty field on the way.
  static void replace_by_hand(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
  }
  // One Backspace deletes the whole selection in a single edit, so the handlers see one change,
  // straight to the empty text. QLineEdit::clear would not count as an edit by hand.
  static void clear_by_hand(QLineEdit* field) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
  }

  // A form that passes every check.
  void fill_complete(SetupWizardWindow& w, const fs::path& key) {
    // Written before its path is set below, so that the file already exists when the form or a
    // check reads it.
    write_file(key, SERVICE_ACCOUNT_KEY);
    // No signature is set in this helper: changing the name fills it with the suggestion, here
    // "Velko Mirdo, Linkora technik", and the save would report a missing field without it.
    w.form().text_field("technik_jmeno")->setText("Velko Mirdo");
    w.form().text_field("spreadsheet_id")->setText("abc123");
    w.form().text_field("web_app_url")->setText("https://script.example/exec");
    w.form().text_field("google_key_source_path")->setText(qp(key));
    w.form().text_field("folders_root_path")->setText(qp(inst.home() / "Prace"));
    // SMS is on by default, so these three are needed for a save that asks nothing. A blank one is
    // a warning and not an error.
    w.form().text_field("httpsms_api_key")->setText("sms-tajny-klic");
    w.form().text_field("sms_from_number")->setText("+420123456789");
    w.form().text_field("sms_test_to_number")->setText("+420987654321");
  }
};

}  // namespace

TEST_F(WindowTest, FrameAndDefaultsOfAnEmptyTemplate) {
  auto w = window();
  EXPECT_EQ(w->windowTitle(), "Tarvo Launcher - prvni nastaveni");
  EXPECT_EQ(w->minimumSize(), QSize(980, 760));
  EXPECT_EQ(w->size(), QSize(1160, 880));
  EXPECT_THAT(
      w->header()->subtitle_label()->text().toStdString(),
      ::testing::StartsWith("Chybi Technik/config.json, takze launcher misto hlavniho UI spousti setup wizard."));
  EXPECT_EQ(w->form().wizard_log()->maximumBlockCount(), 3000);
  EXPECT_EQ(part<QLineEdit>(*w, "data_root")->text(), qp(data));
  EXPECT_EQ(w->form().text_field("update_api_url")->text(), q(std::string(DEFAULT_UPDATE_API_URL)));
  EXPECT_EQ(w->form().text_field("server_ip")->text(), "192.168.88.254");
  EXPECT_EQ(part<QLineEdit>(*w, "server_path")->text(), "\\\\192.168.88.254\\Linkora-Praha");
  EXPECT_EQ(w->form().text_field("vpn_max_attempts")->text(), "5");
  EXPECT_EQ(w->form().text_field("folders_root_path")->text(), qp(inst.home()));
  EXPECT_EQ(part<QLineEdit>(*w, "klienti_path")->text(), qp(inst.home() / "Klienti"));
  EXPECT_TRUE(part<QCheckBox>(*w, "send_sms")->isChecked());
  EXPECT_EQ(part<QSpinBox>(*w, "contacts_archive_days")->value(), 90);
  EXPECT_TRUE(w->form().text_field("httpsms_api_key")->echoMode() == QLineEdit::Password);
  EXPECT_TRUE(w->form().bundle_path_field()->isReadOnly());
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Pripraveno k vyplneni setupu.");
  EXPECT_EQ(w->form().guard_depth(), 0);
  EXPECT_THAT(part<QLabel>(*w, "googleKeyStatus")->text().toStdString(),
              HasSubstr("Google service-account JSON zatim neni vybran."));
}

TEST_F(WindowTest, MigrationModeHasItsOwnSubtitle) {
  auto w = window(true);
  EXPECT_TRUE(w->migration_mode());
  EXPECT_THAT(w->header()->subtitle_label()->text().toStdString(), HasSubstr("legacy layoutu"));
}

// The paths come from the data root handed to the window, which at this point is only proposed:
// nothing has been saved and the folders need not exist.
TEST_F(WindowTest, LogHeaderNamesWhereTheWizardWrites) {
  auto w = window();
  const QStringList lines = log_text(*w).split('\n');
  // An ASSERT, because the fixed indexes below would run past the end of a shorter log.
  ASSERT_GE(lines.size(), 10);
  EXPECT_THAT(lines[0].toStdString(), HasSubstr(std::string(80, '=')));
  EXPECT_THAT(lines[1].toStdString(), HasSubstr("SETUP WIZARD"));
  const std::string all = log_text(*w).toStdString();
  EXPECT_THAT(all, HasSubstr("Runtime root: " + path_to_utf8(inst.root())));
  EXPECT_THAT(all, HasSubstr("Data root: " + path_to_utf8(data)));
  EXPECT_THAT(all, HasSubstr("Klienti target: " + path_to_utf8(inst.home() / "Klienti")));
  EXPECT_THAT(all, HasSubstr("Config output: " + path_to_utf8(data / "Technik" / "config.json")));
  EXPECT_THAT(all, HasSubstr("Google key target: " + path_to_utf8(data / "Technik" / "google_api_key.json")));
}

// The signature is in one of two states: it follows the name, or a hand edit holds it. The test
// walks through both and back, and after each return changes the name again to see that the
// following really works.
TEST_F(WindowTest, SignatureFollowsTheNameUntilEditedByHand) {
  auto w = window();
  QLineEdit* name = w->form().text_field("technik_jmeno");
  QLineEdit* signature = w->form().text_field("technik_podpis");

  type(name, "Velko");
  EXPECT_EQ(signature->text(), "Velko, Linkora technik");
  type(name, " Mirdo");
  EXPECT_EQ(signature->text(), "Velko Mirdo, Linkora technik");

  clear_by_hand(signature);
  EXPECT_EQ(signature->text(), "Velko Mirdo, Linkora technik") << "cleared by hand: refilled at once";
  EXPECT_FALSE(w->form().manual_signature_override());

  // "Velko" differs from the current suggestion "Velko Mirdo, Linkora technik", and that
  // difference is what turns the override on.
  replace_by_hand(signature, "Velko");
  EXPECT_TRUE(w->form().manual_signature_override());
  // The name is now "Velko Mirdox" and so is the suggestion built from it, but the held signature
  // must not take it over.
  type(name, "x");
  EXPECT_EQ(signature->text(), "Velko") << "a hand-made signature stays";

  // Each prefix typed on the way still counts as a hand-made text; only the last key makes the
  // field equal to the suggestion for "Velko Mirdox", and that releases the override.
  replace_by_hand(signature, "Velko Mirdox, Linkora technik");
  EXPECT_FALSE(w->form().manual_signature_override()) << "typing exactly the suggestion";
  // Removes the "x" again. The signature changing along with the name proves that it follows once
  // more, beyond what the flag says.
  QTest::keyClick(name, Qt::Key_Backspace);
  EXPECT_EQ(signature->text(), "Velko Mirdo, Linkora technik");

  // An empty name gives an empty suggestion, not a bare ", Linkora technik".
  clear_by_hand(name);
  EXPECT_EQ(signature->text(), "");
  EXPECT_EQ(w->form().guard_depth(), 0);
}

// A template signature survives only where there is no suggestion to replace it. With the name
// "Jana" the suggestion wins over "Jana z Linkory"; with an empty name "Jen podpis" stays.
TEST_F(WindowTest, TemplateSignatureGivesWayToTheSuggestion) {
  use_template(R"({"technik_jmeno": "Jana", "technik_podpis": "Jana z Linkory"})");
  auto w = window();
  EXPECT_EQ(w->form().text_field("technik_podpis")->text(), "Jana, Linkora technik");
  use_template(R"({"technik_jmeno": "", "technik_podpis": "Jen podpis"})");
  auto blank = window();
  EXPECT_EQ(blank->form().text_field("technik_podpis")->text(), "Jen podpis");
}

TEST_F(WindowTest, ServerAndFolderPreviewsFollowTheirFields) {
  auto w = window();
  w->form().text_field("server_ip")->setText("\\\\10.0.0.5\\share");
  EXPECT_EQ(part<QLineEdit>(*w, "vpn_ping_ip")->text(), "10.0.0.5");
  EXPECT_EQ(part<QLineEdit>(*w, "z_unc_root")->text(), "\\\\10.0.0.5\\Linkora-Praha");
  w->form().text_field("technik_jmeno")->setText("Jiří");
  EXPECT_EQ(part<QLineEdit>(*w, "server_path")->text(), "\\\\10.0.0.5\\Linkora-Praha\\Jiří");
  w->form().text_field("folders_root_path")->setText("  ");
  EXPECT_EQ(part<QLineEdit>(*w, "klienti_path")->text(), "");
  EXPECT_EQ(part<QLineEdit>(*w, "fotky_mobil_external_path")->text(), "");
  w->form().text_field("folders_root_path")->setText(qp(inst.home() / "P"));
  EXPECT_EQ(part<QLineEdit>(*w, "fotky_mobil_external_path")->text(), qp(inst.home() / "P" / "Fotky z mobilu"));
}

TEST_F(WindowTest, ServicesStateEnablesWhatIsSwitchedOn) {
  auto w = window();
  part<QCheckBox>(*w, "send_sms")->setChecked(false);
  for (const char* key : {"httpsms_api_key", "sms_from_number", "sms_test_to_number"}) {
    EXPECT_FALSE(w->form().text_field(key)->isEnabled()) << key;
  }
  EXPECT_THAT(part<QLabel>(*w, "servicesStatus")->text().toStdString(),
              HasSubstr("SMS: vypnuto, HTTPSMS udaje nejsou pro setup povinne."));
  part<QCheckBox>(*w, "save_to_contacts")->setChecked(false);
  EXPECT_FALSE(part<QSpinBox>(*w, "contacts_archive_days")->isEnabled());
  EXPECT_THAT(part<QLabel>(*w, "servicesStatus")->text().toStdString(), HasSubstr("Kontakty: vypnuto"));
  part<QCheckBox>(*w, "save_to_contacts")->setChecked(true);
  part<QSpinBox>(*w, "contacts_archive_days")->setValue(45);
  EXPECT_THAT(part<QLabel>(*w, "servicesStatus")->text().toStdString(),
              HasSubstr("Kontakty: zapnuto, aktivni kontakty se budou drzet zhruba 45 dni."));
}

TEST_F(WindowTest, ArchiveDaysFromTheTemplate) {
  struct Case {
    const char* days;
    int shown;
  } cases[] = {{"0", 90}, {"30", 30}, {"5000", 3650}};
  for (const auto& c : cases) {
    use_template(std::string(R"({"automation": {"contacts_archive_days": )") + c.days + "}}");
    EXPECT_EQ(part<QSpinBox>(*window(), "contacts_archive_days")->value(), c.shown) << c.days;
  }
}

TEST_F(WindowTest, ExistingKeyUnderTheDataRootIsTakenAndStatusShowsIt) {
  EXPECT_EQ(window()->form().text_field("google_key_source_path")->text(), "");
  const fs::path key = data / "Technik" / "google_api_key.json";
  write_file(key, SERVICE_ACCOUNT_KEY);
  auto w = window();
  EXPECT_EQ(w->form().text_field("google_key_source_path")->text(), qp(key));
  const std::string status = part<QLabel>(*w, "googleKeyStatus")->text().toStdString();
  EXPECT_THAT(status, HasSubstr("Vybrany Google JSON: " + path_to_utf8(key)));
  EXPECT_THAT(status, HasSubstr("Service account email: sa@tarvo.iam"));
  EXPECT_THAT(status, HasSubstr("Google project: tarvo"));
  write_file(key, R"({"type": "user"})");
  w->form().refresh_google_key_status();
  EXPECT_EQ(part<QLabel>(*w, "googleKeyStatus")->text(), "Google JSON chyba: Vybrany JSON neni service account key.");
}

TEST_F(WindowTest, IntroPathsStayWhileLaterUsesFollowTheDataRootField) {
  auto w = window();
  const QString intro = part<QLabel>(*w, "introPaths")->text();
  part<QLineEdit>(*w, "data_root")->setText(qp(inst.home() / "Jinde"));
  EXPECT_EQ(part<QLabel>(*w, "introPaths")->text(), intro);
  EXPECT_EQ(w->form().current_layout_paths().config_output_path, inst.home() / "Jinde" / "Technik" / "config.json");
}

TEST_F(WindowTest, FolderAndFileDialogsFillTheirFieldsOrLeaveThem) {
  auto w = window();
  MessageBox::queue_chosen_path(qp(inst.home() / "Vybrana"));
  w->form().action_button("choose_folders_root")->click();
  EXPECT_EQ(w->form().text_field("folders_root_path")->text(), qp(inst.home() / "Vybrana"));
  EXPECT_EQ(part<QLineEdit>(*w, "klienti_path")->text(), qp(inst.home() / "Vybrana" / "Klienti"));
  w->form().action_button("choose_data_root")->click();  // cancelled
  EXPECT_EQ(part<QLineEdit>(*w, "data_root")->text(), qp(data));
  MessageBox::queue_chosen_path("/nekde/klic.json");
  w->form().action_button("choose_google_key")->click();
  EXPECT_EQ(w->form().text_field("google_key_source_path")->text(), "/nekde/klic.json");
  EXPECT_THAT(MessageBox::take_dialog_captions(), ElementsAre("Vyberte slozku", "Vyberte slozku", "Vyberte soubor"));
}

TEST_F(WindowTest, SaveWithMissingFieldsWritesNothingAndListsThem) {
  auto w = window();
  part<QCheckBox>(*w, "send_sms")->setChecked(false);
  EXPECT_FALSE(w->save(false));
  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Setup chyba");
  EXPECT_THAT(boxes[0].text.toStdString(),
              ::testing::StartsWith("Pred ulozenim je potreba opravit:\n\n- Chybi povinne pole: Jmeno technika.\n"
                                    "- Chybi povinne pole: Podpis do SMS.\n- Chybi povinne pole: Spreadsheet ID."));
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Doplnte povinna pole.");
  EXPECT_THAT(log_text(*w).toStdString(), HasSubstr("Ulozeni zablokovano kvuli povinnym chybam."));
  EXPECT_FALSE(fs::exists(data));
  EXPECT_FALSE(runtime::load_data_root_config().has_value());
}

TEST_F(WindowTest, WarningsAskOnceAndNoStopsTheSave) {
  auto w = window();
  fill_complete(*w, inst.home() / "klic.json");
  // Takes one value out of a complete form, which leaves exactly one warning and no error.
  w->form().text_field("sms_from_number")->clear();
  // Queued before the save, because the box opens and is answered inside that call.
  MessageBox::queue_answer(QMessageBox::No);
  EXPECT_FALSE(w->save(false));
  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::warning);
  EXPECT_EQ(boxes[0].title, "Setup varovani");
  EXPECT_THAT(boxes[0].text.toStdString(), HasSubstr("- SMS odesilaci cislo neni vyplneno."));
  EXPECT_THAT(boxes[0].text.toStdString(), ::testing::EndsWith("Chcete pokracovat?"));
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Ulozeni zruseno po varovani.");
  EXPECT_FALSE(fs::exists(data / "Technik" / "config.json"));

  // The same unchanged form is saved again: the earlier refusal is not remembered, the question
  // comes back, and this time the answer lets the files be written.
  MessageBox::queue_answer(QMessageBox::Yes);
  EXPECT_TRUE(w->save(false));
  EXPECT_TRUE(fs::exists(data / "Technik" / "config.json"));
}

TEST_F(WindowTest, SaveWritesEverythingAndReportsIt) {
  auto w = window();
  fill_complete(*w, inst.home() / "klic.json");
  w->form().action_button("save")->click();

  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Setup hotov");
  EXPECT_EQ(boxes[0].text.toStdString(), "Config byl ulozen.\n\n- " + path_to_utf8(data / "Technik" / "config.json") +
                                             "\n- " + path_to_utf8(data / "Technik" / "google_api_key.json") +
                                             "\n\nTed muzete launcher spustit normalne.");
  EXPECT_EQ(w->status_bar()->status_label()->text(), "Setup ulozen. Launcher je pripraven.");
  const Json saved = runtime::read_json_file(data / "Technik" / "config.json");
  EXPECT_EQ(saved["technik_podpis"], "Velko Mirdo, Linkora technik");
  EXPECT_EQ(runtime::config_secret(saved, "httpsms_api_key"), "sms-tajny-klic");
  EXPECT_THAT(read_file(data / "Technik" / "config.json"), Not(HasSubstr("sms-tajny-klic")));
  EXPECT_EQ(runtime::load_data_root_config(), data);
  const std::string log = log_text(*w).toStdString();
  EXPECT_THAT(log, HasSubstr("Config ulozen: " + path_to_utf8(data / "Technik" / "config.json")));
  EXPECT_THAT(log, HasSubstr("Data root aktivovan: " + path_to_utf8(data)));
  EXPECT_THAT(log, HasSubstr("Migrace hotova: copied=0"));
  EXPECT_THAT(log, Not(HasSubstr("sms-tajny-klic")));
  EXPECT_THAT(part<QLabel>(*w, "googleKeyStatus")->text().toStdString(), HasSubstr("sa@tarvo.iam"));

  // A second save backs up what it replaces and says so.
  EXPECT_TRUE(w->save(false));
  EXPECT_THAT(log_text(*w).toStdString(), HasSubstr("Predchozi config zazalohovan: "));
}

TEST_F(WindowTest, SaveAndLaunchClosesTheWindowOrStaysWhenTheStartFails) {
  auto w = window();
  fill_complete(*w, inst.home() / "klic.json");
  // The window has to be shown first, or the later checks of isVisible would say nothing about
  // closing.
  w->show();
  // Stands in for the real start, so no process is launched. The config is already written when it
  // throws, which is why save still returns true and the window stays open.
  w->saving().set_launcher_start([] { throw std::runtime_error("program nelze spustit"); });
  EXPECT_TRUE(w->save(true));
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Launcher nespusten");
  EXPECT_EQ(boxes[0].text, "Config je ulozen, ale launcher se nepodarilo spustit automaticky:\nprogram nelze spustit");
  EXPECT_TRUE(w->isVisible());

  int starts = 0;
  w->saving().set_launcher_start([&starts] { ++starts; });
  // After a successful start the window only closes; w still owns it, so its log can be read
  // below.
  w->form().action_button("save_and_launch")->click();
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(MessageBox::take_records().empty());
  EXPECT_THAT(log_text(*w).toStdString(), HasSubstr("Hlavni launcher byl spusten."));
}

TEST_F(WindowTest, OpenTechnikUsesTheSystemHandlerAndReportsWhenThereIsNone) {
  const fs::path bin = inst.home() / "bin";
  const fs::path record = inst.home() / "otevreno.txt";
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + path_to_utf8(record) + "'\n");
  // Without the execute bit the script could not be run as a program.
  fs::permissions(bin / "xdg-open", fs::perms(0755), fs::perm_options::replace);
  inst.env().set("PATH", path_to_utf8(bin));
  auto w = window();
  w->form().action_button("open_technik")->click();
  // The folder did not exist before the click, so opening it has to create it first.
  EXPECT_TRUE(fs::is_directory(data / "Technik"));
  EXPECT_THAT(log_text(*w).toStdString(), HasSubstr("Oteviram slozku Technik: " + path_to_utf8(data / "Technik")));
  // The handler is a separate process that may still be writing when the click returns, so the
  // helper waits for the complete line.
  EXPECT_EQ(read_file_when_line_complete(record), path_to_utf8(data / "Technik") + "\n");

  // This folder does not exist, so no xdg-open can be found and the failure path runs.
  inst.env().set("PATH", path_to_utf8(inst.home() / "nic"));
  w->open_technik_folder();
  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Nelze otevrit slozku");
  EXPECT_THAT(boxes[0].text.toStdString(), ::testing::StartsWith("Slozku Technik se nepodarilo otevrit:\n"));
  EXPECT_THAT(log_text(*w).toStdString(), HasSubstr("Nepodarilo se otevrit slozku Technik: "));
}

TEST_F(WindowTest, LegacyGoogleButtonOnlyExplains) {
  auto w = window();
  w->form().action_button("legacy_google")->click();
  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Google auto-setup je legacy");
  EXPECT_THAT(boxes[0].text.toStdString(),
              ::testing::StartsWith("Automaticke lokalni Google provisioning flow uz neni"));
}
