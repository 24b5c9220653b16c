#include "ui_material3/log_console.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

using namespace ui_material3;

namespace {

// A console in a shown window, filled with launcher-style lines: a few
// warnings and errors among ordinary steps, many more than fit on screen.
class LogConsoleFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(700, 400);
    console_ = new M3LogConsole(&window_);
    console_->setGeometry(0, 0, 700, 400);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    // The two levels never fall on the same line: numbers ending in 7, such as 7 and 57, are
    // errors, and those ending in 3, such as 3 and 23, are warnings.
    for (int i = 0; i < 300; ++i) {
      const char* level = i % 50 == 7 ? "ERROR" : (i % 20 == 3 ? "WARN" : "STEP");
      console_->append_line(QStringLiteral("[2026-12-21 05:00:%1] [Launcher] [%2] řádek %3 klient Novák")
                                .arg(i % 60, 2, 10, QLatin1Char('0'))
                                .arg(QString::fromLatin1(level))
                                .arg(i));
    }
    console_->flush_pending();
  }

  QWidget window_;
  // Owned by window_ as its child, so the fixture never deletes it.
  M3LogConsole* console_ = nullptr;
};

TEST_F(LogConsoleFindTest, CtrlFOpensCountsStepsThroughMatchesAndEscCloses) {
  M3LogFindBar* bar = console_->find_bar();
  ASSERT_FALSE(bar->isVisible());
  const QRect text_without_bar = console_->viewport()->geometry();
  console_->setFocus();
  QTest::keyClick(&window_, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(bar->isVisible());
  EXPECT_TRUE(bar->field()->hasFocus());
  // The bar stands above the text, not over its first lines.
  EXPECT_FALSE(bar->geometry().intersects(console_->viewport()->geometry()));
  EXPECT_EQ(console_->viewport()->geometry().bottom(), text_without_bar.bottom());

  // "řádek 1" is in lines 1, 10..19 and 100..199: 111 lines.
  bar->field()->setText(QStringLiteral("řádek 1"));
  EXPECT_EQ(bar->match_count(), 111);
  // Typing makes the last match current, not the first, which is why the next Return has to wrap
  // round.
  EXPECT_EQ(bar->count_label()->text(), QStringLiteral("111 z 111"));

  QTest::keyClick(bar->field(), Qt::Key_Return);  // wraps to the first
  EXPECT_EQ(bar->current_match(), 0);
  EXPECT_EQ(bar->count_label()->text(), QStringLiteral("1 z 111"));
  // The view went up to the match by itself: it no longer follows the end.
  EXPECT_FALSE(console_->auto_scroll());
  EXPECT_TRUE(console_->newest_button()->isVisible());
  // What is painted is what is on screen: lines 1 and 10..19 at the top.
  EXPECT_GE(console_->extraSelections().size(), 5);
  EXPECT_LE(console_->extraSelections().size(), 11);
  // Cutting at the closing brackets drops time, source and level: part 3 is what follows the third
  // one.
  EXPECT_EQ(console_->textCursor().block().text().section(QLatin1Char(']'), 3).trimmed(),
            QStringLiteral("řádek 1 klient Novák"));
  QTest::mouseClick(bar->next_button(), Qt::LeftButton);
  EXPECT_EQ(bar->current_match(), 1);
  EXPECT_TRUE(console_->textCursor().block().text().contains(QStringLiteral("řádek 10 ")));
  QTest::mouseClick(bar->previous_button(), Qt::LeftButton);
  // The index counts from 0, so the first click goes from 1 to 0 and the second wraps to 110, the
  // last of 111.
  QTest::mouseClick(bar->previous_button(), Qt::LeftButton);
  EXPECT_EQ(bar->current_match(), 110);
  EXPECT_TRUE(console_->textCursor().block().text().contains(QStringLiteral("řádek 199 ")));
  QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);  // previous, as the tooltip says
  EXPECT_EQ(bar->current_match(), 109);
  EXPECT_TRUE(console_->textCursor().block().text().contains(QStringLiteral("řádek 198 ")));

  // Without the kit's sheet the current match is painted in the palette's
  // selection colour (the sheet's colours are checked with the launcher's
  // screenshots).
  const QImage shot = window_.grab().toImage();
  const QColor highlight = console_->palette().color(QPalette::Highlight);
  bool current_painted = false;
  // One pixel of exactly this colour is enough, so the scan stops at the first hit.
  for (int y = 0; y < shot.height() && !current_painted; ++y) {
    for (int x = 0; x < shot.width() && !current_painted; ++x) {
      current_painted = shot.pixelColor(x, y) == highlight;
    }
  }
  EXPECT_TRUE(current_painted) << highlight.name().toStdString();

  bar->field()->setText(QStringLiteral("nikde není"));
  EXPECT_EQ(bar->match_count(), 0);
  EXPECT_EQ(bar->count_label()->text(), QStringLiteral("Nenalezeno"));
  EXPECT_TRUE(console_->extraSelections().isEmpty());

  bar->field()->setText(QStringLiteral("řádek 29"));
  EXPECT_EQ(bar->match_count(), 11);
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(console_->extraSelections().isEmpty());
  EXPECT_EQ(console_->viewport()->geometry().top(), text_without_bar.top());
}

