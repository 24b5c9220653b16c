#include "ui_material3/widgets.h"

#include "ui_material3/kit_resources.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString text_of(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

}  // namespace

namespace ui_material3 {

M3Button::M3Button(const QString& text, const QString& variant, QWidget* parent) : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(widget_resources().button_min_height);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setVariant(variant);
}

void M3Button::setVariant(const QString& variant) {
  const auto& variants = widget_resources().button_variants;
  const std::string wanted = variant.trimmed().toLower().toStdString();
  const bool known = std::find(variants.begin(), variants.end(), wanted) != variants.end();
  setProperty("m3Variant", known ? QString::fromStdString(wanted) : QStringLiteral("filled"));
  // Before the first polish the style sheet has not matched this button yet,
  // so the property is all it needs; polishing here would only be repeated
  // when the button is first shown.
  repolish();
}

void M3Button::setSelected(bool selected) {
  // A button never selected has no m3Selected property, which reads as false, so
  // setSelected(false) on it changes nothing and costs no re-polish.
  if (isSelected() == selected) return;
  setProperty("m3Selected", selected ? QStringLiteral("true") : QStringLiteral("false"));
  repolish();
}

bool M3Button::isSelected() const {
  return property("m3Selected").toString() == QStringLiteral("true");
}

// Qt does not re-evaluate property selectors when a dynamic property changes, so the style must be
// taken off and put on again before the new value shows.
void M3Button::repolish() {
  if (!testAttribute(Qt::WA_WState_Polished)) return;
  style()->unpolish(this);
  style()->polish(this);
  update();
}

QString M3Button::variant() const {
  const QString value = property("m3Variant").toString();
  return value.isEmpty() ? QStringLiteral("filled") : value;
}

M3Label::M3Label(const QString& text, QWidget* parent) : QLabel(text, parent) {}

// The values are listed in the order of the fields of Layout, because aggregate initialisation
// matches them by position; a new field needs its value at the same place here.
M3Label::Layout M3Label::current_layout() const {
  return {text(),
          font().key(),
          contentsMargins(),
          margin(),
          indent(),
          static_cast<int>(alignment()),
          wordWrap(),
          static_cast<int>(textFormat()),
          static_cast<int>(textInteractionFlags()),
          static_cast<int>(layoutDirection()),
          logicalDpiX(),
          logicalDpiY()};
}

// The remembered heights are valid for one layout only, so they are checked against the current
// one before any lookup. The members are mutable because Qt asks this question through a const
// method.
int M3Label::heightForWidth(int width) const {
  // Widths seen while the window is built: a handful.
  constexpr std::size_t kRemembered = 8;
  Layout layout = current_layout();
  if (!(layout == remembered_for_)) {
    remembered_for_ = std::move(layout);
    heights_.clear();
  }
  for (const auto& [w, h] : heights_) {
    if (w == width) return h;
  }
  const int height = QLabel::heightForWidth(width);
  // The oldest entry goes first, and a hit does not renew it: after eight widths, a ninth pushes
  // out the one that was worked out first.
  if (heights_.size() == kRemembered) heights_.erase(heights_.begin());
  heights_.emplace_back(width, height);
  return height;
}

namespace {

QGraphicsDropShadowEffect* drop_shadow(QObject* parent) {
  const WidgetResources& res = widget_resources();
  auto* shadow = new QGraphicsDropShadowEffect(parent);
  shadow->setBlurRadius(res.card_shadow_blur_radius);
  shadow->setOffset(res.card_shadow_offset.first, res.card_shadow_offset.second);
  shadow->setColor(QColor(0, 0, 0, res.card_shadow_alpha));
  return shadow;
}

// Columns this far from either side of a shadow picture differ from their
// neighbours; the blur has settled to one value per row beyond them.
constexpr int kShadowEdgeColumns = 160;

}  // namespace

// The drop-shadow effect keeps a copy of the whole card (and a second, blurred
// one while it paints) and draws the card from that copy. This one paints the
// same shadow from a picture of it made once for the card's height, with one
// settled middle column stretched to the card's width, and lets the card
// draw itself.
class CardShadowEffect final : public QGraphicsEffect {
 public:
  explicit CardShadowEffect(QObject* parent) : QGraphicsEffect(parent), model_(drop_shadow(this)) {}

