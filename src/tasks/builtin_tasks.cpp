#include "tasks/builtin_tasks.h"

#include "runtime/task_registry.h"
#include "tasks/posilani_sms/posilani_sms.h"
#include "tasks/otevrit_slozky/otevrit_slozky.h"

namespace tasks {

void register_builtin_tasks() {
  runtime::BuiltinTaskTable::register_task(posilani_sms::ENTRY_MODULE, posilani_sms::main);
  runtime::BuiltinTaskTable::register_task(otevrit_slozky::ENTRY_MODULE, otevrit_slozky::main);
}

}  // namespace tasks
