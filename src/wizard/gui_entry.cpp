// The wizard's entry in the GUI module, next to the launcher's: the
// executable loads the module and calls this for the setup wizard task.

#include "wizard/wizard_app.h"

#include <QtGlobal>

#include <cstdio>
#include <exception>

extern "C" Q_DECL_EXPORT int tarvo_gui_setup_wizard_main(int argc, char** argv) {
  try {
    return wizard::run_setup_wizard(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "❌ Setup wizard skoncil chybou: %s\n", error.what());
  } catch (...) {
    std::fputs("❌ Setup wizard skoncil neznamou chybou.\n", stderr);
  }
  std::fflush(stderr);
  return 1;
}
