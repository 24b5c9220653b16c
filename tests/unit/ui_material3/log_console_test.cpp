#include "ui_material3/log_console.h"

#include "ui_material3/theme.h"

#include <QApplication>

#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace ui_material3;

namespace {

struct Fragment {
  QString text;
  QString colour;
  bool demi_bold;
};

// A fragment is a run of characters with one format, so a new entry starts wherever colour or
// weight changes. Neighbouring parts with equal formats would come back as one entry, so the
// expected counts depend on formats as well as text. Colours are upper-cased because QColor::name
// gives lower-case hex.
std::vector<Fragment> fragments(const QTextBlock& block) {
  std::vector<Fragment> out;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    out.push_back({f.text(), f.charFormat().foreground().color().name().toUpper(),
                   f.charFormat().fontWeight() == QFont::DemiBold});
  }
  return out;
}

QString last_line(const M3LogConsole& console) {
  // The block after the last line is the empty one the line break opened.
  return console.document()->lastBlock().previous().text();
}

}  // namespace

TEST(M3LogConsoleTest, Construction) {
  M3LogConsole console(nullptr, QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(console.objectName(), QStringLiteral("m3LogConsole"));
  EXPECT_TRUE(console.isReadOnly());
  EXPECT_EQ(console.lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(console.font().family(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(console.font().styleHint(), QFont::Monospace);
  EXPECT_EQ(console.maximumBlockCount(), 5000);
  EXPECT_TRUE(console.auto_scroll());
  // With the family left out the console falls back to Consolas; a block limit below 100 is raised
  // to 100, while 3000 is kept.
  EXPECT_EQ(M3LogConsole().font().family(), QStringLiteral("Consolas"));
  EXPECT_EQ(M3LogConsole(nullptr, std::nullopt, 3000).maximumBlockCount(), 3000);
  EXPECT_EQ(M3LogConsole(nullptr, std::nullopt, 10).maximumBlockCount(), 100);
}

TEST(M3LogConsoleTest, StructuredLineInFourColouredParts) {
  M3LogConsole console;
  console.append_line(QStringLiteral(
      "[2026-12-15 09:15:09] [launcher_app] [STEP] [2026-12-15 09:15:08] [posilani_sms] [OK] [OK] ✅ Odesláno"));
  console.flush_pending();
  const auto parts = fragments(console.document()->firstBlock());
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].text, QStringLiteral("[2026-12-15 09:15:08] "));
  const LogColours dark = log_colours(build_tokens("dark"));
  EXPECT_EQ(parts[0].colour, dark.timestamp.name().toUpper());
  EXPECT_EQ(parts[1].text, QStringLiteral("[posilani_sms] "));
  EXPECT_EQ(parts[1].colour, dark.context.name().toUpper());
  EXPECT_EQ(parts[2].text, QStringLiteral("[OK] "));
  EXPECT_EQ(parts[2].colour, QStringLiteral("#7CCF8A"));
  EXPECT_TRUE(parts[2].demi_bold);
  EXPECT_EQ(parts[3].text, QStringLiteral("✅ Odesláno"));
  EXPECT_EQ(parts[3].colour, QStringLiteral("#7CCF8A"));
  EXPECT_FALSE(parts[3].demi_bold);
}

TEST(M3LogConsoleTest, ErrorRecordAndPlainWarningLine) {
  M3LogConsole console;
  console.append_line(QStringLiteral("[2026-12-15 09:15:09] [launcher_app] [ERROR] ❌ Spuštění selhalo"));
  // [x] is no level tag and the text has no record in front, so the whole line stays one fragment
  // in the WARN colour.
  console.append_log_event(QStringLiteral("WARN"), QStringLiteral("⚠️ Málo místa [x]"));
  console.flush_pending();
  const auto error = fragments(console.document()->firstBlock());
  ASSERT_EQ(error.size(), 4u);
  EXPECT_EQ(error[2].text, QStringLiteral("[ERR] "));
  EXPECT_EQ(error[3].colour, QStringLiteral("#EE8D95"));
  const auto warning = fragments(console.document()->firstBlock().next());
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0].text, QStringLiteral("⚠️ Málo místa [x]"));
  EXPECT_EQ(warning[0].colour, QStringLiteral("#F3BA59"));
}

