// The technician's theme choice in the launcher window: chosen in the window,
// applied at once, kept per user in the window state file, and "podle
// systému" following the desktop portal's colour scheme live. The portal is
// a real D-Bus service on a session bus of the test's own, served by this
// process on a connection of its own.

#include "gui/message_box.h"
#include "launcher/launcher_window.h"
#include "launcher/system_theme.h"
#include "launcher/window_state.h"
#include "runtime/launcher_logger.h"
#include "runtime/log_utils.h"
#include "support/desktop_session_bus.h"
#include "support/installation.h"
#include "ui_material3/apply.h"
#include "ui_material3/theme.h"
#include "ui_material3/tokens.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using launcher::Json;
using launcher::LauncherQt;
using test_support::TestInstallation;
using test_support::write_file;
namespace fs = std::filesystem;

namespace {

// org.freedesktop.portal.Settings with one setting, the colour scheme.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit FakePortal(QDBusConnection bus) : bus_(bus) {}
  void set_scheme(unsigned value) {
    scheme_ = value;
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    bus_.send(signal);
  }

 public slots:
  QDBusVariant Read(const QString& name_space, const QString& key) {
    if (name_space == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme")) {
      // Read answers the value wrapped once more, as the portal does.
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_))));
    }
    return QDBusVariant(QVariant());
  }

 private:
  QDBusConnection bus_;
  unsigned scheme_ = 0;
};

QColor window_colour() {
  return QApplication::palette().color(QPalette::Window);
}

QColor background_of(const char* mode) {
  return QColor(QString::fromStdString(ui_material3::build_tokens(mode).background));
}

class ThemeChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    ui_material3::apply_material3(app, "dark", "#6750A4", "comfortable", "Segoe UI", "Consolas");
    inst_ = std::make_unique<TestInstallation>();
    write_file(inst_->default_data_root() / "Technik/config.json", "{}\n");
    write_file(inst_->root() / "_ours/Config/launcher_config.json",
               R"({"groups": [{"name": "Úlohy", "items": [{"name": "A", "path": "a"}]}]})");
  }
  void TearDown() override {
    window_.reset();
    inst_.reset();
  }

  LauncherQt& open_window() {
    window_ = std::make_unique<LauncherQt>();
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }
  QComboBox* box() const { return window_->findChild<QComboBox*>(QStringLiteral("themeChoice")); }
  void choose(const char* choice) {
    const int index = box()->findData(QString::fromUtf8(choice));
    ASSERT_GE(index, 0) << choice;
    box()->setCurrentIndex(index);
    emit box()->activated(index);
  }

  std::unique_ptr<TestInstallation> inst_;
  std::unique_ptr<LauncherQt> window_;
};

}  // namespace

TEST(ThemeChoice, ModeForEachChoice) {
  struct Case {
    const char* choice;
    std::optional<bool> system_dark;
    const char* configured;
    const char* mode;
  };
  const Case cases[] = {
      {"light", true, "dark", "light"},   {"dark", false, "light", "dark"},         {"system", true, "light", "dark"},
      {"system", false, "dark", "light"}, {"system", std::nullopt, "dark", "dark"}, {"", true, "light", "light"},
      {"modrý", false, "dark", "dark"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui_material3::mode_for_choice(c.choice, c.system_dark, c.configured), c.mode)
        << c.choice << " " << c.configured;
  }
  EXPECT_EQ(launcher::portal_scheme_prefers_dark(1), std::optional<bool>(true));
  EXPECT_EQ(launcher::portal_scheme_prefers_dark(2), std::optional<bool>(false));
  EXPECT_EQ(launcher::portal_scheme_prefers_dark(0), std::nullopt);
}

TEST_F(ThemeChoiceTest, ChosenInTheWindowAppliedAtOnceAndKeptForTheNextStart) {
  open_window();
  ASSERT_NE(box(), nullptr);
  EXPECT_EQ(box()->currentData().toString().toStdString(), "dark");
  EXPECT_EQ(window_colour(), background_of("dark"));
  choose("light");
  EXPECT_EQ(window_colour(), background_of("light"));
  EXPECT_EQ(launcher::load_theme_choice(launcher::window_state_path()), "light");

  window_.reset();
  open_window();
  EXPECT_EQ(box()->currentData().toString().toStdString(), "light");
  EXPECT_EQ(window_colour(), background_of("light"));
  // The layout of the file is still read back with the choice in it.
  EXPECT_TRUE(launcher::load_window_state(launcher::window_state_path()).has_value());
}

TEST_F(ThemeChoiceTest, SystemChoiceFollowsThePortalLive) {
  // A bus whose name nobody else on this machine holds: our portal answers.
  QDBusConnection portal_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
  ASSERT_TRUE(portal_bus.isConnected());
  FakePortal portal(portal_bus);
  ASSERT_TRUE(portal_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                        QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(portal_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  portal.set_scheme(2);  // prefers light

  open_window();
  choose("system");
  EXPECT_TRUE(QTest::qWaitFor([] { return window_colour() == background_of("light"); }, 5000))
      << window_colour().name().toStdString();
  portal.set_scheme(1);
  EXPECT_TRUE(QTest::qWaitFor([] { return window_colour() == background_of("dark"); }, 5000))
      << window_colour().name().toStdString();
  portal.set_scheme(2);
  EXPECT_TRUE(QTest::qWaitFor([] { return window_colour() == background_of("light"); }, 5000));
  // A fixed choice no longer follows.
  choose("dark");
  portal.set_scheme(2);
  QTest::qWait(200);
  EXPECT_EQ(window_colour(), background_of("dark"));
  EXPECT_EQ(launcher::load_theme_choice(launcher::window_state_path()), "dark");

  portal_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
  portal_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
  QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path runtime_dir = fs::path(TARVO_TEST_TMP_ROOT) / "xdg-runtime-theme";
  fs::create_directories(runtime_dir);
  fs::permissions(runtime_dir, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  // Before the application, so that Qt's session bus is this one.
  const test_support::TestSessionBus bus;
  QApplication app(argc, argv);
  gui::MessageBox::set_scripted(true);
  return RUN_ALL_TESTS();
}

#include "theme_choice_test.moc"
