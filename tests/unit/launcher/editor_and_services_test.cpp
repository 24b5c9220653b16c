#include "gui/message_box.h"
#include "launcher/editor_pane.h"
#include "launcher/external_open.h"
#include "launcher/service_settings.h"
#include "runtime/config_utils.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "runtime/safe_write.h"
#include "runtime/secrets.h"
#include "support/installation.h"
#include "support/launcher_parts.h"
#include "support/on_each_system.h"
#include "support/widget_part.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using gui::BoxKind;
using gui::MessageBox;
using launcher::Json;
using runtime::path_to_utf8;
using test_support::part;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace parts = test_support::launcher_parts;
namespace fs = std::filesystem;

namespace {

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageBox::take_records();
    MessageBox::reset_script();
    opener_.set_default_open([this](const fs::path& path, QString*) {
      opened_.push_back(path);
      return true;
    });
    pane_ = std::make_unique<launcher::EditorPane>(opener_);
    pane_->show();
  }
  fs::path file(const std::string& name) const { return inst_.root() / name; }
  std::string log_file() const { return read_file(inst_.default_data_root() / "Logs" / "log.txt"); }
  // The pane's editor, found by name as a click finds it.
  QPlainTextEdit* editor() const { return parts::file_editor(*pane_); }

  // Order matters: members are destroyed from the last to the first, so the pane goes before the
  // opener it was built with, and both go before the installation.
  TestInstallation inst_;
  launcher::ExternalOpener opener_;
  std::vector<fs::path> opened_;
  std::unique_ptr<launcher::EditorPane> pane_;
};

}  // namespace

TEST_F(EditorTest, Windows1250TemplateLoadsAndIsSavedBackAsUtf8) {
  const std::string legacy = "Dobr\xFD den,\r\np\xF8ijedu {datum} v {cas}.\r\n";
  write_file(file("sms.txt"), legacy);
  pane_->load_file(file("sms.txt"));
  EXPECT_TRUE(pane_->editor_shown());
  EXPECT_EQ(editor()->toPlainText().toStdString(), "Dobrý den,\npřijedu {datum} v {cas}.\n");
  QTest::mouseClick(parts::button(*pane_, "saveFile"), Qt::LeftButton);
  EXPECT_EQ(read_file(file("sms.txt")), "Dobrý den,\r\npřijedu {datum} v {cas}.\r\n");
  EXPECT_EQ(read_file(file("sms.txt.bak")), legacy);
  for (const auto& e : fs::directory_iterator(inst_.root())) {
    EXPECT_FALSE(runtime::is_safe_write_side_file(e.path())) << e.path();
  }
  EXPECT_THAT(log_file(), HasSubstr("[STEP] ✅ Uloženo: " + file("sms.txt").string()));
  EXPECT_TRUE(MessageBox::take_records().empty());
}

TEST_F(EditorTest, InvalidJsonIsRefusedWithTheParserMessage) {
  write_file(file("regex.json"), "{\"a\": 1}\n");
  write_file(file("regex.json.bak"), "old backup");
  pane_->load_file(file("regex.json"));
  EXPECT_THAT(log_file(), HasSubstr("[STEP] ✅ JSON je validní."));
  editor()->selectAll();
  QTest::keyClicks(editor(), QStringLiteral("{\"a\": 1,}"));
  QTest::mouseClick(parts::button(*pane_, "saveFile"), Qt::LeftButton);
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title.toStdString(), "Chyba");
  EXPECT_THAT(boxes[0].text.toStdString(), StartsWith("Neuloženo – JSON není validní:\n"));
  EXPECT_GT(boxes[0].text.size(), QStringLiteral("Neuloženo – JSON není validní:\n").size());
  EXPECT_EQ(read_file(file("regex.json")), "{\"a\": 1}\n");
  EXPECT_EQ(read_file(file("regex.json.bak")), "old backup");
  // Reload throws the edit away once the technician agrees.
  MessageBox::queue_answer(QMessageBox::Yes);
  QTest::mouseClick(parts::button(*pane_, "reloadFile"), Qt::LeftButton);
  EXPECT_EQ(editor()->toPlainText().toStdString(), "{\"a\": 1}\n");
  boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::question);
}