TEST(M3LogConsoleTest, OneLinePerAppendWhateverTheLineFeeds) {
  M3LogConsole console;
  // A document without text still counts one block, so the test measures growth from this value.
  const int empty = console.blockCount();
  console.append_line(QStringLiteral("\n\n"));
  console.append_line(QString());
  console.flush_pending();
  EXPECT_EQ(console.blockCount(), empty);
  // Trailing line feeds are cut before the line goes in; otherwise this text would add four blocks
  // instead of one.
  console.append_line(QStringLiteral("Hotovo\n\n\n"));
  console.flush_pending();
  EXPECT_EQ(console.blockCount(), empty + 1);
  EXPECT_EQ(last_line(console), QStringLiteral("Hotovo"));
  console.append_line(QStringLiteral("Další"));
  console.flush_pending();
  EXPECT_EQ(console.blockCount(), empty + 2);
  console.clear();
  EXPECT_EQ(console.toPlainText(), QString());
}

TEST(M3LogConsoleTest, OldestLinesFallOffAtTheLimit) {
  // The same lines one turn at a time, and all in one burst larger than the limit.
  for (bool one_burst : {false, true}) {
    M3LogConsole console(nullptr, std::nullopt, 10);  // raised to 100
    for (int i = 1; i <= 150; ++i) {
      console.append_line(QStringLiteral("[t] [c] [WARN] řádek %1").arg(i));
      if (!one_burst) console.flush_pending();
    }
    console.flush_pending();
    EXPECT_EQ(console.blockCount(), 100) << one_burst;
    EXPECT_EQ(console.document()->firstBlock().text(), QStringLiteral("[t] [c] [WARN] řádek 52")) << one_burst;
    EXPECT_EQ(fragments(console.document()->firstBlock()).size(), 4u);
    EXPECT_EQ(last_line(console), QStringLiteral("[t] [c] [WARN] řádek 150"));
    console.append_line(QStringLiteral("řádek 151"));
    console.flush_pending();
    EXPECT_EQ(console.blockCount(), 100);
    EXPECT_EQ(console.document()->firstBlock().text(), QStringLiteral("[t] [c] [WARN] řádek 53"));
  }
}

// A child printing very long lines must not fill the memory before the line
// limit is reached: the text is bounded too, the newest lines kept.
TEST(M3LogConsoleTest, TextIsBoundedByBytesKeepingTheNewest) {
  const QString long_text(60 * 1024, QLatin1Char('x'));
  for (bool one_burst : {false, true}) {
    M3LogConsole console;
    EXPECT_EQ(console.max_text_bytes(), DEFAULT_LOG_MAX_TEXT_BYTES);
    for (int i = 1; i <= 400; ++i) {
      console.append_line(QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')) + long_text);
      if (!one_burst) console.flush_pending();
    }
    console.flush_pending();
    const qsizetype bytes = qsizetype{console.document()->characterCount()} * 2;
    EXPECT_LE(bytes, DEFAULT_LOG_MAX_TEXT_BYTES) << one_burst;
    // Nearly the whole budget is used: no more lines go than needed.
    EXPECT_GT(bytes, DEFAULT_LOG_MAX_TEXT_BYTES - 2 * (long_text.size() + 8) * 2) << one_burst;
    EXPECT_TRUE(last_line(console).startsWith(QStringLiteral("0400 "))) << one_burst;
    EXPECT_LT(console.blockCount(), 400) << one_burst;
  }
  // A line longer than the whole budget is still shown, alone.
  M3LogConsole small;
  small.set_max_text_bytes(1000);
  small.append_line(QStringLiteral("krátký"));
  small.flush_pending();
  small.append_line(QString(2000, QLatin1Char('y')));
  small.flush_pending();
  EXPECT_EQ(small.blockCount(), 2);
  EXPECT_EQ(last_line(small), QString(2000, QLatin1Char('y')));
  for (int i = 0; i < 50; ++i) small.append_line(QStringLiteral("řádek %1").arg(i));
  small.flush_pending();
  EXPECT_LE(qsizetype{small.document()->characterCount()} * 2, 1000);
  EXPECT_EQ(last_line(small), QStringLiteral("řádek 49"));
}

// The theme's sheet gives the colours; a new theme recolours the lines
// already shown, each part in its own role.
TEST(M3LogConsoleTest, ThemeSheetColoursTheLinesAndANewThemeRecoloursThem) {
  auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
  QWidget window;
  auto* console = new M3LogConsole(&window);
  console->append_line(QStringLiteral("[t1] [ctx] [ERROR] selhalo"));
  console->append_line(QStringLiteral("[t2] [ctx] [WARN] pozor"));
  console->flush_pending();
  for (const char* mode : {"light", "dark", "light"}) {
    const Material3Tokens tokens = build_tokens(mode);
    app.setStyleSheet(build_stylesheet(tokens));
    window.show();
    const LogColours want = log_colours(tokens);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->colours() == want; }, 2000)) << mode;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fragments(console->document()->firstBlock())[3].colour == want.err.name().toUpper(); }, 2000))
        << mode;
    const auto error = fragments(console->document()->firstBlock());
    EXPECT_EQ(error[0].colour, want.timestamp.name().toUpper()) << mode;
    EXPECT_EQ(error[1].colour, want.context.name().toUpper()) << mode;
    EXPECT_EQ(error[2].colour, want.err.name().toUpper()) << mode;
    EXPECT_TRUE(error[2].demi_bold) << mode;
    EXPECT_EQ(fragments(console->document()->firstBlock().next())[3].colour, want.warn.name().toUpper()) << mode;
    // New lines come in the new colours as well.
    console->append_line(QStringLiteral("[t3] [ctx] [OK] hotovo"));
    console->flush_pending();
    EXPECT_EQ(fragments(console->document()->lastBlock().previous())[3].colour, want.ok.name().toUpper()) << mode;
  }
  app.setStyleSheet(QString());
}

