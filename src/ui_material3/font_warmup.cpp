#include "ui_material3/font_warmup.h"

#include <QLibrary>

namespace ui_material3 {

namespace {

// FcInit loads the default configuration once per process and is safe to
// call from any thread; a later call, Qt's own included, finds it loaded.
using FcInitFunction = int (*)();

FcInitFunction loaded_fc_init() {
  // The library Qt Gui is linked with; when it is not in the process already
  // this loads nothing Qt would not load itself for its first font.
  QLibrary fontconfig(QStringLiteral("fontconfig"), 1);
  if (!fontconfig.load()) return nullptr;
  return reinterpret_cast<FcInitFunction>(fontconfig.resolve("FcInit"));
}

}  // namespace

FontWarmup::FontWarmup() {
  if (const FcInitFunction fc_init = loaded_fc_init()) {
    thread_ = std::thread([fc_init] { fc_init(); });
    started_ = true;
  }
}

FontWarmup::~FontWarmup() { wait(); }

void FontWarmup::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace ui_material3
