#include "wizard/setup_wizard_task.h"

#include "platform/error_box.h"
#include "runtime/errors.h"
#include "runtime/on_demand_module.h"

#include <cstdio>

#ifndef TARVO_GUI_MODULE_FILE
#error "TARVO_GUI_MODULE_FILE must name the GUI module's file"
#endif

namespace wizard {

namespace {

using GuiEntry = int (*)(int, char**);

runtime::OnDemandModule& gui_module() {
  static runtime::OnDemandModule module(TARVO_GUI_MODULE_FILE, GUI_ENTRY_SYMBOL, "Modul okna setup wizardu");
  return module;
}

}  // namespace

void main(const std::vector<std::string>& argv) {
  const auto entry = reinterpret_cast<GuiEntry>(gui_module().factory());
  if (entry == nullptr) {
    const std::string message = "❌ " + gui_module().error();
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    platform::show_native_error_box("Setup wizard bootstrap error", message);
    throw runtime::TaskExit{1};
  }
  // Qt keeps argc and argv for the life of the application object, which ends
  // inside the entry: the copies live until it returns.
  std::vector<std::string> storage = argv;
  std::vector<char*> pointers;
  for (auto& arg : storage) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int argc = static_cast<int>(storage.size());
  const int status = entry(argc, pointers.data());
  if (status != 0) throw runtime::TaskExit{status};
}

}  // namespace wizard