// Long lines are cut at the edge by default; wrapped, a line continues under
// its message. Either way the last line stays above the horizontal scroll
// bar while the view follows the end.
TEST(M3LogConsoleTest, LongLinesCutOrWrappedUnderTheMessageAndTheLastLineInView) {
  QWidget window;
  window.resize(500, 300);
  auto* console = new M3LogConsole(&window);
  console->setGeometry(0, 0, 500, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(console->wrap_lines());
  for (int i = 0; i < 60; ++i) {
    console->append_line(QStringLiteral("[2026-12-21 05:00:00] [posilani_sms] [STEP] řádek %1 ").arg(i) +
                         QString(300, QLatin1Char('w')));
  }
  console->flush_pending();
  QCoreApplication::processEvents();
  auto last_line_bottom = [&] {
    QTextCursor end(console->document()->lastBlock().previous());
    end.movePosition(QTextCursor::EndOfBlock);
    return console->cursorRect(end).bottom();
  };
  for (bool wrap : {false, true}) {
    console->set_wrap_lines(wrap);
    QCoreApplication::processEvents();
    EXPECT_EQ(console->horizontalScrollBar()->isVisible(), !wrap) << wrap;
    EXPECT_LE(last_line_bottom(), console->viewport()->height()) << wrap;
    EXPECT_TRUE(console->auto_scroll()) << wrap;
  }
  // What is painted is laid out with the indent.
  console->viewport()->repaint();
  const QTextBlock block = console->document()->lastBlock().previous();
  const QTextLayout* layout = block.layout();
  ASSERT_GE(layout->lineCount(), 2);
  const qreal prefix =
      console->fontMetrics().horizontalAdvance(QStringLiteral("[2026-12-21 05:00:00] [posilani_sms] [STEP] "));
  QTextCursor second(block);
  second.setPosition(block.position() + layout->lineAt(1).textStart());
  QTextCursor first(block);
  EXPECT_NEAR(console->cursorRect(second).left() - console->cursorRect(first).left(), prefix, 2.0);
}

TEST(M3LogConsoleTest, BurstShowsAtTheNextEventLoopTurn) {
  M3LogConsole console;
  const int empty = console.blockCount();
  console.append_line(QStringLiteral("první"));
  console.append_log_event(QStringLiteral("ERR"), QStringLiteral("druhý"));
  EXPECT_EQ(console.blockCount(), empty);
  QCoreApplication::processEvents();
  ASSERT_EQ(console.blockCount(), empty + 2);
  EXPECT_EQ(console.document()->firstBlock().text(), QStringLiteral("první"));
  EXPECT_EQ(fragments(console.document()->firstBlock().next())[0].colour, QStringLiteral("#EE8D95"));

  console.append_line(QStringLiteral("smazat"));
  console.clear();  // drops what has not been shown yet as well
  QCoreApplication::processEvents();
  EXPECT_EQ(console.toPlainText(), QString());
}

TEST(M3LogConsoleTest, FollowsTheEndOnlyAtTheBottom) {
  M3LogConsole console;
  console.resize(400, 200);
  console.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));
  QScrollBar* bar = console.verticalScrollBar();
  QPushButton* newest = console.newest_button();
  EXPECT_EQ(newest->text(), QStringLiteral("↓ nejnovější"));
  for (int i = 0; i < 200; ++i) console.append_line(QStringLiteral("[t] [c] [STEP] řádek %1").arg(i));
  QCoreApplication::processEvents();
  // The test scrolls to 10 next, which has to lie above the bottom for that to count as leaving
  // it.
  ASSERT_GT(bar->maximum(), 10);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(console.auto_scroll());
  EXPECT_FALSE(newest->isVisible());

  bar->setValue(10);  // the user scrolls up
  EXPECT_FALSE(console.auto_scroll());
  ASSERT_TRUE(newest->isVisible());
  // Over the lower right corner of the text, inside it.
  EXPECT_TRUE(console.viewport()->geometry().contains(newest->geometry()));
  EXPECT_GT(newest->geometry().center().x(), console.viewport()->geometry().center().x());
  EXPECT_GT(newest->geometry().center().y(), console.viewport()->geometry().center().y());
  // Five separate turns, each showing ten lines, so a console that jumped to the end on a later
  // flush would be caught too.
  for (int turn = 0; turn < 5; ++turn) {
    for (int i = 0; i < 10; ++i) console.append_line(QStringLiteral("další %1").arg(i));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(bar->value(), 10);
  EXPECT_FALSE(console.auto_scroll());
  EXPECT_TRUE(newest->isVisible());

  QTest::mouseClick(newest, Qt::LeftButton);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(console.auto_scroll());
  EXPECT_FALSE(newest->isVisible());
  console.append_line(QStringLiteral("po kliknutí"));
  console.flush_pending();
  EXPECT_EQ(bar->value(), bar->maximum());

  bar->setValue(bar->maximum() - 20);
  EXPECT_TRUE(newest->isVisible());
  // Up to two steps short of the maximum still counts as the bottom; the three steps tested
  // further down do not.
  bar->setValue(bar->maximum() - 2);  // back at the bottom by hand: following again
  EXPECT_TRUE(console.auto_scroll());
  EXPECT_FALSE(newest->isVisible());
  // The range has to grow with the new line, or the bottom check after it would hold without any
  // scrolling.
  const int before = bar->maximum();
  console.append_line(QStringLiteral("poslední"));
  console.flush_pending();
  EXPECT_GT(bar->maximum(), before);
  EXPECT_EQ(bar->value(), bar->maximum());

  bar->setValue(bar->maximum() - 3);
  EXPECT_FALSE(console.auto_scroll());
  console.clear();  // nothing left to scroll through
  EXPECT_TRUE(console.auto_scroll());
  EXPECT_FALSE(newest->isVisible());
}

