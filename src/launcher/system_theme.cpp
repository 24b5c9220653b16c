#include "launcher/system_theme.h"

#include "platform/color_scheme.h"

#include <QtGlobal>

#if !defined(Q_OS_WIN)
#include "launcher/portal_listener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#endif

namespace launcher {

namespace {

#if !defined(Q_OS_WIN)
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Read answers a variant inside a variant; a change signal gives one level.
std::optional<unsigned> scheme_number(QVariant value) {
  for (int depth = 0;
       depth < 3 && value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>();
       ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  bool ok = false;
  const unsigned number = value.toUInt(&ok);
  return ok ? std::optional<unsigned>(number) : std::nullopt;
}
#endif

}  // namespace

std::optional<bool> portal_scheme_prefers_dark(unsigned value) {
  if (value == 1) {
    return true;
  }
  if (value == 2) {
    return false;
  }
  return std::nullopt;
}

SystemThemeWatcher::SystemThemeWatcher(QObject* parent) : QObject(parent) {
  poll_.setInterval(2000);
  connect(&poll_, &QTimer::timeout, this, &SystemThemeWatcher::poll_platform);
  // The platform's answer, where it has one, is there before the first
  // window paints.
  if (const auto light = platform::apps_use_light_theme()) {
    prefers_dark_ = !*light;
  }
}

void SystemThemeWatcher::start() {
  if (started_) {
    return;
  }
  started_ = true;
#if defined(Q_OS_WIN)
  // Windows tells top-level windows of the change by a message; a registry
  // read every two seconds is simpler and costs nothing measurable.
  poll_.start();
#else
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return;
  }
  auto* listener = new PortalListener(this);
  bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"), listener,
              SLOT(on_setting(QString, QString, QDBusVariant)));
  connect(listener, &PortalListener::scheme_changed, this, [this](const QVariant& value) {
    if (const auto number = scheme_number(value)) {
      set_prefers_dark(portal_scheme_prefers_dark(*number));
    }
  });
  QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings, QStringLiteral("Read"));
  read << kAppearance << kColorScheme;
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    const QDBusMessage reply = call->reply();
    call->deleteLater();
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      if (const auto number = scheme_number(reply.arguments().front())) {
        set_prefers_dark(portal_scheme_prefers_dark(*number));
      }
    }
  });
#endif
}

void SystemThemeWatcher::poll_platform() {
  if (const auto light = platform::apps_use_light_theme()) {
    set_prefers_dark(!*light);
  }
}

void SystemThemeWatcher::set_prefers_dark(std::optional<bool> dark) {
  if (dark == prefers_dark_) {
    return;
  }
  prefers_dark_ = dark;
  emit changed();
}

}  // namespace launcher
