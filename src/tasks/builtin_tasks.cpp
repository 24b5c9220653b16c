/*
 * Pairs the module name of each task with the main function that runs it and hands the pairs to
 * the runtime's table of built-in tasks. The functions are passed on, not called, so no task
 * starts here.
 */
#include "tasks/builtin_tasks.h"

#include "runtime/task_registry.h"
#include "tasks/SouhrnMesicu/SouhrnMesicu.h"
#include "tasks/automatizace/automatizace.h"
#include "tasks/google_script_automatika_a_slozky/google_script_automatika_a_slozky.h"
#include "tasks/kopirovat_data_na_server/kopirovat_data_na_server.h"
#include "tasks/otevrit_slozky/otevrit_slozky.h"
#include "tasks/posilani_sms/posilani_sms.h"
#include "tasks/pripojit_k_vpn/pripojit_k_vpn.h"
#include "tasks/vytvor_slozky_bez_noveho_mailu/vytvor_slozky_bez_noveho_mailu.h"
#include "wizard/setup_wizard_task.h"

namespace tasks {

// Each pair takes its name and its function from the same namespace, which keeps a name from
// pointing at another task's main. A new task needs its header included above and a pair of its
// own here. The setup wizard is entered like the others.
void register_builtin_tasks() {
  runtime::BuiltinTaskTable::register_task(posilani_sms::ENTRY_MODULE, posilani_sms::main);
  runtime::BuiltinTaskTable::register_task(kopirovat_data_na_server::ENTRY_MODULE, kopirovat_data_na_server::main);
  runtime::BuiltinTaskTable::register_task(google_script_automatika_a_slozky::ENTRY_MODULE,
                                           google_script_automatika_a_slozky::main);
  runtime::BuiltinTaskTable::register_task(vytvor_slozky_bez_noveho_mailu::ENTRY_MODULE,
                                           vytvor_slozky_bez_noveho_mailu::main);
  runtime::BuiltinTaskTable::register_task(otevrit_slozky::ENTRY_MODULE, otevrit_slozky::main);
  runtime::BuiltinTaskTable::register_task(pripojit_k_vpn::ENTRY_MODULE, pripojit_k_vpn::main);
  runtime::BuiltinTaskTable::register_task(SouhrnMesicu::ENTRY_MODULE, SouhrnMesicu::main);
  runtime::BuiltinTaskTable::register_task(automatizace::ENTRY_MODULE, automatizace::main);
  runtime::BuiltinTaskTable::register_task(wizard::ENTRY_MODULE, wizard::main);
}

}  // namespace tasks
