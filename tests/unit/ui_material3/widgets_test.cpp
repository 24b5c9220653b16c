#include "ui_material3/widgets.h"
#include "ui_material3/apply.h"

#include "widget_test_util.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QTest>

#include <gtest/gtest.h>

using namespace ui_material3;

// Names are trimmed and lower-cased, and anything unknown or blank ends as filled. One button goes
// through all cases, so the setter is also tried from different starting variants.
TEST(M3ButtonTest, VariantNormalisation) {
  struct Case {
    const char* input;
    const char* variant;
  } cases[] = {{"Tonal ", "tonal"}, {"OUTLINED", "outlined"}, {" text", "text"}, {"filled", "filled"},
               {"", "filled"},      {"raised", "filled"},     {"   ", "filled"}};
  M3Button button(QStringLiteral("Spustit"));
  EXPECT_EQ(button.variant(), QStringLiteral("filled"));
  for (const auto& c : cases) {
    button.setVariant(QString::fromUtf8(c.input));
    EXPECT_EQ(button.variant(), QString::fromUtf8(c.variant)) << '"' << c.input << '"';
    // The variant is also published as a Qt property. A property that was never set would read as
    // an empty text and fail, since no expected name is empty.
    EXPECT_EQ(button.property("m3Variant").toString(), QString::fromUtf8(c.variant));
  }
  // The constructor has to normalise as the setter does, otherwise "Outlined" would come back with
  // its capital.
  EXPECT_EQ(M3Button(QString(), QStringLiteral("Outlined")).variant(), QStringLiteral("outlined"));
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(button.minimumHeight(), 30);
  EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  EXPECT_EQ(button.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

// Compares pixels and not only the stored name, because a new variant has to reach the painted
// style of a button that is already on show.
TEST(M3ButtonTest, NewVariantShowsAtOnce) {
  auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
  const Material3Tokens t = apply_material3(app, "light", "#6750A4");
  QWidget host;
  // The empty text keeps the centre free of letters, so the sampled pixel is the button's
  // background. The host owns the button and deletes it.
  auto* button = new M3Button(QString(), QStringLiteral("filled"), &host);
  button->setGeometry(10, 10, 120, 36);
  host.resize(140, 56);
  host.show();
  EXPECT_EQ(m3_test::centre_colour(*button), QColor(QString::fromStdString(t.primary)));
  button->setVariant(QStringLiteral("tonal"));
  EXPECT_EQ(m3_test::centre_colour(*button), QColor(QString::fromStdString(t.secondary_container)));
  // Coming from tonal, an unknown name must paint filled again, which shows that it does not just
  // keep the last variant.
  button->setVariant(QStringLiteral("nonsense"));
  EXPECT_EQ(m3_test::centre_colour(*button), QColor(QString::fromStdString(t.primary)));
  // The style sheet belongs to the application that all tests share; left in place it would style
  // the widgets of later tests.
  app.setStyleSheet(QString());
}

TEST(M3CardTest, ShadowOnlyWhenElevated) {
  M3Card elevated;
  M3Card flat(nullptr, false);
  EXPECT_EQ(elevated.objectName(), QStringLiteral("m3Card"));
  EXPECT_EQ(elevated.frameShape(), QFrame::NoFrame);
  ASSERT_NE(elevated.graphicsEffect(), nullptr);
  // Not the drop-shadow effect, which keeps a copy of the whole card.
  EXPECT_EQ(qobject_cast<QGraphicsDropShadowEffect*>(elevated.graphicsEffect()), nullptr);
  // Blur 22 beside the card, 3 further below it, as the kit's resources say.
  EXPECT_EQ(elevated.graphicsEffect()->boundingRectFor(QRectF(0, 0, 100, 50)), QRectF(-22, -19, 144, 94));
  EXPECT_EQ(flat.graphicsEffect(), nullptr);
}

namespace {

// A card of this size in a window of the theme's background, as the screen
// shows it: the elevated card, or a plain card under the drop-shadow effect
// with the kit's parameters.
QImage card_on_window(QSize size, bool kit_card, qreal dpr) {
  QWidget window;
  window.setAutoFillBackground(true);
  window.resize(size + QSize(80, 80));
  QFrame* card = nullptr;
  if (kit_card) {
    card = new M3Card(&window, true);
  } else {
    card = new QFrame(&window);
    card->setObjectName(QStringLiteral("m3Card"));
    card->setFrameShape(QFrame::NoFrame);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(22);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    card->setGraphicsEffect(shadow);
  }
  card->setGeometry(QRect(QPoint(40, 40), size));
  QImage image((QSizeF(window.size()) * dpr).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  window.render(&image);
  // A paint may leave the card a change of look for the next one.
  QCoreApplication::processEvents();
  window.render(&image);
  return image;
}

}  // namespace

// The elevated card's shadow is painted from a stored picture; on the screen
// it must be the drop-shadow effect's, for narrow and wide cards of either
// evenness, in both modes, at whole and fractional scales. The card's
// antialiased corner pixels, which the effect draws through a copy of the
// card, may differ by two steps of 255.
TEST(M3CardTest, TheShadowLooksAsTheDropShadowEffectsDoes) {
  auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
  for (const char* mode : {"light", "dark"}) {
    apply_material3(app, mode, "#6750A4");
    for (const QSize size : {QSize(120, 60), QSize(331, 71), QSize(900, 90), QSize(1201, 133), QSize(644, 257)}) {
      for (const qreal dpr : {1.0, 2.0, 1.25}) {
        const QImage kit = card_on_window(size, true, dpr);
        const QImage effect = card_on_window(size, false, dpr);
        ASSERT_EQ(kit.size(), effect.size());
        int worst = 0;
        int differing = 0;
        int shaded = 0;  // pixels the shadow darkens beside the card
        const QRgb window_colour = effect.pixel(1, 1);
        for (int y = 0; y < kit.height(); ++y) {
          for (int x = 0; x < kit.width(); ++x) {
            const QRgb a = kit.pixel(x, y);
            const QRgb b = effect.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            worst = std::max(worst, d);
            differing += d > 0 ? 1 : 0;
            shaded += b != window_colour && !QRect(QPoint(40, 40) * dpr, size * dpr).contains(x, y) ? 1 : 0;
          }
        }
        EXPECT_LE(worst, 2) << mode << " " << size.width() << "x" << size.height() << " at " << dpr << ": " << differing
                            << " pixels differ";
        EXPECT_GT(shaded, 2 * (size.width() + size.height())) << mode << ": no shadow to compare";
      }
    }
  }
  app.setStyleSheet(QString());
}

// A card painted once keeps up with a style that rounds its corners
// otherwise (the density scales the radius).
TEST(M3CardTest, TheShadowFollowsCornersTheStyleChanged) {
  auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
  apply_material3(app, "light", "#6750A4", "comfortable");
  QWidget window;
  window.setAutoFillBackground(true);
  window.resize(500, 200);
  auto* card = new M3Card(&window, true);
  card->setGeometry(40, 40, 400, 100);
  QImage image(window.size(), QImage::Format_RGB32);
  window.render(&image);
  apply_material3(app, "light", "#6750A4", "compact");
  QCoreApplication::processEvents();
  window.render(&image);

  QWidget reference;
  reference.setAutoFillBackground(true);
  reference.resize(window.size());
  auto* plain = new QFrame(&reference);
  plain->setObjectName(QStringLiteral("m3Card"));
  plain->setFrameShape(QFrame::NoFrame);
  auto* shadow = new QGraphicsDropShadowEffect(plain);
  shadow->setBlurRadius(22);
  shadow->setOffset(0, 3);
  shadow->setColor(QColor(0, 0, 0, 70));
  plain->setGraphicsEffect(shadow);
  plain->setGeometry(card->geometry());
  QImage expected(window.size(), QImage::Format_RGB32);
  reference.render(&expected);
  int worst = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb a = image.pixel(x, y);
      const QRgb b = expected.pixel(x, y);
      worst = std::max(
          {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
  }
  EXPECT_LE(worst, 2);
  // The density also sets the application's font, which later tests read.
  apply_material3(app, "light", "#6750A4");
  app.setStyleSheet(QString());
}

// An empty subtitle takes its label out of view instead of leaving an empty line. The setter has
// to work in both directions, and the constructor follows the same rule.
TEST(M3HeaderTest, SubtitleLineShowsOnlyWithText) {
  M3Header header(QStringLiteral("Tarvo – Launcher"));
  EXPECT_EQ(header.title_label()->objectName(), QStringLiteral("m3HeaderTitle"));
  EXPECT_EQ(header.subtitle_label()->objectName(), QStringLiteral("m3HeaderSubtitle"));
  EXPECT_TRUE(header.subtitle_label()->wordWrap());
  EXPECT_TRUE(header.title_label()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(header.subtitle_label()->isHidden());
  header.set_subtitle(QStringLiteral("Druhý řádek"));
  EXPECT_FALSE(header.subtitle_label()->isHidden());
  header.set_subtitle(QString());
  EXPECT_TRUE(header.subtitle_label()->isHidden());
  header.set_title(QStringLiteral("Nový"));
  EXPECT_EQ(header.title_label()->text(), QStringLiteral("Nový"));
  EXPECT_FALSE(M3Header(QStringLiteral("a"), QStringLiteral("b")).subtitle_label()->isHidden());
}

// Equal minimum and maximum pin the thickness to one pixel, while the expanding policy lets the
// line grow along its length. Vertical swaps the two axes.
TEST(M3DividerTest, OneLineThickInEitherOrientation) {
  M3Divider horizontal;
  M3Divider vertical(Qt::Vertical);
  EXPECT_EQ(horizontal.property("m3Role").toString(), QStringLiteral("divider"));
  EXPECT_EQ(horizontal.minimumHeight(), 1);
  EXPECT_EQ(horizontal.maximumHeight(), 1);
  EXPECT_EQ(horizontal.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(vertical.minimumWidth(), 1);
  EXPECT_EQ(vertical.maximumWidth(), 1);
  EXPECT_EQ(vertical.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST(M3ProgressOverlayTest, StartsHiddenAndIndeterminate) {
  QWidget parent;
  M3ProgressOverlay overlay(&parent);
  EXPECT_TRUE(overlay.isHidden());
  EXPECT_EQ(overlay.objectName(), QStringLiteral("m3ProgressOverlay"));
  EXPECT_TRUE(overlay.testAttribute(Qt::WA_StyledBackground));
  EXPECT_EQ(overlay.card()->objectName(), QStringLiteral("m3ProgressCard"));
  EXPECT_EQ(overlay.title_label()->text(), QStringLiteral("Probíhá operace..."));
  EXPECT_EQ(overlay.status_label()->text(), QStringLiteral("Připravuji..."));
  // With minimum and maximum both 0, a QProgressBar shows a busy animation in place of a
  // percentage.
  EXPECT_EQ(overlay.progress_bar()->maximum(), 0);
  EXPECT_FALSE(overlay.progress_bar()->isTextVisible());
  EXPECT_TRUE(overlay.stop_button()->isHidden());
  EXPECT_EQ(overlay.stop_button()->variant(), QStringLiteral("outlined"));
  // The temporary overlay is destroyed at the end of this statement and leaves its parent then, so
  // the parent does not delete it again.
  EXPECT_EQ(M3ProgressOverlay(&parent, QStringLiteral("Aktualizace")).title_label()->text(),
            QStringLiteral("Aktualizace"));
}

// Values outside 0 to 100 are clamped, so 150 gives 100 and -5 gives 0. No value means
// indeterminate, seen as a maximum of 0.
TEST(M3ProgressOverlayTest, ProgressClampsAndSwitchesMode) {
  QWidget parent;
  M3ProgressOverlay overlay(&parent);
  QProgressBar* bar = overlay.progress_bar();
  struct Step {
    std::optional<int> percent;
    int maximum;
    int value;
  } steps[] = {{150, 100, 100}, {-5, 100, 0}, {40, 100, 40}, {std::nullopt, 0, -1}, {50, 100, 50}};
  // The order counts: the empty step sits between 40 and 50, so the last step proves that the
  // range returns from 0 to 100.
  for (const auto& s : steps) {
    overlay.set_progress(s.percent);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), s.maximum);
    // The -1 in the table is only a filler, as an indeterminate bar has no value worth comparing.
    if (s.maximum != 0) {
      EXPECT_EQ(bar->value(), s.value);
    }
  }
  overlay.show_overlay({.percent = 70});
  EXPECT_EQ(bar->value(), 70);
  // Leaving percent out does not keep the 70 from before; the bar turns indeterminate again.
  overlay.show_overlay();
  EXPECT_EQ(bar->maximum(), 0);
}

// The stop button shows only when the overlay is cancelable and a callback is set. The steps go
// through the combinations in turn, each building on the state before it.
TEST(M3ProgressOverlayTest, StopButtonNeedsACallback) {
  QWidget parent;
  parent.resize(400, 300);
  parent.show();
  M3ProgressOverlay overlay(&parent);
  overlay.show_overlay({.cancelable = true});
  EXPECT_TRUE(overlay.stop_button()->isHidden());

  int calls = 0;
  // The earlier cancelable request is remembered, so setting the callback alone brings the button
  // up without another show_overlay.
  overlay.set_cancel_callback([&] { ++calls; });
  EXPECT_FALSE(overlay.stop_button()->isHidden());
  overlay.show_overlay({.cancelable = false});
  EXPECT_TRUE(overlay.stop_button()->isHidden());
  overlay.show_overlay({.cancelable = true});
  // Fatal, because a click on a hidden button would say nothing about the callback.
  ASSERT_FALSE(overlay.stop_button()->isHidden());
  QTest::mouseClick(overlay.stop_button(), Qt::LeftButton);
  EXPECT_EQ(calls, 1);

  // Clearing the callback hides the button at once, and a further cancelable request does not
  // bring it back.
  overlay.set_cancel_callback(nullptr);
  EXPECT_TRUE(overlay.stop_button()->isHidden());
  overlay.show_overlay({.cancelable = true});
  EXPECT_TRUE(overlay.stop_button()->isHidden());
}

// Texts behave unlike the percentage: a title left out of a later call stays as it was, so a
// caller can update the status alone.
TEST(M3ProgressOverlayTest, TextsKeptUnlessGiven) {
  QWidget parent;
  M3ProgressOverlay overlay(&parent);
  overlay.show_overlay({.title = QStringLiteral("Stahuji"), .status = QStringLiteral("1 / 3")});
  overlay.show_overlay({.status = QStringLiteral("2 / 3")});
  EXPECT_EQ(overlay.title_label()->text(), QStringLiteral("Stahuji"));
  EXPECT_EQ(overlay.status_label()->text(), QStringLiteral("2 / 3"));
  overlay.hide_overlay();
  EXPECT_TRUE(overlay.isHidden());
}

TEST(M3ProgressOverlayTest, CoversItsParentThroughResizeAndMove) {
  QWidget window;
  window.resize(800, 600);
  auto* target = new QWidget(&window);
  target->setGeometry(20, 30, 300, 200);
  auto* overlay = new M3ProgressOverlay(target);
  auto* later_sibling = new QWidget(target);  // created after the overlay, so above it until raised
  later_sibling->setGeometry(0, 0, 300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  overlay->show_overlay();
  EXPECT_EQ(overlay->geometry(), target->rect());
  // childAt returns the topmost child at the middle of the target, which may be the overlay or
  // something inside it, so both are accepted.
  QWidget* hit = target->childAt(150, 100);
  EXPECT_TRUE(hit == overlay || overlay->isAncestorOf(hit)) << "the overlay is raised above its siblings";

  target->resize(500, 350);
  EXPECT_EQ(overlay->geometry(), QRect(0, 0, 500, 350));
  // The overlay's geometry is relative to its parent, so a move leaves it unchanged and only its
  // place in the window shifts to (60, 70).
  target->move(60, 70);
  EXPECT_EQ(overlay->geometry(), QRect(0, 0, 500, 350));
  EXPECT_EQ(target->mapTo(&window, overlay->geometry().topLeft()), QPoint(60, 70));
  // The filter hands the events on: the parent itself took the new size.
  EXPECT_EQ(target->size(), QSize(500, 350));
}

// Setting a value clamps it and also reveals the bar. Leaving busy mode resets it fully: the range
// is 0 to 100 again, the earlier 70 is gone and the bar is hidden until asked for.
TEST(M3StatusBarTest, ProgressAndBusy) {
  M3StatusBar bar;
  QProgressBar* progress = bar.progress_bar();
  EXPECT_EQ(bar.status_label()->text(), QStringLiteral("Připraveno"));
  EXPECT_TRUE(progress->isHidden());
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->minimumWidth(), 180);
  EXPECT_EQ(progress->maximumWidth(), 180);

  for (auto [in, out] : {std::pair{150, 100}, {-5, 0}, {70, 70}}) {
    bar.set_progress(in);
    EXPECT_EQ(progress->value(), out) << in;
    EXPECT_FALSE(progress->isHidden());
  }
  bar.set_busy(true);
  EXPECT_EQ(progress->maximum(), 0);
  EXPECT_FALSE(progress->isHidden());
  bar.set_busy(false);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->value(), 0);
  EXPECT_TRUE(progress->isHidden());
  bar.set_progress_visible(true);
  EXPECT_FALSE(progress->isHidden());

  bar.set_status(QStringLiteral("Běží"));
  EXPECT_EQ(bar.status_label()->text(), QStringLiteral("Běží"));
  auto* first = new QWidget;
  auto* second = new QWidget;
  bar.add_right_widget(first);
  bar.add_right_widget(second);
  auto* layout = bar.right_container()->layout();
  // Fatal, since itemAt gives null past the end. The checks below then fix the order: a widget
  // added later stands further along.
  ASSERT_EQ(layout->count(), 2);
  EXPECT_EQ(layout->itemAt(0)->widget(), first);
  EXPECT_EQ(layout->itemAt(1)->widget(), second);
}
