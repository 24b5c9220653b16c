#include "tasks/builtin_tasks.h"

#include "runtime/task_registry.h"

namespace tasks {

void register_builtin_tasks() {
  // Each task registers itself here under its entry module name, e.g.
  // runtime::BuiltinTaskTable::register_task("_ours.Skripty.posilani_sms", posilani_sms::main);
}

}  // namespace tasks