  QRectF boundingRectFor(const QRectF& rect) const override { return model_->boundingRectFor(rect); }

  // The card's corners may have changed with the style (density scales them).
  void forget_picture() { painted_for_ = QSize(); }

 protected:
  void draw(QPainter* painter) override {
    const QRectF card = sourceBoundingRect(Qt::LogicalCoordinates);
    const qreal dpr = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    if (dpr != std::floor(dpr)) {
      // At a scale like 125 % the effect lays its blur on pixels that fall
      // between logical ones, which a stored picture does not follow; the
      // card takes the effect itself from the next paint on.
      draw_card(painter);
      auto* owner = qobject_cast<QWidget*>(parent());
      if (owner != nullptr && !handing_over_) {
        handing_over_ = true;
        QMetaObject::invokeMethod(
            owner, [owner] { owner->setGraphicsEffect(drop_shadow(owner)); }, Qt::QueuedConnection);
      }
      return;
    }
    const QRectF area = boundingRectFor(card);
    const QSize device(static_cast<int>(std::lround(area.width() * dpr)),
                       static_cast<int>(std::lround(area.height() * dpr)));
    if (device != painted_for_ || dpr != dpr_) {
      picture_ = shadow_picture(card.size().toSize(), dpr);
      painted_for_ = device;
      dpr_ = dpr;
    }
    const int whole = device.width();
    const int drawn = picture_.width();
    if (whole == drawn) {
      painter->drawImage(area, picture_);
    } else {
      // Left part, the settled column stretched, the rest, in device pixels.
      const int edge = kShadowEdgeColumns;
      const int stretched = whole - drawn + 1;
      const int rest = drawn - edge - 1;
      const auto x = [&](int device_x) { return area.left() + device_x / dpr; };
      const qreal height = area.height();
      const qreal rows = picture_.height();
      painter->drawImage(QRectF(x(0), area.top(), edge / dpr, height), picture_, QRectF(0, 0, edge, rows));
      painter->drawImage(QRectF(x(edge), area.top(), stretched / dpr, height), picture_, QRectF(edge, 0, 1, rows));
      painter->drawImage(QRectF(x(edge + stretched), area.top(), rest / dpr, height), picture_,
                         QRectF(edge + 1, 0, rest, rows));
    }
    draw_card(painter);
  }

 private:
  // The card draws itself at its own place in the window: a painter still
  // moved there would move it once more where the window is drawn into an
  // image (a grab, QWidget::render).
  void draw_card(QPainter* painter) {
    painter->save();
    painter->resetTransform();
    drawSource(painter);
    painter->restore();
  }

  // What the drop-shadow effect paints beside a card of this size, less the
  // card. A card wider than two edges and a column is pictured at that width
  // (same evenness, which the blur's half-size pass depends on).
  QImage shadow_picture(QSize card, qreal dpr) const {
    if (card.width() > 2 * kShadowEdgeColumns + 2) {
      card.setWidth(2 * kShadowEdgeColumns + 1 + (card.width() % 2 == 0 ? 1 : 0));
    }
    const QRect area = model_->boundingRectFor(QRectF(QPointF(0, 0), card)).toAlignedRect();
    QWidget host;
    host.resize(area.size());
    auto* bare = new QFrame(&host);
    bare->setObjectName(QStringLiteral("m3Card"));
    bare->setFrameShape(QFrame::NoFrame);
    bare->setGeometry(QRect(-area.topLeft(), card));
    auto* shadow = drop_shadow(bare);
    bare->setGraphicsEffect(shadow);
    const auto render = [&] {
      QImage image((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(dpr);
      image.fill(Qt::transparent);
      host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
      return image;
    };
    const QImage with_shadow = render();
    shadow->setEnabled(false);
    const QImage card_alone = render();
    // With the shadow, a pixel of the card's alpha a shows a + s·(1 − a).
    // The kit's shadow is black: a picture of its alpha alone paints it.
    QImage picture(with_shadow.size(), QImage::Format_Alpha8);
    picture.setDevicePixelRatio(dpr);
    for (int y = 0; y < picture.height(); ++y) {
      const auto* both = reinterpret_cast<const QRgb*>(with_shadow.constScanLine(y));
      const auto* alone = reinterpret_cast<const QRgb*>(card_alone.constScanLine(y));
      uchar* out = picture.scanLine(y);
      for (int x = 0; x < picture.width(); ++x) {
        const int a = qAlpha(alone[x]);
        const long s = a >= 255 ? 0 : std::lround((qAlpha(both[x]) - a) * 255.0 / (255 - a));
        out[x] = static_cast<uchar>(std::clamp(s, 0L, 255L));
      }
    }
    return picture;
  }

  QGraphicsDropShadowEffect* model_;  // the look's parameters and its bounds
  QImage picture_;
  QSize painted_for_;
  qreal dpr_ = 0;
  bool handing_over_ = false;  // to the drop-shadow effect, at the next turn of the event loop
};

void M3Card::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange) {
    if (auto* shadow = dynamic_cast<CardShadowEffect*>(graphicsEffect())) {
      shadow->forget_picture();
    }
  }
  QFrame::changeEvent(event);
}

