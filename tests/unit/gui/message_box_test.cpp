// The one message box of the launcher and the wizard: a real box offscreen,
// answered the way a technician would (a click on a button, Escape), and the
// scripted mode that stands in for the technician in window tests.

#include "gui/message_box.h"
#include "platform/platform.h"
#include "support/scoped_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using gui::BoxKind;
using gui::BoxRecord;
using gui::MessageBox;
using ::testing::ElementsAre;

namespace {

// Acts on the box once it is open (polling, since exec() does not return
// before it is answered), then gives up after a few seconds so that a box that
// never opened fails the test instead of hanging it.
void when_box_opens(std::function<void(QMessageBox&)> act) {
  // Allocated on the heap because this function returns before the box opens. The timer must
  // survive until exec() runs its event loop, so the lambda deletes it on both ways out.
  auto* poll = new QTimer;
  // Held by shared pointer so that the count lives as long as the stored lambda and is common to
  // its copies.
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, tries, act] {
    // Without a modal widget, or with one that is not a QMessageBox, the cast gives null and the
    // next tick tries again.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // Stopped before acting, so a box is answered once even if the action lets events run.
      // deleteLater is used since the timer is still emitting its own signal here.
      poll->stop();
      poll->deleteLater();
      act(*box);
      return;
    }
    // The 301st tick without a box gives up: at 10 ms a tick that is about three seconds.
    if (++*tries > 300) {
      poll->stop();
      poll->deleteLater();
      ADD_FAILURE() << "no box opened";
    }
  });
  poll->start(10);
}

// Sorted because the order of buttons in a box depends on the platform style, so tests compare the
// set of labels and not their places.
QStringList button_texts(QMessageBox& box) {
  QStringList texts;
  for (QAbstractButton* button : box.buttons()) texts << button->text();
  texts.sort();
  return texts;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  // The mode, the queues and the records are reached through static calls and so are shared by all
  // tests in the process. The two take calls are made only to throw away what an earlier test left
  // behind.
  void SetUp() override {
    MessageBox::set_scripted(false);
    MessageBox::reset_script();
    MessageBox::take_records();
    MessageBox::take_dialog_captions();
  }
  void TearDown() override {
    MessageBox::set_scripted(false);
    MessageBox::reset_script();
  }
};

TEST_F(MessageBoxTest, ARealBoxSpeaksCzechAndReturnsTheClickedButton) {
  QStringList texts;
  QString title;
  // Armed before ask(), which blocks until the box is answered. Capturing the locals by reference
  // works because the lambda runs inside that call.
  when_box_opens([&](QMessageBox& box) {
    texts = button_texts(box);
    title = box.windowTitle();
    // The default is Yes while the click below goes to No, so an answer of No can only come from
    // the click.
    EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.button(QMessageBox::Yes));
    QTest::mouseClick(box.button(QMessageBox::No), Qt::LeftButton);
  });
  const auto answer = MessageBox::ask(nullptr, BoxKind::question, QStringLiteral("Otázka"), QStringLiteral("Ano?"),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  EXPECT_EQ(answer, QMessageBox::No);
  EXPECT_EQ(title, QStringLiteral("Otázka"));
  EXPECT_EQ(texts, QStringList({QStringLiteral("Ano"), QStringLiteral("Ne")}));
  EXPECT_TRUE(MessageBox::take_records().empty()) << "a real box is not recorded";
}

