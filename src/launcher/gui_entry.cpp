// The entry of the GUI module that the executable loads for the launcher mode.
// Widgets live only here, so that every task process starts without them.

#include "launcher/launcher_app.h"

#include <QtGlobal>

#include <cstdio>
#include <exception>

extern "C" Q_DECL_EXPORT int tarvo_gui_launcher_main(int argc, char** argv) {
  try {
    return launcher::run_launcher(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "❌ Launcher skončil chybou: %s\n", error.what());
  } catch (...) {
    std::fputs("❌ Launcher skončil neznámou chybou.\n", stderr);
  }
  std::fflush(stderr);
  return 1;
}