// Technicians type without diacritics and in any case; the match covers the
// line's own letters, and the first one is shown at once.
TEST_F(LogConsoleFindTest, FindIgnoresDiacriticsAndCaseAndShowsTheFirstMatchAtOnce) {
  console_->append_line(QStringLiteral("[2026-12-21 06:00:00] [posilani_sms] [OK] SMS pro NOVÁK JAN odeslána"));
  console_->flush_pending();
  console_->verticalScrollBar()->setValue(0);
  M3LogFindBar* bar = console_->find_bar();
  bar->open();
  struct Case {
    const char* typed;
    int matches;
  } cases[] = {{"novak jan", 1}, {"NOVAK", 301}, {"klient novák", 300}, {"radek 29", 11}, {"žádný", 0}};
  for (const auto& c : cases) {
    bar->field()->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(bar->match_count(), c.matches) << c.typed;
  }
  // From the top of the view down: typing puts the first match there current
  // and in view, without Enter.
  console_->verticalScrollBar()->setValue(0);
  bar->field()->setText(QStringLiteral("novak jan"));
  ASSERT_EQ(bar->current_match(), 0);
  EXPECT_EQ(console_->textCursor().block().text(),
            QStringLiteral("[2026-12-21 06:00:00] [posilani_sms] [OK] SMS pro NOVÁK JAN odeslána"));
  EXPECT_TRUE(console_->viewport()->rect().contains(console_->cursorRect()));
  // From the newest line up there is no "řádek 15" below the view: the
  // nearest one above it is shown.
  bar->field()->setText(QStringLiteral("radek 15"));
  EXPECT_EQ(bar->count_label()->text(), QStringLiteral("11 z 11"));
  console_->verticalScrollBar()->setValue(0);
  bar->field()->clear();
  bar->field()->setText(QStringLiteral("radek 15"));
  EXPECT_EQ(bar->count_label()->text(), QStringLiteral("1 z 11"));
  EXPECT_TRUE(console_->textCursor().block().text().contains(QStringLiteral("řádek 15 ")));
  const QList<QTextEdit::ExtraSelection> painted = console_->extraSelections();
  ASSERT_FALSE(painted.isEmpty());
  EXPECT_EQ(painted.front().cursor.selectedText(), QStringLiteral("řádek 15"));
}

TEST_F(LogConsoleFindTest, FindBarIsBuiltOnFirstUse) {
  EXPECT_FALSE(console_->has_find_bar());
  console_->setFocus();
  QTest::keyClick(&window_, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(console_->has_find_bar());
  EXPECT_TRUE(console_->find_bar()->isVisible());
  EXPECT_TRUE(console_->find_bar()->field()->hasFocus());
}

TEST_F(LogConsoleFindTest, NewLinesAreSearchedWhileTheBarIsOpen) {
  M3LogFindBar* bar = console_->find_bar();
  bar->open();
  bar->field()->setText(QStringLiteral("zvláštní"));
  EXPECT_EQ(bar->match_count(), 0);
  console_->append_line(QStringLiteral("zvláštní řádek A"));
  console_->append_line(QStringLiteral("zvláštní řádek B"));
  // No flush here: the console has to empty its queue and the bar has to search again by
  // themselves, within three seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->match_count() == 2; }, 3000));
  EXPECT_EQ(bar->count_label()->text(), QStringLiteral("2 z 2"));
}

TEST_F(LogConsoleFindTest, CzechContextMenuCopiesTheLineUnderThePointerOrEverything) {
  // The line under the pointer: the first visible one at the top.
  const QTextBlock top = console_->cursorForPosition(QPoint(10, 5)).block();
  ASSERT_FALSE(top.text().isEmpty());
  // The caller owns the menu, and its actions live only as long as it does.
  std::unique_ptr<QMenu> menu(console_->make_context_menu(QPoint(10, 5)));
  QStringList texts;
  for (QAction* action : menu->actions()) texts << action->text();
  ASSERT_EQ(texts.mid(0, 3), (QStringList{QStringLiteral("Kopírovat řádek"), QStringLiteral("Kopírovat vše"),
                                          QStringLiteral("Vybrat vše")}));
  // Emptied first, so that text left from before cannot make the next check pass.
  QGuiApplication::clipboard()->clear();
  menu->actions()[0]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), top.text());

  menu->actions()[1]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), console_->toPlainText());
  // 300 lines joined would have 299 breaks; the extra one comes from an empty block, which
  // visible_lines leaves out.
  EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 300);

  menu->actions()[2]->trigger();
  // Sizes are compared, not texts, because selectedText() separates blocks with U+2029 instead of
  // a line feed.
  EXPECT_EQ(console_->textCursor().selectedText().size(), console_->toPlainText().size());
}

