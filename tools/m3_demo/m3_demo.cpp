// m3_demo                          one window, dark, comfortable
// m3_demo --mode light --density compact
// m3_demo --render <folder>       writes m3_<mode>_<density>.png for both
//                                 modes and all three densities, then ends
//
// Every widget of the kit in one base window: the four button variants and a
// disabled one, cards, header labels, a muted label, inputs, dividers, the
// status bar with progress, the "Log" toggle with a log console full of
// lines of every level, and a progress overlay over one card.

#include "ui_material3/apply.h"
#include "ui_material3/base_window.h"
#include "ui_material3/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

using namespace ui_material3;

namespace {

// Builds a wrapping label. A null object_name leaves the name unset, and muted adds the dynamic
// property m3Role. A Qt style sheet can select on either, and both are set before the label is
// first shown, so they already hold when the style is first applied to it.
QLabel* label(const QString& text, QWidget* parent, const char* object_name = nullptr, bool muted = false) {
  auto* l = new QLabel(text, parent);
  if (object_name) l->setObjectName(QString::fromLatin1(object_name));
  if (muted) l->setProperty("m3Role", QStringLiteral("muted"));
  l->setWordWrap(true);
  return l;
}

// Lays the samples out as a grid of four columns: row 0 holds the enabled variants, row 1 the same
// ones disabled, and row 2 the checked, selected and ticked states. Everything is a child of the
// card, which itself belongs to parent, so nothing here needs deleting.
M3Card* buttons_card(QWidget* parent) {
  auto* card = new M3Card(parent);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(14, 12, 14, 14);
  layout->addWidget(label(QStringLiteral("Tlačítka"), card, "m3HeaderTitle"));
  layout->addWidget(label(QStringLiteral("Čtyři varianty, pod nimi zakázané; přepínač, vybraná položka, zaškrtávátka."),
                          card, nullptr, true));
  const std::pair<const char*, const char*> variants[] = {
      {"Spustit", "filled"}, {"Upravit", "tonal"}, {"Otevřít složku", "outlined"}, {"Vyčistit log", "text"}};
  // The grid starts without a parent, and the addLayout call at the end hands it to the card's
  // layout. Its widgets name the card as parent themselves and don't depend on that step.
  auto* grid = new QGridLayout;
  int column = 0;
  // The captions hold Czech letters and must be read as UTF-8, while the variant keys are plain
  // ASCII. The third pair, for example, puts "Otevřít složku" at row 0, column 2 and its disabled
  // twin at row 1, column 2.
  for (const auto& [text, variant] : variants) {
    grid->addWidget(new M3Button(QString::fromUtf8(text), QString::fromLatin1(variant), card), 0, column);
    auto* disabled = new M3Button(QString::fromUtf8(text), QString::fromLatin1(variant), card);
    disabled->setEnabled(false);
    grid->addWidget(disabled, 1, column);
    ++column;
  }
  auto* toggle = new M3Button(QStringLiteral("Log"), QStringLiteral("text"), card);
  // Checkable has to come first: Qt ignores setChecked on a button that is not checkable. No
  // signal is connected, so this button only shows the checked look; the real log panel is
  // registered in DemoWindow.
  toggle->setCheckable(true);
  toggle->setChecked(true);
  grid->addWidget(toggle, 2, 0);
  auto* selected = new M3Button(QStringLiteral("Vybraná položka"), QStringLiteral("tonal"), card);
  selected->setSelected(true);
  grid->addWidget(selected, 2, 1);
  auto* ticked = new QCheckBox(QStringLiteral("Zaškrtnuto"), card);
  ticked->setChecked(true);
  grid->addWidget(ticked, 2, 2);
  grid->addWidget(new QCheckBox(QStringLiteral("Nezaškrtnuto"), card), 2, 3);
  layout->addLayout(grid);
  return card;
}

// Captions sit in column 0 and inputs in column 1. The title, the divider and the notes pass a
// span of one row by two columns to cover the full width, so a new row has to shift the row
// numbers of those below it.
M3Card* form_card(QWidget* parent) {
  auto* card = new M3Card(parent);
  auto* layout = new QGridLayout(card);
  layout->setContentsMargins(14, 12, 14, 14);
  layout->addWidget(label(QStringLiteral("Nastavení služby"), card, "m3HeaderTitle"), 0, 0, 1, 2);
  layout->addWidget(label(QStringLiteral("Technik"), card), 1, 0);
  auto* name = new QLineEdit(QStringLiteral("Jan Dvořák"), card);
  layout->addWidget(name, 1, 1);
  layout->addWidget(label(QStringLiteral("Složka klientů"), card), 2, 0);
  auto* folder = new QLineEdit(QStringLiteral("Klienti"), card);
  folder->setClearButtonEnabled(true);
  layout->addWidget(folder, 2, 1);
  layout->addWidget(new M3Divider(Qt::Horizontal, card), 3, 0, 1, 2);
  auto* notes = new QPlainTextEdit(QStringLiteral("Dobrý den, dnes mezi 8:00 a 10:00 dorazí technik."), card);
  // A plain text editor grows to fill spare height by default; the cap keeps it from stretching
  // the form.
  notes->setMaximumHeight(70);
  layout->addWidget(notes, 4, 0, 1, 2);
  return card;
}

// The two labels alone would give a low card, so the minimum height leaves room for the overlay.
// The overlay takes the card as its parent but is not added to the layout, so it lies over the
// labels instead of being given a place below them.
M3Card* progress_card(QWidget* parent) {
  auto* card = new M3Card(parent);
  card->setMinimumHeight(230);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(14, 12, 14, 14);
  layout->addWidget(label(QStringLiteral("Kopírování na server"), card, "m3HeaderTitle"));
  layout->addWidget(label(QStringLiteral("Pod překryvem zůstává obsah karty."), card, "m3HeaderSubtitle"));
  layout->addStretch(1);
  auto* overlay = new M3ProgressOverlay(card, QStringLiteral("Kopíruji data na server"));
  // No copy is running behind the demo, so cancelling has nothing to stop and merely hides the
  // overlay.
  overlay->set_cancel_callback([overlay] { overlay->hide_overlay(); });
  // The zero timer waits for the event loop, so the overlay opens once the window has been built
  // and shown. Passing the overlay as context drops the call if it is destroyed first.
  QTimer::singleShot(0, overlay, [overlay] {
    overlay->show_overlay({.status = QStringLiteral("Soubor 12 z 20: IMG_0412.jpg"), .percent = 60});
  });
  return card;
}

// The first loop passes bare text, so a level can come only from the line itself; the last call
// states WARN separately. The samples include a record nested in another, where the outer level is
// STEP and the inner one OK, and a line with no record at all. The two adjacent literals ending in
// "Novák, Brno" join into one entry, so a comma between them would split that record.
void fill_log(M3LogConsole* console) {
  const char* lines[] = {
      "[2026-12-15 09:15:01] [launcher_app] [STEP] Logger initialized for launcher_app",
      "[2026-12-15 09:15:02] [launcher_app] [STEP] [SYS] Spouštím úlohu posilani_sms",
      "[2026-12-15 09:15:03] [posilani_sms] [STEP] [2026-12-15 09:15:03] [posilani_sms] [OK] ✅ SMS odesláno: "
      "Novák, Brno",
      "[2026-12-15 09:15:04] [posilani_sms] [WARN] ⚠️ Zákazník Svoboda nemá telefon, přeskakuji",
      "[2026-12-15 09:15:05] [posilani_sms] [ERROR] ❌ httpSMS odpověděl chybou 401",
      "[2026-12-15 09:15:06] [launcher_app] [STEP] [DEBUG] cwd=/opt/tarvo shell=false",
      "[2026-12-15 09:15:07] [launcher_app] [STEP] ▶ Kopírování dat na server",
      "ℹ️ Prostý řádek bez záznamu",
      "[2026-12-15 09:15:08] [launcher_app] [STEP] ⛔ Proces skončil s kódem: 0",
  };
  for (const char* line : lines) console->append_line(QString::fromUtf8(line));
  console->append_log_event(QStringLiteral("WARN"), QStringLiteral("⚠️ Řádek s úrovní volajícího WARN"));
}

// The cards stand on the left and the log on the right, with stretch factors 3 and 2 sharing the
// width around an unstretched divider. Of the left cards only the progress card has a stretch
// factor, so it takes the spare height.
class DemoWindow : public BaseWindow {
 public:
  DemoWindow()
      : BaseWindow(QStringLiteral("Tarvo – ukázka sady ui_material3"),
                   QStringLiteral("Všechny prvky sady v základním okně: karty, tlačítka, vstupy, stav, log a "
                                  "překryv průběhu."),
                   std::nullopt, true) {
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(buttons_card(content_card()));
    left->addWidget(form_card(content_card()));
    left->addWidget(progress_card(content_card()), 1);
    columns->addLayout(left, 3);
    columns->addWidget(new M3Divider(Qt::Vertical, content_card()));

    auto* log_card = new M3Card(content_card(), false);
    auto* log_layout = new QVBoxLayout(log_card);
    log_layout->setContentsMargins(10, 10, 10, 10);
    log_layout->addWidget(label(QStringLiteral("Živý log"), log_card, "m3HeaderTitle"));
    auto* console = new M3LogConsole(log_card, mono_font_family());
    log_layout->addWidget(console, 1);
    fill_log(console);
    columns->addWidget(log_card, 2);
    // Until this call the column layouts belong to no widget; the content layout takes them over
    // here. Their widgets already have the content card as parent.
    content_layout()->addLayout(columns, 1);

    register_log_panel(log_card, true);
    status_bar()->set_status(QStringLiteral("Běží: posilani_sms"));
    status_bar()->set_progress(40);
    status_bar()->add_right_widget(new M3Button(QStringLiteral("Nastavení"), QStringLiteral("outlined"), this));
    apply_window_config({{"width", 1360}, {"height", 860}, {"min_width", 980}, {"min_height", 620}});
  }
};

// Writes six images, from m3_dark_compact.png to m3_light_cozy.png, and stops at the first that
// cannot be saved, leaving the earlier ones in place. A folder that could not be created also
// shows up as a failed save. The accent is fixed here, so the command line's accent has no effect
// on the images.
bool render_all(QApplication& app, const QString& folder) {
  QDir().mkpath(folder);
  for (const char* mode : {"dark", "light"}) {
    for (const char* density : {"compact", "comfortable", "cozy"}) {
      // The theme is applied before the window is constructed, and each pass builds a new window,
      // so no widget carries over the look of the previous theme.
      apply_material3(app, mode, "#6750A4", density);
      DemoWindow window;
      window.show();
      // No event loop runs in this mode, so pending events are delivered by hand. Several rounds
      // let events that post further events settle, including the zero timer that opens the
      // progress overlay; without them the grab could miss it.
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      // The three values go in through one arg call, which replaces all the markers at once. With
      // chained calls a folder name containing "%2" would be altered by the next replacement.
      const QString file =
          QStringLiteral("%1/m3_%2_%3.png").arg(folder, QString::fromLatin1(mode), QString::fromLatin1(density));
      if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
      }
      std::printf("%s\n", qPrintable(file));
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption mode_option(QStringLiteral("mode"), QStringLiteral("dark or light"), QStringLiteral("mode"),
                                 QStringLiteral("dark"));
  QCommandLineOption density_option(QStringLiteral("density"), QStringLiteral("compact, comfortable or cozy"),
                                    QStringLiteral("density"), QStringLiteral("comfortable"));
  QCommandLineOption accent_option(QStringLiteral("accent"), QStringLiteral("accent colour"), QStringLiteral("hex"),
                                   QStringLiteral("#6750A4"));
  QCommandLineOption render_option(QStringLiteral("render"), QStringLiteral("write PNGs of all themes and end"),
                                   QStringLiteral("folder"));
  parser.addOptions({mode_option, density_option, accent_option, render_option});
  parser.process(app);

  // Rendering ends the program before exec is reached, with exit code 0 when every image was
  // written and 1 otherwise.
  if (parser.isSet(render_option)) return render_all(app, parser.value(render_option)) ? 0 : 1;

  apply_material3(app, parser.value(mode_option).toStdString(), parser.value(accent_option).toStdString(),
                  parser.value(density_option).toStdString());
  DemoWindow window;
  window.show();
  return QApplication::exec();
}