// A file that is already broken must still open, since the editor is where it can be repaired. The
// fault is only logged as a warning, unlike on saving, where it blocks the write.
TEST_F(EditorTest, BrokenJsonOpensWithAWarning) {
  write_file(file("config.json"), "{\"a\": }");
  pane_->load_file(file("config.json"));
  EXPECT_TRUE(pane_->editor_shown());
  EXPECT_THAT(log_file(), HasSubstr("[WARN] ⚠️ JSON není validní: "));
}

// The extension is matched without regard to case, so .TXT is edited in the pane. The .xlsx goes
// to the opener, which has no editor set here and falls back to the system open.
TEST_F(EditorTest, UpperCaseTxtIsEditedOtherTypesOpenOutside) {
  write_file(file("POZNAMKY.TXT"), "ahoj");
  pane_->load_file(file("POZNAMKY.TXT"));
  EXPECT_TRUE(pane_->editor_shown());
  write_file(file("souhrn.xlsx"), "PK");
  pane_->load_file(file("souhrn.xlsx"));
  EXPECT_FALSE(pane_->editor_shown());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], file("souhrn.xlsx"));
  EXPECT_THAT(log_file(), HasSubstr("[SYS] 📝 Otevírám default programem: " + file("souhrn.xlsx").string()));
  // The file shown last stays the current one.
  EXPECT_EQ(pane_->current_file(), file("POZNAMKY.TXT"));
}

TEST_F(EditorTest, MissingFileHidesTheEditorWithAnError) {
  write_file(file("a.txt"), "a");
  pane_->load_file(file("a.txt"));
  pane_->load_file(file("neni.txt"));
  EXPECT_FALSE(pane_->editor_shown());
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.toStdString(), "Soubor neexistuje:\n" + file("neni.txt").string());
  EXPECT_FALSE(parts::button(*pane_, "saveFile")->isEnabled());
}

TEST_F(EditorTest, TxtPathThatIsAFolderFailsLikeAnUnreadableFileAndKeepsTheEditor) {
  write_file(file("a.txt"), "ahoj");
  pane_->load_file(file("a.txt"));
  fs::create_directories(file("slozka.txt"));
  pane_->load_file(file("slozka.txt"));
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::critical);
  EXPECT_EQ(boxes[0].title.toStdString(), "Chyba");
  EXPECT_THAT(boxes[0].text.toStdString(), StartsWith("Soubor nelze načíst:\n" + file("slozka.txt").string()));
  EXPECT_TRUE(pane_->editor_shown());
  EXPECT_EQ(editor()->toPlainText().toStdString(), "ahoj");
  ASSERT_TRUE(pane_->current_file().has_value());
  EXPECT_EQ(*pane_->current_file(), file("a.txt"));
  EXPECT_THAT(log_file(), ::testing::Not(HasSubstr("Otevřen soubor v editoru: " + file("slozka.txt").string())));
}

TEST_F(EditorTest, ConfiguredEditorGetsTheFileFromTheRuntimeRoot) {
  // The editor is the test build's recorder: its arguments and its working
  // folder land in two files.
  const fs::path editor = test_support::argument_recorder();
  inst_.env().set("TARVO_TEST_RECORD", path_to_utf8(file("editor.out")));
  inst_.env().set("TARVO_TEST_RECORD_FOLDER", path_to_utf8(file("editor.cwd")));
  write_file(file("sms.txt"), "x");
  opener_.set_candidates({"", path_to_utf8(file("neni/notepad++.exe")), path_to_utf8(editor)});
  opener_.open(file("sms.txt"));
  // The start with the file has recorded once an argument stands.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return fs::exists(file("editor.out")) && read_file(file("editor.out")).ends_with("]\n"); }, 5000));
  // On Windows the launcher first starts the editor bare through the shell,
  // so that the hidden start with the file finds a window: that start may
  // stand first in the record.
  const std::string with_file = "1\n[" + path_to_utf8(file("sms.txt")) + "]\n";
  const std::string in_root = path_to_utf8(inst_.root()) + "\n";
  if (test_support::on_windows) {
    EXPECT_THAT(read_file(file("editor.out")), ::testing::EndsWith(with_file));
    EXPECT_THAT(read_file(file("editor.cwd")), ::testing::EndsWith(in_root));
  } else {
    EXPECT_EQ(read_file(file("editor.out")), with_file);
    EXPECT_EQ(read_file(file("editor.cwd")), in_root);
  }
  EXPECT_TRUE(opened_.empty());
  const std::string log = log_file();
  // Hidden on Windows: CREATE_NO_WINDOW.
  const std::string flags = test_support::on_windows ? "0x08000000" : "0x00000000";
  EXPECT_THAT(log, HasSubstr("[SPAWN] engine=start_process shell=false creationflags=" + flags +
                             " cwd=" + path_to_utf8(inst_.root()) + " cmd=['" + path_to_utf8(editor) + "', '" +
                             path_to_utf8(file("sms.txt")) + "']"));
  EXPECT_THAT(log, HasSubstr("[SYS] 📝 Otevírám v Notepad++: " + path_to_utf8(file("sms.txt"))));
}