int visible_lines(const M3LogConsole& console) {
  int n = 0;
  for (QTextBlock b = console.document()->begin(); b.isValid(); b = b.next()) {
    if (b.isVisible() && !b.text().isEmpty()) ++n;
  }
  return n;
}

TEST_F(LogConsoleFindTest, LevelFilterHidesLinesAndTheFindBarSkipsThem) {
  // Of the 300 lines, 6 are errors (i % 50 == 7) and 15 warnings (i % 20 == 3).
  struct Case {
    LevelFilter filter;
    int lines;
  };
  for (const Case& c :
       {Case{LevelFilter::Errors, 6}, Case{LevelFilter::WarningsAndErrors, 21}, Case{LevelFilter::All, 300}}) {
    console_->set_level_filter(c.filter);
    EXPECT_EQ(visible_lines(*console_), c.lines);
  }
  EXPECT_TRUE(console_->filter_notice()->isHidden());
  console_->set_level_filter(LevelFilter::Errors);
  // The notice says lines are hidden and how many, above the text.
  ASSERT_FALSE(console_->filter_notice()->isHidden());
  EXPECT_EQ(console_->hidden_line_count(), 294);
  EXPECT_EQ(console_->filter_notice()->text(), QStringLiteral("Filtr „Jen chyby“: skryto řádků: 294"));
  EXPECT_FALSE(console_->filter_notice()->geometry().intersects(console_->viewport()->geometry()));
  console_->append_line(QStringLiteral("[2026-12-21 05:10:00] [Launcher] [ERROR] nové selhání"));
  console_->append_line(QStringLiteral("[2026-12-21 05:10:01] [Launcher] [STEP] nový krok"));
  console_->flush_pending();
  EXPECT_EQ(visible_lines(*console_), 7);
  EXPECT_EQ(console_->filter_notice()->text(), QStringLiteral("Filtr „Jen chyby“: skryto řádků: 295"));
  const std::filesystem::path folder = std::filesystem::path(TARVO_TEST_TMP_ROOT) / "screens";
  std::filesystem::create_directories(folder);
  window_.grab().save(QString::fromStdString((folder / "log-errors-only.png").string()));
  M3LogFindBar* bar = console_->find_bar();
  bar->open();
  bar->field()->setText(QStringLiteral("klient"));
  EXPECT_EQ(bar->match_count(), 6);
  // The filter is chosen in the context menu, beside the wrap switch.
  std::unique_ptr<QMenu> menu(console_->make_context_menu(QPoint(10, 5)));
  QAction* all = nullptr;
  QAction* wrap = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("Zobrazit vše")) all = action;
    if (action->text() == QStringLiteral("Zalamovat řádky")) wrap = action;
  }
  ASSERT_NE(all, nullptr);
  ASSERT_NE(wrap, nullptr);
  all->trigger();
  EXPECT_EQ(console_->level_filter(), LevelFilter::All);
  EXPECT_EQ(bar->match_count(), 300);
  EXPECT_TRUE(console_->filter_notice()->isHidden());
  EXPECT_EQ(console_->hidden_line_count(), 0);
  EXPECT_FALSE(wrap->isChecked());
  wrap->trigger();
  EXPECT_EQ(console_->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

}  // namespace