M3Card::M3Card(QWidget* parent, bool elevated) : QFrame(parent) {
  setObjectName(QStringLiteral("m3Card"));
  setFrameShape(QFrame::NoFrame);
  if (elevated) {
    setGraphicsEffect(new CardShadowEffect(this));
  }
}

M3Header::M3Header(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), subtitle_(new M3Label(subtitle, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(widget_resources().header_spacing);
  title_->setObjectName(QStringLiteral("m3HeaderTitle"));
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  subtitle_->setObjectName(QStringLiteral("m3HeaderSubtitle"));
  subtitle_->setWordWrap(true);
  subtitle_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(title_);
  layout->addWidget(subtitle_);
  // A hidden widget takes no room in the layout, so a header without a subtitle has no empty line
  // or spacing below its title.
  subtitle_->setVisible(!subtitle.isEmpty());
}

void M3Header::set_title(const QString& text) {
  title_->setText(text);
}

void M3Header::set_subtitle(const QString& text) {
  subtitle_->setText(text);
  subtitle_->setVisible(!text.isEmpty());
}

// The line is one pixel thick across its direction and expands along it, so the layout decides its
// length.
M3Divider::M3Divider(Qt::Orientation orientation, QWidget* parent) : QFrame(parent) {
  setProperty("m3Role", QStringLiteral("divider"));
  if (orientation == Qt::Horizontal) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
}

M3ProgressOverlay::M3ProgressOverlay(QWidget* parent, const std::optional<QString>& title)
    : QWidget(parent), target_(parent) {
  const WidgetResources& res = widget_resources();
  setObjectName(QStringLiteral("m3ProgressOverlay"));
  // A plain QWidget subclass paints a style sheet background only with this attribute set.
  setAttribute(Qt::WA_StyledBackground, true);
  // An explicit hide keeps the overlay from appearing together with its parent, which otherwise
  // shows its children when it is shown itself.
  hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(res.overlay_margin, res.overlay_margin, res.overlay_margin, res.overlay_margin);
  layout->setAlignment(Qt::AlignCenter);
  card_ = new M3Card(this, true);
  // Replaces the name "m3Card" given by the card's constructor, so style rules for that name no
  // longer match this card.
  card_->setObjectName(QStringLiteral("m3ProgressCard"));
  layout->addWidget(card_);

  auto* card_layout = new QVBoxLayout(card_);
  card_layout->setContentsMargins(res.overlay_card_margin, res.overlay_card_margin, res.overlay_card_margin,
                                  res.overlay_card_margin);
  card_layout->setSpacing(res.overlay_card_spacing);
  title_ = new QLabel(title ? *title : text_of(res.overlay_title), card_);
  title_->setObjectName(QStringLiteral("m3HeaderTitle"));
  title_->setAlignment(Qt::AlignCenter);
  status_ = new QLabel(text_of(res.overlay_status), card_);
  status_->setObjectName(QStringLiteral("m3HeaderSubtitle"));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignCenter);
  bar_ = new QProgressBar(card_);
  // Minimum and maximum both 0 is Qt's form of a busy bar; set_progress relies on it to tell the
  // two states apart.
  bar_->setRange(0, 0);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  stop_ = new M3Button(text_of(res.overlay_stop), QStringLiteral("outlined"), card_);
  stop_->hide();
  // The callback is looked up at the click, so set_cancel_callback can replace it without a new
  // connection. The overlay stays visible after a click until hide_overlay is called.
  connect(stop_, &QPushButton::clicked, this, [this] {
    if (cancel_callback_) cancel_callback_();
  });
  card_layout->addWidget(title_);
  card_layout->addWidget(status_);
  card_layout->addWidget(bar_);
  card_layout->addWidget(stop_, 0, Qt::AlignHCenter);

  if (target_) target_->installEventFilter(this);
}