// The handler reports failure through its return value and the reason through the pointer. The box
// puts that reason under its own heading.
TEST_F(EditorTest, FailedSystemOpenShowsTheError) {
  opener_.set_default_open([](const fs::path&, QString* error) {
    *error = QStringLiteral("žádný program");
    return false;
  });
  opener_.open(file("x.pdf"));
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.toStdString(), "Nejde otevřít soubor:\nžádný program");
}

// --- service settings -------------------------------------------------------

TEST(ServiceSettingsDialog, MissingAutomationOpensWithEverythingOn) {
  launcher::ServiceSettingsDialog dialog(nullptr, runtime::default_main_config());
  launcher::ServiceSettingsDialog bare(nullptr, Json::object());
  for (auto* d : {&dialog, &bare}) {
    EXPECT_TRUE(part<QCheckBox>(*d, "save_to_contacts")->isChecked());
    EXPECT_TRUE(part<QCheckBox>(*d, "save_to_calendar")->isChecked());
    EXPECT_TRUE(part<QCheckBox>(*d, "send_sms")->isChecked());
    EXPECT_EQ(part<QSpinBox>(*d, "contacts_archive_days")->value(), 90);
    EXPECT_EQ(part<QLineEdit>(*d, "httpsms_api_key")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d->result_payload().has_value());
  }
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Nastavení služeb technika");
  EXPECT_EQ(part<QLabel>(dialog, "serviceStatus")->text().toStdString(),
            "Kontakty jsou zapnuté. Aktivní Tarvo Launcher kontakty se budou držet asi 90 dní.\n"
            "Kalendář je zapnutý. Zakázky půjdou do technikova kalendáře.\n"
            "SMS jsou zapnuté. Pro ostré použití je potřeba doplnit httpSMS API key a odesílací číslo.");
}

TEST(ServiceSettingsDialog, StateFollowsTheSwitches) {
  launcher::ServiceSettingsDialog dialog(
      nullptr, Json::parse(R"({"sms_from_number": "+420111", "sms_test_to_number": " +420222 "})"));
  part<QCheckBox>(dialog, "save_to_contacts")->setChecked(false);
  part<QCheckBox>(dialog, "save_to_calendar")->setChecked(false);
  part<QCheckBox>(dialog, "send_sms")->setChecked(false);
  EXPECT_FALSE(part<QSpinBox>(dialog, "contacts_archive_days")->isEnabled());
  EXPECT_FALSE(part<QLineEdit>(dialog, "httpsms_api_key")->isEnabled());
  EXPECT_FALSE(part<QLineEdit>(dialog, "sms_from_number")->isEnabled());
  EXPECT_FALSE(part<QLineEdit>(dialog, "sms_test_to_number")->isEnabled());
  EXPECT_EQ(part<QLabel>(dialog, "serviceStatus")->text().toStdString(),
            "Kontakty jsou vypnuté. Google kontaktům se Automatika vyhne.\n"
            "Kalendář je vypnutý. Zakázky se do kalendáře zapisovat nebudou.\n"
            "SMS jsou vypnuté. httpSMS údaje nejsou povinné.");
  part<QCheckBox>(dialog, "save_to_contacts")->setChecked(true);
  part<QSpinBox>(dialog, "contacts_archive_days")->setValue(30);
  EXPECT_THAT(part<QLabel>(dialog, "serviceStatus")->text().toStdString(),
              StartsWith("Kontakty jsou zapnuté. Aktivní Tarvo Launcher "
                         "kontakty se budou držet asi 30 dní."));
  // SMS off keeps the texts and saves them, trimmed.
  MessageBox::take_records();
  dialog.save();
  EXPECT_TRUE(MessageBox::take_records().empty());
  ASSERT_TRUE(dialog.result_payload().has_value());
  EXPECT_EQ((*dialog.result_payload())["sms_from_number"], "+420111");
  EXPECT_EQ((*dialog.result_payload())["sms_test_to_number"], "+420222");
  EXPECT_EQ((*dialog.result_payload())["automation"],
            Json::parse(R"({"save_to_contacts": true, "save_to_calendar": false, "send_sms": false,
                            "contacts_archive_days": 30})"));
}

