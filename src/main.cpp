// The one executable: launcher window, a single task (--run-task) or the setup
// wizard (--run-script).

#include "runtime/task_mode.h"
#include "tasks/builtin_tasks.h"

#include <cstdio>

namespace {

int launcher_main(int /*argc*/, char** /*argv*/) {
  std::fputs("❌ Okno launcheru není v tomto sestavení k dispozici. "
             "Úlohy se spouští příkazem: tarvo-launcher --run-task <task_id>\n",
             stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tasks::register_builtin_tasks();
  return runtime::run_process(argc, argv, launcher_main);
}