void M3ProgressOverlay::set_title(const QString& text) {
  title_->setText(text);
}

void M3ProgressOverlay::set_status(const QString& text) {
  status_->setText(text);
}

void M3ProgressOverlay::set_progress(std::optional<int> percent) {
  if (!percent) {
    bar_->setRange(0, 0);
    return;
  }
  // A maximum of 0 means the bar is busy, and it would stay so whatever value it got. The range is
  // therefore restored first; then 140 shows as 100 and -5 as 0.
  if (bar_->maximum() == 0) bar_->setRange(0, 100);
  bar_->setValue(std::clamp(*percent, 0, 100));
}

void M3ProgressOverlay::set_cancel_callback(std::function<void()> callback) {
  cancel_callback_ = std::move(callback);
  stop_->setVisible(static_cast<bool>(cancel_callback_));
}

void M3ProgressOverlay::show_overlay(const OverlayShowOptions& options) {
  if (options.title) set_title(*options.title);
  if (options.status) set_status(*options.status);
  set_progress(options.percent);
  // With cancelable false the button is hidden but the callback is kept, so a later show_overlay
  // with the default options offers it again.
  stop_->setVisible(options.cancelable && static_cast<bool>(cancel_callback_));
  sync_geometry();
  show();
}

void M3ProgressOverlay::hide_overlay() {
  hide();
}

// The parent's events are only observed: the base class result lets them go on to the parent as
// usual.
bool M3ProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Move:
        sync_geometry();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Covers the ways of becoming visible that bypass show_overlay, such as a direct show().
void M3ProgressOverlay::showEvent(QShowEvent* event) {
  sync_geometry();
  QWidget::showEvent(event);
}

void M3ProgressOverlay::sync_geometry() {
  if (!target_) return;
  // The overlay is a child of the target, so it needs the target's own rectangle, which starts at
  // 0,0, and not its position in the window. Raising it puts it above siblings added later.
  setGeometry(target_->rect());
  raise();
}

M3StatusBar::M3StatusBar(QWidget* parent) : QWidget(parent) {
  const WidgetResources& res = widget_resources();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(res.status_bar_spacing);
  status_ = new QLabel(text_of(res.status_bar_status), this);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setVisible(false);
  bar_->setTextVisible(false);
  bar_->setFixedWidth(res.status_bar_progress_width);
  right_ = new QWidget(this);
  right_layout_ = new QHBoxLayout(right_);
  right_layout_->setContentsMargins(0, 0, 0, 0);
  right_layout_->setSpacing(res.status_bar_right_spacing);
  // The stretch of 1 gives the spare width to the status text, which keeps the bar and the
  // right-hand widgets at the right edge.
  layout->addWidget(status_, 1);
  layout->addWidget(bar_);
  layout->addWidget(right_);
}

void M3StatusBar::set_status(const QString& text) {
  status_->setText(text);
}

// Shows the bar but leaves its range alone; after set_busy(true) it takes set_busy(false) to
// return to a range where the value is visible.
void M3StatusBar::set_progress(int value) {
  bar_->setValue(std::clamp(value, 0, 100));
  bar_->setVisible(true);
}

void M3StatusBar::set_progress_visible(bool visible) {
  bar_->setVisible(visible);
}

void M3StatusBar::set_busy(bool busy) {
  if (busy) {
    bar_->setRange(0, 0);
    bar_->setVisible(true);
  } else {
    bar_->setRange(0, 100);
    bar_->setVisible(false);
    bar_->setValue(0);
  }
}

// Adding to the layout makes the widget a child of the right-hand container, which then deletes it
// with itself.
void M3StatusBar::add_right_widget(QWidget* widget) {
  right_layout_->addWidget(widget);
}

}  // namespace ui_material3