TEST(ServiceSettingsDialog, StoredZeroDaysOpensAndSavesAsNinety) {
  launcher::ServiceSettingsDialog dialog(
      nullptr, Json::parse(R"({"automation": {"contacts_archive_days": 0, "extra": 1}, "spreadsheet_id": "abc",
                               "httpsms_api_key": "klic", "sms_from_number": "+420111"})"));
  EXPECT_EQ(part<QSpinBox>(dialog, "contacts_archive_days")->value(), 90);
  dialog.save();
  const Json& payload = *dialog.result_payload();
  EXPECT_EQ(payload["automation"], Json::parse(R"({"save_to_contacts": true, "save_to_calendar": true,
                                                   "send_sms": true, "contacts_archive_days": 90})"));
  EXPECT_EQ(payload["spreadsheet_id"], "abc");
  EXPECT_EQ(payload["httpsms_api_key"], "klic");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ServiceSettingsDialog, SmsOnWithoutKeyWarnsAboutTheKeyOnlyAndStillSaves) {
  MessageBox::take_records();
  launcher::ServiceSettingsDialog dialog(nullptr, Json::parse(R"({"sms_from_number": "+420111"})"));
  QTest::mouseClick(part<ui_material3::M3Button>(dialog, "saveServices"), Qt::LeftButton);
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::warning);
  EXPECT_EQ(boxes[0].title.toStdString(), "SMS vyžaduje doplnění údajů");
  EXPECT_EQ(
      boxes[0].text.toStdString(),
      "Zapnuli jste posílání SMS, ale ještě chybí:\n\n- HTTPSMS API key\n\nBez těchto údajů SMS skript nepoběží.");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.result_payload().has_value());
}

TEST(ServiceSettingsDialog, ProtectedKeyIsShownInClearInTheHiddenField) {
  TestInstallation inst;  // the key file of the protection lives in this profile
  const std::string stored = runtime::protect_secret("tajny-klic");
  launcher::ServiceSettingsDialog dialog(nullptr, Json{{"httpsms_api_key", stored}});
  EXPECT_EQ(part<QLineEdit>(dialog, "httpsms_api_key")->text().toStdString(), "tajny-klic");
}

class ServiceFlowTest : public ::testing::Test {
 protected:
  void SetUp() override { MessageBox::take_records(); }
  fs::path config_path() const { return inst_.default_data_root() / "Technik" / "config.json"; }
  TestInstallation inst_;
  QString status_;
  launcher::ServiceSettingsFlow flow_{nullptr, [this](const QString& text) { status_ = text; }};
};

