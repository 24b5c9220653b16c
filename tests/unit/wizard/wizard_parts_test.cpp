// The wizard's parts without its window: the failure report that every
// failure goes through, and the save flow on a bare form with every box
// answered by the scripted mode.

#include "gui/message_box.h"
#include "runtime/log_utils.h"
#include "runtime/runtime_roots.h"
#include "support/installation.h"
#include "support/widget_part.h"
#include "ui_material3/log_console.h"
#include "ui_material3/widgets.h"
#include "wizard/wizard_feedback.h"
#include "wizard/wizard_form.h"
#include "wizard/wizard_google_flow.h"
#include "wizard/wizard_save_flow.h"
#include "wizard/wizard_text.h"
#include "wizard_test_files.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace wizard;
using gui::BoxKind;
using gui::BoxRecord;
using gui::MessageBox;
using test_support::part;
using test_support::read_file;
using test_support::TestInstallation;
using test_support::write_file;
using ::testing::HasSubstr;
using ::testing::Not;
using wizard_test::SERVICE_ACCOUNT_KEY;

// Needed for the same lookup rule as any GoogleTest printer: it must be in the namespace of
// QColor. It prints the colour as "#rrggbb", so a failed level check shows which colours were
// compared.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QColor& colour, std::ostream* out) {
  *out << colour.name().toStdString();
}
QT_END_NAMESPACE

namespace {

// The colour of the last line of the log, which is how the log shows a level.
QColor last_line_colour(ui_material3::M3LogConsole& log) {
  // Lines still pending are not in the document yet, so the walk below would otherwise find an
  // older line.
  log.flush_pending();
  // Goes backwards over empty blocks, since an empty block at the end has no text fragment and so
  // no colour. The colour of the first fragment stands for the whole line.
  for (QTextBlock block = log.document()->lastBlock(); block.isValid(); block = block.previous()) {
    if (!block.text().isEmpty()) return block.begin().fragment().charFormat().foreground().color();
  }
  // An invalid colour, returned when the log has no text at all.
  return {};
}

// The colour a line of that tag gets.
QColor colour_of(ui_material3::M3LogConsole& log, const char* tag) {
  // Asks the console itself for the colour by adding a sample line, so the tests hold no colour
  // values of their own. It changes the last line, so the colour of the line under test must be
  // read before this call.
  log.append_log_event(QString::fromLatin1(tag), QStringLiteral("vzor"));
  return last_line_colour(log);
}

// A form, its log and status line on a bare widget, and the flows over them,
// in an installation of their own.
struct Rig {
  // Members are destroyed in reverse order, so the flow goes before the objects it was built on,
  // the form before the owner widget, and the installation last. Keep that order when adding a
  // member.
  TestInstallation inst;
  fs::path data = inst.system_drive() / "Data";
  fs::path log_file;
  QWidget owner;
  ui_material3::M3StatusBar* status = nullptr;
  std::unique_ptr<WizardForm> form;
  std::unique_ptr<WizardFeedback> feedback;
  std::unique_ptr<GoogleFlow> google;
  std::unique_ptr<SaveFlow> flow;

