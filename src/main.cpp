// The one executable: launcher window, a single task (--run-task) or the setup
// wizard (--run-script).

#include "platform/error_box.h"
#include "platform/platform.h"
#include "runtime/on_demand_module.h"
#include "runtime/task_mode.h"
#include "tasks/builtin_tasks.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef TARVO_GUI_MODULE_FILE
#error "TARVO_GUI_MODULE_FILE must name the GUI module's file"
#endif

namespace {

using GuiEntry = int (*)(int, char**);

int module_failure(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  std::fflush(stderr);
  platform::show_native_error_box("Chyba při startu launcheru", message);
  return 1;
}

// The window lives in a module of its own, so that task processes, which
// start through this same executable, never load Qt Widgets.
int launcher_main(int argc, char** argv) {
  static runtime::OnDemandModule module(TARVO_GUI_MODULE_FILE, "tarvo_gui_launcher_main", "Modul okna launcheru");
  const auto entry = reinterpret_cast<GuiEntry>(module.factory());
  if (entry == nullptr) {
    return module_failure("❌ " + module.error());
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // Every argument in UTF-8 from here on (a folder like C:\Users\Dvořák).
  std::vector<std::string> args = platform::command_line_arguments(argc, argv);
  std::vector<char*> utf8_argv;
  utf8_argv.reserve(args.size() + 1);
  for (std::string& arg : args) {
    utf8_argv.push_back(arg.data());
  }
  utf8_argv.push_back(nullptr);
  tasks::register_builtin_tasks();
  return runtime::run_process(static_cast<int>(args.size()), utf8_argv.data(), launcher_main);
}