TEST_F(ServiceFlowTest, SavingWritesEveryDefaultAndProtectsTheKey) {
  write_file(config_path(), R"({"automation": {"send_sms": false, "stare": 1}, "spreadsheet_id": "abc"})");
  flow_.set_run_dialog([](QWidget*, const Json& config) -> std::optional<Json> {
    launcher::ServiceSettingsDialog dialog(nullptr, config);
    EXPECT_FALSE(part<QCheckBox>(dialog, "send_sms")->isChecked());
    part<QCheckBox>(dialog, "send_sms")->setChecked(true);
    part<QLineEdit>(dialog, "httpsms_api_key")->setText(QStringLiteral("  api-123  "));
    part<QLineEdit>(dialog, "sms_from_number")->setText(QStringLiteral("+420777"));
    dialog.save();
    return dialog.result_payload();
  });
  flow_.open();
  const Json written = Json::parse(read_file(config_path()));
  EXPECT_EQ(written["vpn_ping_ip"], "192.168.88.254");  // defaults come along on the first save
  EXPECT_EQ(written["spreadsheet_id"], "abc");
  EXPECT_FALSE(written["automation"].contains("stare"));
  EXPECT_TRUE(written["automation"]["send_sms"].get<bool>());
  const std::string stored = written["httpsms_api_key"].get<std::string>();
  EXPECT_TRUE(runtime::is_protected_secret(stored));
  EXPECT_EQ(runtime::unprotect_secret(stored), "api-123");
  EXPECT_THAT(read_file(config_path()), ::testing::Not(HasSubstr("api-123")));
  EXPECT_EQ(status_.toStdString(), "Nastavení služeb uloženo");
  EXPECT_THAT(
      read_file(inst_.default_data_root() / "Logs" / "log.txt"),
      HasSubstr("[STEP] ⚙️ Uloženo nastavení služeb: kontakty=ano, kalendar=ano, sms=ano, archivace=90 dni"));
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::information);
  EXPECT_EQ(boxes[0].title.toStdString(), "Nastavení služeb");
  EXPECT_EQ(boxes[0].text.toStdString(), "Nastavení služeb bylo uloženo do:\n" + config_path().string());
}

TEST_F(ServiceFlowTest, CancelLeavesTheFileUntouched) {
  const std::string original = "{\"automation\": {\"send_sms\": false}}";
  write_file(config_path(), original);
  // An empty optional is how the dialog reports a cancel. The flow must then write nothing, not
  // even the missing defaults, and give neither a status nor a box.
  flow_.set_run_dialog([](QWidget*, const Json&) { return std::optional<Json>(); });
  flow_.open();
  EXPECT_EQ(read_file(config_path()), original);
  EXPECT_TRUE(status_.isEmpty());
  EXPECT_TRUE(MessageBox::take_records().empty());
}

TEST_F(ServiceFlowTest, UnreadableConfigIsReportedAndLeftAsItWas) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string where;  // a part of the error that locates the fault
  };
  const std::vector<Case> cases = {
      {"missing comma", "{\n  \"technik_jmeno\": \"Jan Novák\"\n  \"spreadsheet_id\": \"abc\"\n}\n", "line 3, column "},
      {"not an object", "[1, 2]\n", "musí být objekt"},
      {"byte order mark", "\xEF\xBB\xBF{\"technik_jmeno\": \"Jan\"}\n", "BOM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_path(), c.bytes);
    bool dialog_shown = false;
    flow_.set_run_dialog([&](QWidget*, const Json& config) -> std::optional<Json> {
      dialog_shown = true;
      return config;
    });
    flow_.open();
    EXPECT_FALSE(dialog_shown);
    EXPECT_EQ(read_file(config_path()), c.bytes);
    auto boxes = MessageBox::take_records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::critical);
    EXPECT_EQ(boxes[0].title.toStdString(), "Nastavení služeb");
    EXPECT_THAT(boxes[0].text.toStdString(), StartsWith("Nepodařilo se načíst config:\n"));
    EXPECT_THAT(boxes[0].text.toStdString(), HasSubstr(config_path().string()));
    EXPECT_THAT(boxes[0].text.toStdString(), HasSubstr(c.where));
    EXPECT_TRUE(status_.isEmpty());
  }
}

TEST_F(ServiceFlowTest, SavingKeepsTheFileOrderAndAddsNewKeysAtTheEnd) {
  write_file(config_path(), R"({
  "zz_vlastni": 1,
  "technik_jmeno": "Jan Novák",
  "automation": {"send_sms": false, "contacts_archive_days": 30},
  "ui": {"mono_font": "Hack", "theme_mode": "light"},
  "sms_from_number": "+420111",
  "vpn_ping_ip": "10.0.0.1"
})");
  flow_.set_run_dialog([](QWidget*, const Json& config) -> std::optional<Json> {
    launcher::ServiceSettingsDialog dialog(nullptr, config);
    dialog.save();
    return dialog.result_payload();
  });
  flow_.open();
  const Json written = Json::parse(read_file(config_path()));
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(keys.begin(), keys.begin() + 6),
      (std::vector<std::string>{"zz_vlastni", "technik_jmeno", "automation", "ui", "sms_from_number", "vpn_ping_ip"}));
  // What the file lacked follows, each key once: the dialog's own texts and
  // the defaults.
  EXPECT_THAT(keys, ::testing::Contains("httpsms_api_key").Times(1));
  EXPECT_THAT(keys, ::testing::Contains("snap_offset").Times(1));
  EXPECT_EQ(written["vpn_ping_ip"], "10.0.0.1");
  // Inside a nested object too: the file's members first, then the defaults.
  std::vector<std::string> ui_keys;
  for (auto it = written["ui"].begin(); it != written["ui"].end(); ++it) ui_keys.push_back(it.key());
  ASSERT_GE(ui_keys.size(), 2u);
  EXPECT_EQ(ui_keys[0], "mono_font");
  EXPECT_EQ(ui_keys[1], "theme_mode");
  EXPECT_EQ(written["ui"]["theme_mode"], "light");
  EXPECT_EQ(written["automation"]["contacts_archive_days"], 30);
}