  Rig() {
    MessageBox::reset_script();
    MessageBox::take_records();
    log_file = runtime::set_log_file("Logs/log.txt");
    inst.write(std::string(CONFIG_TEMPLATE_RELATIVE_PATH), R"({"automation": {"send_sms": false}})");
    auto* layout = new QVBoxLayout(&owner);
    form = std::make_unique<WizardForm>(&owner, data);
    layout->addWidget(form->build_page());
    status = new ui_material3::M3StatusBar(&owner);
    layout->addWidget(status);
    feedback = std::make_unique<WizardFeedback>(&owner, form->wizard_log(), status);
    google = std::make_unique<GoogleFlow>(*form, *feedback);
    flow = std::make_unique<SaveFlow>(*form, *google, *feedback, false);
    form->fill_initial_values();
  }
  ~Rig() {
    MessageBox::reset_script();
    MessageBox::take_records();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  QString window_log() const {
    form->wizard_log()->flush_pending();
    return form->wizard_log()->toPlainText();
  }
  // The log file may not exist before the first line is written. An empty string then serves as
  // the starting point for measuring what was added.
  std::string file_log() const { return fs::exists(log_file) ? read_file(log_file) : std::string(); }

  // A form that passes every check and asks nothing.
  void fill_complete() {
    const fs::path key = inst.home() / "klic.json";
    write_file(key, SERVICE_ACCOUNT_KEY);
    form->text_field("technik_jmeno")->setText("Velko Mirdo");
    form->text_field("spreadsheet_id")->setText("abc123");
    form->text_field("web_app_url")->setText("https://script.example/exec");
    form->text_field("google_key_source_path")->setText(path_qtext(key));
    form->text_field("folders_root_path")->setText(path_qtext(inst.home() / "Prace"));
  }
};

}  // namespace

TEST(WizardFeedback, FailureReportTellsEachPlaceItIsGiven) {
  Rig r;
  // in_file tells whether the report reaches the log file. busy_after is true only for the report
  // without a status, which must leave the earlier busy status alone.
  struct Case {
    const char* name;
    FailureReport report;
    bool in_file;
    const char* status_after;
    bool busy_after;
  } cases[] = {
      {"everything",
       {"soubor: rozbito", "okno: rozbito", "Stav po chybe.", BoxKind::critical, "Titulek", "Text boxu"},
       true,
       "Stav po chybe.",
       false},
      {"no file line, no status",
       {{}, "okno: jen okno", {}, BoxKind::warning, "Varovani", "Jen box"},
       false,
       "Predtim",
       true},
      {"detail lines",
       {"soubor: s detaily",
        "okno: s detaily",
        "Detaily.",
        BoxKind::critical,
        "Chyba",
        "Seznam",
        {QStringLiteral("prvni detail"), QStringLiteral("druhy detail")}},
       true,
       "Detaily.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case the same busy status to start from, so it shows whether the report replaced
    // it or left it.
    r.feedback->set_status(QStringLiteral("Predtim"), true);
    // One rig serves all the cases and both logs keep growing, so the lengths taken here cut out
    // what the report itself added.
    const std::string file_before = r.file_log();
    const QString log_before = r.window_log();

    r.feedback->report_failure(c.report);

    const std::string file_added = r.file_log().substr(file_before.size());
    // An empty file line cannot be searched for, since find matches an empty string everywhere.
    // "okno" is used instead, and in_file is false there, so the check asks that the window text
    // did not reach the file.
    EXPECT_EQ(file_added.find(c.report.file_line.empty() ? "okno" : c.report.file_line) != std::string::npos,
              c.in_file);
    EXPECT_THAT(file_added, Not(HasSubstr("okno:")));
    const QStringList lines = r.window_log().mid(log_before.size()).split('\n', Qt::SkipEmptyParts);
    // One line for the message plus one for each detail: three for the last case. It is an ASSERT
    // because the lines are indexed next.
    ASSERT_EQ(lines.size(), 1 + static_cast<qsizetype>(c.report.window_details.size()));
    EXPECT_EQ(lines[0], c.report.window_line);
    for (std::size_t i = 0; i < c.report.window_details.size(); ++i) {
      EXPECT_EQ(lines[static_cast<qsizetype>(i) + 1], c.report.window_details[i]);
    }
    // Read before colour_of adds its sample line. With details present this is the last detail, so
    // the details must have the error colour too.
    const QColor shown = last_line_colour(*r.form->wizard_log());
    EXPECT_EQ(shown, colour_of(*r.form->wizard_log(), "ERR"));
    EXPECT_EQ(r.status->status_label()->text(), c.status_after);
    // The owner is never shown, so isVisible would be false in every case; isVisibleTo ignores the
    // hidden owner.
    EXPECT_EQ(r.status->progress_bar()->isVisibleTo(&r.owner), c.busy_after);
    const std::vector<BoxRecord> boxes = MessageBox::take_records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, c.report.box);
    EXPECT_EQ(boxes[0].title, c.report.box_title);
    EXPECT_EQ(boxes[0].text, c.report.box_text);
  }
}

// Each message is logged with spaces around it and followed by one of spaces only. Exactly one
// trimmed line may be added, in the colour that the console gives the matching tag.
TEST(WizardFeedback, EachLevelIsShownAsItsTagAndBlankLinesAreNotWritten) {
  Rig r;
  ui_material3::M3LogConsole& log = *r.form->wizard_log();
  const std::pair<LogLevel, const char*> levels[] = {{LogLevel::step, "STEP"},
                                                     {LogLevel::sys, "SYS"},
                                                     {LogLevel::ok, "OK"},
                                                     {LogLevel::warn, "WARN"},
                                                     {LogLevel::err, "ERR"}};
  for (const auto& [level, tag] : levels) {
    const QString before = r.window_log();
    r.feedback->log(level, QStringLiteral("  zprava  "));
    r.feedback->log(level, QStringLiteral("   "));
    const QStringList added = r.window_log().mid(before.size()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(added, QStringList{QStringLiteral("zprava")}) << tag;
    const QColor shown = last_line_colour(log);
    EXPECT_EQ(shown, colour_of(log, tag)) << tag;
  }
  // If the console used one colour for everything, the comparisons above would all pass without
  // proving anything.
  EXPECT_NE(colour_of(log, "ERR"), colour_of(log, "OK"));
}

TEST(SaveFlow, OutcomesAndWhatEachTells) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> prepare;
    bool launch;
    std::vector<QMessageBox::StandardButton> answers;
    SaveFlow::Outcome outcome;
    std::vector<std::pair<BoxKind, const char*>> boxes;
    const char* box_text_start;
    const char* status;
    const char* window_line;
    const char* file_line;
    bool config_written;
  };
  const auto blank_name = [](Rig& p) { p.form->text_field("technik_jmeno")->clear(); };
  const auto sms_without_number = [](Rig& p) {
    p.fill_complete();
    part<QCheckBox>(p.owner, "send_sms")->setChecked(true);
    p.form->text_field("httpsms_api_key")->setText("klic");
    p.form->text_field("sms_test_to_number")->setText("+420987654321");
  };
  const auto data_root_under_a_file = [](Rig& p) {
    p.fill_complete();
    write_file(p.inst.home() / "soubor", "neni slozka");
    part<QLineEdit>(p.owner, "data_root")->setText(path_qtext(p.inst.home() / "soubor" / "Data"));
  };
  const auto starts = [](bool fails) {
    return [fails](Rig& p) {
      p.fill_complete();
      p.flow->set_launcher_start([fails] {
        if (fails) throw std::runtime_error("program nelze spustit");
      });
    };
  };
  const Case cases[] = {
      {"required field missing",
       blank_name,
       false,
       {},
       SaveFlow::Outcome::not_saved,
       {{BoxKind::critical, "Setup chyba"}},
       "Pred ulozenim je potreba opravit:\n\n- Chybi povinne pole: Jmeno technika.",
       "Doplnte povinna pole.",
       "Chybi povinne pole: Jmeno technika.",
       // The file log keeps one stamped line per entry: the list's line breaks
       // are shown as marks.
       "Setup validation blocked save:⏎- Chybi povinne pole: Jmeno technika.",
       false},
      {"warning declined",
       sms_without_number,
       false,
       {QMessageBox::No},
       SaveFlow::Outcome::not_saved,
       {{BoxKind::warning, "Setup varovani"}},
       "Setup muze pokracovat, ale zustanou tato varovani:\n\n- SMS odesilaci",
       "Ulozeni zruseno po varovani.",
       "Uzivatel zrusil ulozeni po zobrazeni varovani.",
       "",
       false},
      {"warning accepted",
       sms_without_number,
       false,
       {QMessageBox::Yes},
       SaveFlow::Outcome::saved,
       {{BoxKind::warning, "Setup varovani"}, {BoxKind::information, "Setup hotov"}},
       "Setup muze pokracovat",
       "Setup ulozen. Launcher je pripraven.",
       "Config ulozen: ",
       "Config ulozen: ",
       true},
      {"data root cannot be made",
       data_root_under_a_file,
       false,
       {},
       SaveFlow::Outcome::not_saved,
       {{BoxKind::critical, "Setup chyba"}},
       "Nepodarilo se ulozit setup:\n",
       "Ulozeni selhalo.",
       "Ulozeni setupu selhalo: ",
       "Setup save failed: ",
       false},
      {"launcher start fails",
       starts(true),
       true,
       {},
       SaveFlow::Outcome::saved,
       {{BoxKind::warning, "Launcher nespusten"}},
       "Config je ulozen, ale launcher se nepodarilo spustit automaticky:\nprogram nelze spustit",
       "Setup ulozen. Launcher je pripraven.",
       "Config je ulozen, ale spusteni launcheru selhalo: program nelze spustit",
       "Setup saved but launcher restart failed: program nelze spustit",
       true},
      {"launcher starts",
       starts(false),
       true,
       {},
       SaveFlow::Outcome::saved_and_started,
       {},
       "",
       "Setup ulozen. Launcher je pripraven.",
       "Hlavni launcher byl spusten.",
       "Config ulozen: ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    c.prepare(r);
    for (const auto answer : c.answers) MessageBox::queue_answer(answer);

    EXPECT_EQ(r.flow->save(c.launch), c.outcome);

    const std::vector<BoxRecord> boxes = MessageBox::take_records();
    ASSERT_EQ(boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].kind, c.boxes[i].first) << i;
      EXPECT_EQ(boxes[i].title, c.boxes[i].second) << i;
    }
    if (!boxes.empty()) {
      EXPECT_THAT(boxes[0].text.toStdString(), ::testing::StartsWith(c.box_text_start));
    }
    EXPECT_EQ(r.status->status_label()->text(), c.status);
    EXPECT_FALSE(r.status->progress_bar()->isVisibleTo(&r.owner)) << "no save leaves the status busy";
    EXPECT_THAT(r.window_log().toStdString(), HasSubstr(c.window_line));
    EXPECT_THAT(r.file_log(), HasSubstr(c.file_line));
    const fs::path config = r.form->current_layout_paths().config_output_path;
    EXPECT_EQ(fs::exists(config), c.config_written);
    EXPECT_EQ(runtime::load_data_root_config().has_value(), c.config_written);
  }
}
