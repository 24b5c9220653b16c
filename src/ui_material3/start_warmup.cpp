#include "ui_material3/start_warmup.h"

#include "ui_material3/kit_resources.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLibrary>
#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#endif

namespace ui_material3 {

StartWarmup::StartWarmup() {
  // FcInit loads the default configuration once per process and may be called
  // from any thread; a later call, Qt's own included, finds it loaded. The
  // library is the one Qt Gui is linked with, so this loads nothing new.
  QLibrary fontconfig(QStringLiteral("fontconfig"), 1);
  const auto fc_init =
      fontconfig.load() ? reinterpret_cast<FcInitFunction>(fontconfig.resolve("FcInit")) : FcInitFunction{};
  fonts_thread_ = std::thread([this, fc_init] { run_fonts(fc_init); });
#if defined(Q_OS_LINUX)
  bus_thread_ = std::thread([this] { run_session_bus(); });
#endif
}

StartWarmup::~StartWarmup() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (fonts_thread_.joinable()) fonts_thread_.join();
  if (bus_thread_.joinable()) bus_thread_.join();
}

void StartWarmup::wait_for_fonts() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return fonts_ready_; });
}

void StartWarmup::application_ready(std::vector<QFont> fonts) {
  {
    const std::lock_guard lock(mutex_);
    fonts_ = std::move(fonts);
    application_ready_ = true;
  }
  changed_.notify_all();
}

bool StartWarmup::wait_for_application() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return application_ready_ || stopping_; });
  return application_ready_;
}

void StartWarmup::run_fonts(FcInitFunction fc_init) {
  if (fc_init != nullptr) fc_init();
  // The kit's look is read from its resource files the first time it is
  // asked for, once per process (static locals, safe to make from any
  // thread). Read here, the theme and the first widgets find it done. A
  // file that does not read throws again where the kit asks for it.
  try {
    (void)token_resources();
    (void)theme_resources();
    (void)apply_resources();
    (void)widget_resources();
    (void)base_window_resources();
  } catch (...) {
  }
  {
    const std::lock_guard lock(mutex_);
    fonts_ready_ = true;
  }
  changed_.notify_all();
#if defined(Q_OS_LINUX)
  if (!wait_for_application()) return;
  // Only fontconfig's font database is safe to fill from a second thread
  // while the window builds and paints its first fonts: under Wine the
  // Windows one, raced like this, crashed the first paint of a loaded
  // machine. Elsewhere the fonts are loaded by the window itself.
  //
  // The font database is guarded for use from any thread. The font engines
  // made here stay in this thread's cache and go with it; what the window
  // gains is the database and the fallback families, kept for all threads.
  (void)QFontDatabase::families();
  for (const QFont& given : fonts_) {
    // A font of this thread's own, so that nothing the caller holds is
    // touched from here.
    QFont font(given.family());
    font.setStyleHint(given.styleHint());
    (void)QFontMetrics(font).height();
  }
#endif
}

void StartWarmup::run_session_bus() {
  if (!wait_for_application()) return;
#if defined(Q_OS_LINUX)
  // Qt keeps this connection for the whole process and gives the same one to
  // every caller from any thread; a caller that comes while it is being made
  // waits for it.
  (void)QDBusConnection::sessionBus();
#endif
}

}  // namespace ui_material3