TEST_F(ServiceFlowTest, WriteFailureIsReported) {
  // A file where the configuration's folder should be: the file counts as
  // missing (the dialog opens with the defaults) and cannot be written.
  write_file(config_path().parent_path(), "blokuje");
  flow_.set_run_dialog([](QWidget*, const Json& config) { return std::optional<Json>(config); });
  flow_.open();
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::critical);
  EXPECT_THAT(boxes[0].text.toStdString(), StartsWith("Nepodařilo se uložit config:\n"));
  EXPECT_TRUE(status_.isEmpty());
}

// What the technician typed, as typed: the editor counts it as unsaved.
static void type_into(QPlainTextEdit* editor, const QString& text) {
  // Typing starts at the end of the text, so tests can expect the loaded content followed by what
  // was typed.
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, text);
}

TEST_F(EditorTest, SavingOverAFileThatChangedOnDiskAsksFirst) {
  struct Case {
    const char* name;
    bool overwrite;
  };
  for (const Case& c : {Case{"keep the newer file", false}, Case{"overwrite it", true}}) {
    SCOPED_TRACE(c.name);
    MessageBox::take_records();
    write_file(file("sms.txt"), "Dobrý den\r\n");
    pane_->load_file(file("sms.txt"));
    type_into(editor(), QStringLiteral("moje"));
    ASSERT_TRUE(pane_->has_unsaved_edits());
    // Another writer replaces the file meanwhile (same size: the digest tells).
    write_file(file("sms.txt"), "Dobrý ven\r\n");
    MessageBox::queue_answer(c.overwrite ? QMessageBox::Yes : QMessageBox::No);
    QTest::mouseClick(parts::button(*pane_, "saveFile"), Qt::LeftButton);
    auto boxes = MessageBox::take_records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::question);
    EXPECT_EQ(boxes[0].title.toStdString(), "Soubor se změnil");
    EXPECT_THAT(boxes[0].text.toStdString(), HasSubstr(file("sms.txt").string()));
    if (c.overwrite) {
      EXPECT_EQ(read_file(file("sms.txt")), "Dobrý den\r\nmoje");
      EXPECT_FALSE(pane_->has_unsaved_edits());
    } else {
      EXPECT_EQ(read_file(file("sms.txt")), "Dobrý ven\r\n");
      EXPECT_TRUE(pane_->has_unsaved_edits());
      EXPECT_EQ(editor()->toPlainText().toStdString(), "Dobrý den\nmoje");
      EXPECT_THAT(log_file(),
                  HasSubstr("[WARN] ⚠️ Neuloženo, soubor na disku je novější: " + file("sms.txt").string()));
      MessageBox::queue_answer(QMessageBox::Yes);  // drop the edits before the next case loads the file
      ASSERT_TRUE(pane_->confirm_discard());
    }
  }
  // Saving a file nobody else touched asks nothing.
  type_into(editor(), QStringLiteral("!"));
  MessageBox::take_records();
  QTest::mouseClick(parts::button(*pane_, "saveFile"), Qt::LeftButton);
  EXPECT_TRUE(MessageBox::take_records().empty());
  EXPECT_EQ(read_file(file("sms.txt")), "Dobrý den\r\nmoje!");
}

