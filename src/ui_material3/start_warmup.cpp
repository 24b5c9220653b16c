#include "ui_material3/start_warmup.h"

#include <QLibrary>
#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#endif

namespace ui_material3 {

namespace {

constexpr bool kHasAccessibilityBus =
#if defined(Q_OS_LINUX)
    true;
#else
    false;
#endif

}  // namespace

StartWarmup::StartWarmup() {
  // FcInit loads the default configuration once per process and may be called
  // from any thread; a later call, Qt's own included, finds it loaded. The
  // library is the one Qt Gui is linked with, so this loads nothing new.
  QLibrary fontconfig(QStringLiteral("fontconfig"), 1);
  const auto fc_init =
      fontconfig.load() ? reinterpret_cast<FcInitFunction>(fontconfig.resolve("FcInit")) : FcInitFunction{};
  if (fc_init == nullptr && !kHasAccessibilityBus) {
    fonts_ready_ = true;
    return;
  }
  thread_ = std::thread([this, fc_init] { run(fc_init); });
}

StartWarmup::~StartWarmup() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StartWarmup::wait_for_fonts() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return fonts_ready_; });
}

void StartWarmup::application_ready() {
  {
    const std::lock_guard lock(mutex_);
    application_ready_ = true;
  }
  changed_.notify_all();
}

void StartWarmup::run(FcInitFunction fc_init) {
  if (fc_init != nullptr) fc_init();
  {
    const std::lock_guard lock(mutex_);
    fonts_ready_ = true;
  }
  changed_.notify_all();
  if constexpr (kHasAccessibilityBus) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return application_ready_ || stopping_; });
    if (!application_ready_) return;
    lock.unlock();
#if defined(Q_OS_LINUX)
    // Qt keeps this connection for the whole process and gives the same one
    // to every caller from any thread; a caller that comes while it is being
    // made waits for it.
    (void)QDBusConnection::sessionBus();
#endif
  }
}

}  // namespace ui_material3