// In both cases the default is the positive button, so a box that merely fell back to its default
// would fail here.
TEST_F(MessageBoxTest, ABoxClosedWithEscapeCountsAsTheNegativeAnswer) {
  struct Case {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
    QMessageBox::StandardButton expected;
  };
  const Case cases[] = {
      {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No},
      {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel},
  };
  for (const Case& c : cases) {
    // Each poll serves one box and then deletes itself, so every case arms its own.
    when_box_opens([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(MessageBox::ask(nullptr, BoxKind::warning, QStringLiteral("T"), QStringLiteral("X"), c.buttons,
                              c.default_button),
              c.expected);
  }
}

TEST_F(MessageBoxTest, ScriptedBoxesAreRecordedAndQuestionsTakeTheQueuedAnswers) {
  MessageBox::set_scripted(true);
  MessageBox::information(nullptr, QStringLiteral("Info"), QStringLiteral("a"));
  MessageBox::warning(nullptr, QStringLiteral("Pozor"), QStringLiteral("b"));
  MessageBox::critical(nullptr, QStringLiteral("Chyba"), QStringLiteral("c"));
  // One answer for two questions: the first ask() uses it up, the second finds the queue empty and
  // gets Yes, the default passed in.
  MessageBox::queue_answer(QMessageBox::No);
  const auto ask = [] {
    return MessageBox::ask(nullptr, BoxKind::question, QStringLiteral("Otázka"), QStringLiteral("d"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  };
  EXPECT_EQ(ask(), QMessageBox::No) << "the queued answer";
  EXPECT_EQ(ask(), QMessageBox::Yes) << "the default button once the queue is empty";

  const std::vector<BoxRecord> boxes = MessageBox::take_records();
  // Three notices and two questions make five. It is an ASSERT because the lines below index
  // kinds[] and boxes[2] by position.
  ASSERT_EQ(boxes.size(), 5u);
  const BoxKind kinds[] = {BoxKind::information, BoxKind::warning, BoxKind::critical, BoxKind::question,
                           BoxKind::question};
  for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].kind, kinds[i]) << i;
  EXPECT_EQ(boxes[2].title, QStringLiteral("Chyba"));
  EXPECT_EQ(boxes[2].text, QStringLiteral("c"));
  EXPECT_TRUE(MessageBox::take_records().empty()) << "taken once";
}

TEST_F(MessageBoxTest, TheHookSeesEachBoxWhileItWouldBeOpen) {
  MessageBox::set_scripted(true);
  std::vector<QString> seen;
  // The hook is entered again by the box it opens itself. The recursion ends there because the
  // second title does not match the condition.
  MessageBox::set_on_box([&](const BoxRecord& box) {
    // Noted before the nested box opens, which gives the outer title first in the expected order.
    seen.push_back(box.title);
    // A box that opens from the hook is recorded too.
    if (box.title == QStringLiteral("první")) MessageBox::warning(nullptr, QStringLiteral("druhá"), {});
  });
  MessageBox::information(nullptr, QStringLiteral("první"), {});
  EXPECT_THAT(seen, ElementsAre(QStringLiteral("první"), QStringLiteral("druhá")));
  EXPECT_EQ(MessageBox::take_records().size(), 2u);
}

// One path is queued for two dialogs: the folder dialog takes it, and the file dialog finds
// nothing and returns an empty name, as a cancelled one would. Both captions are recorded, in
// order of opening.
TEST_F(MessageBoxTest, ScriptedFileDialogsTakeTheQueuedPathsOrAreCancelled) {
  MessageBox::set_scripted(true);
  MessageBox::queue_chosen_path(QStringLiteral("/data/Klienti"));
  EXPECT_EQ(MessageBox::existing_directory(nullptr, QStringLiteral("Složka"), {}), QStringLiteral("/data/Klienti"));
  EXPECT_TRUE(MessageBox::open_file_name(nullptr, QStringLiteral("Soubor"), {}, {}).isEmpty());
  EXPECT_THAT(MessageBox::take_dialog_captions(), ElementsAre(QStringLiteral("Složka"), QStringLiteral("Soubor")));
}

TEST_F(MessageBoxTest, PluginsThatDrawWhereNobodyLooksShowNoWindows) {
  struct Case {
    const char* plugin;  // nullptr: not set
    bool shows;
  };
  // The padded, capitalised " Offscreen " shows that the name is compared without regard to case
  // or surrounding spaces. An unset variable counts as a platform with windows.
  const Case cases[] = {{nullptr, true},        {"xcb", true},      {"windows", true},    {"offscreen", false},
                        {" Offscreen ", false}, {"minimal", false}, {"minimalegl", false}};
  for (const Case& c : cases) {
    test_support::ScopedEnv env;
    if (c.plugin != nullptr) {
      env.set("QT_QPA_PLATFORM", c.plugin);
    } else {
      // main() sets this variable for the whole process, so the unset case has to remove it and
      // cannot just leave it alone.
      env.unset("QT_QPA_PLATFORM");
    }
    EXPECT_EQ(gui::platform_plugin_shows_windows(), c.shows) << (c.plugin != nullptr ? c.plugin : "(unset)");
  }
}

// The return value tells whether the message reached anybody: true when the scripted mode recorded
// it, false when it was refused.
TEST_F(MessageBoxTest, AnErrorBoxWithoutWindowIsRecordedOrRefusedButNeverWaits) {
  MessageBox::set_scripted(true);
  EXPECT_TRUE(gui::show_error_box_without_window("Chyba při startu", "❌ něco chybí"));
  const auto boxes = MessageBox::take_records();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, BoxKind::critical);
  EXPECT_EQ(boxes[0].text, QStringLiteral("❌ něco chybí"));

  // Offscreen nobody could answer it: refused at once.
  MessageBox::set_scripted(false);
  EXPECT_FALSE(gui::show_error_box_without_window("Chyba při startu", "❌ něco chybí"));
}

}  // namespace

int main(int argc, char** argv) {
  platform::set_env("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