TEST_F(EditorTest, UnsavedEditsAreDroppedOnlyWhenTheTechnicianSaysSo) {
  write_file(file("sms.txt"), "původní");
  write_file(file("jiny.txt"), "jiný");
  pane_->load_file(file("sms.txt"));
  type_into(editor(), QStringLiteral(" a moje"));
  // "Ne": reload and another file both leave the edits where they are.
  MessageBox::queue_answer(QMessageBox::No);
  MessageBox::queue_answer(QMessageBox::No);
  QTest::mouseClick(parts::button(*pane_, "reloadFile"), Qt::LeftButton);
  pane_->load_file(file("jiny.txt"));
  EXPECT_EQ(editor()->toPlainText().toStdString(), "původní a moje");
  EXPECT_EQ(pane_->current_file(), file("sms.txt"));
  auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.title.toStdString(), "Neuložené změny");
    EXPECT_THAT(box.text.toStdString(), HasSubstr("Zahodit je?"));
  }
  // No answer queued: the default is "Ne" as well.
  pane_->load_file(file("jiny.txt"));
  EXPECT_EQ(pane_->current_file(), file("sms.txt"));
  MessageBox::queue_answer(QMessageBox::Yes);
  pane_->load_file(file("jiny.txt"));
  EXPECT_EQ(editor()->toPlainText().toStdString(), "jiný");
  EXPECT_EQ(read_file(file("sms.txt")), "původní");
}

TEST_F(EditorTest, FileChangedOnDiskIsReloadedWhenNothingIsUnsaved) {
  write_file(file("sms.txt"), "verze 1");
  pane_->load_file(file("sms.txt"));
  write_file(file("sms.txt"), "verze 2, delší");
  // The file watcher brings the new text without anybody asking.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor()->toPlainText() == QStringLiteral("verze 2, delší"); }, 5000));
  EXPECT_FALSE(pane_->has_unsaved_edits());
  EXPECT_THAT(log_file(), HasSubstr("[SYS] 🔄 Soubor se změnil na disku, načten znovu: " + file("sms.txt").string()));
  // With unsaved edits the text stays and the change is only noted.
  type_into(editor(), QStringLiteral("+"));
  write_file(file("sms.txt"), "verze 3");
  pane_->check_disk();
  EXPECT_EQ(editor()->toPlainText().toStdString(), "verze 2, delší+");
  EXPECT_THAT(log_file(), HasSubstr("[WARN] ⚠️ Soubor se změnil na disku, v editoru zůstává tvůj text: "));
  EXPECT_TRUE(MessageBox::take_records().empty());
}

TEST_F(EditorTest, JsonIsEditedInTheMonospaceFamily) {
  write_file(file("regex.json"), "{}");
  write_file(file("sms.txt"), "x");
  pane_->load_file(file("regex.json"));
  EXPECT_EQ(editor()->property("m3Role").toString().toStdString(), "mono");
  pane_->load_file(file("sms.txt"));
  EXPECT_TRUE(editor()->property("m3Role").toString().isEmpty());
}

// The services dialog writes config.json while the editor shows it: the
// editor takes the new content, and its next save cannot bring the old back.
TEST_F(ServiceFlowTest, ServicesSaveReachesAnEditorOfTheSameFile) {
  write_file(config_path(), R"({"automation": {"send_sms": false}})");
  launcher::ExternalOpener opener;
  launcher::EditorPane pane(opener);
  pane.show();
  pane.load_file(config_path());
  flow_.set_written_handler([&](const fs::path& path) { pane.file_written_elsewhere(path); });
  flow_.set_run_dialog([](QWidget*, const Json& config) -> std::optional<Json> {
    launcher::ServiceSettingsDialog dialog(nullptr, config);
    part<QCheckBox>(dialog, "send_sms")->setChecked(true);
    dialog.save();
    return dialog.result_payload();
  });
  flow_.open();
  MessageBox::take_records();
  const std::string written = read_file(config_path());
  EXPECT_TRUE(Json::parse(written)["automation"]["send_sms"].get<bool>());
  EXPECT_EQ(Json::parse(parts::file_editor(pane)->toPlainText().toStdString()), Json::parse(written));
  QTest::mouseClick(parts::button(pane, "saveFile"), Qt::LeftButton);
  EXPECT_TRUE(MessageBox::take_records().empty());
  EXPECT_TRUE(Json::parse(read_file(config_path()))["automation"]["send_sms"].get<bool>());
}