// At the line limit every burst pushes the oldest lines out. A reader who
// scrolled up keeps the line he reads at the top of the view until it falls
// off itself; one who follows stays at the newest line, through a change of
// the wrapping too.
TEST(M3LogConsoleTest, ReaderKeepsHisLinesWhileTheOldestFallOff) {
  for (const LevelFilter filter : {LevelFilter::All, LevelFilter::WarningsAndErrors}) {
    SCOPED_TRACE(static_cast<int>(filter));
    M3LogConsole console(nullptr, std::nullopt, 300);
    console.resize(500, 240);
    console.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));
    console.set_level_filter(filter);
    int next = 0;
    // next runs on across bursts, so every line text is unique and a comparison by text identifies
    // one line. Numbers divisible by 3 get an extra STEP line, so the two filters have levels to
    // tell apart: the first burst(400) appends 400 WARN and 134 STEP lines.
    const auto burst = [&](int lines) {
      for (int i = 0; i < lines; ++i, ++next) {
        console.append_line(QStringLiteral("[t] [c] [WARN] řádek %1").arg(next));
        if (next % 3 == 0) console.append_line(QStringLiteral("[t] [c] [STEP] krok %1").arg(next));
      }
      QCoreApplication::processEvents();
    };
    burst(400);
    QScrollBar* bar = console.verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    bar->setValue(bar->maximum() / 2);
    const QString reading = console.cursorForPosition(QPoint(5, 5)).block().text();
    ASSERT_FALSE(reading.isEmpty());
    // Adds 40 WARN and 13 STEP lines, so at most 53 are pushed out against a limit of 300. The
    // scroll value may have to change as blocks above vanish, so the text at the top is compared
    // and not the bar.
    burst(40);
    EXPECT_FALSE(console.auto_scroll());
    EXPECT_EQ(console.cursorForPosition(QPoint(5, 5)).block().text(), reading);
    EXPECT_TRUE(console.newest_button()->isVisible());
    burst(400);  // the line read is gone: the view shows the oldest line left
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(console.blockCount(), 300);

    console.follow_newest();
    burst(50);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Wrapping can change how many rows a line takes and with it the scroll range; the event loop
    // turn lets the new layout settle before the bar is read.
    console.set_wrap_lines(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(console.wrap_lines());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(console.auto_scroll());
    // The point near the lower edge may hit the last line of text or the empty block after it, so
    // either block number is accepted.
    const QTextBlock bottom = console.cursorForPosition(QPoint(5, console.viewport()->height() - 5)).block();
    EXPECT_GE(bottom.blockNumber(), console.document()->lastBlock().previous().blockNumber());
  }
}
