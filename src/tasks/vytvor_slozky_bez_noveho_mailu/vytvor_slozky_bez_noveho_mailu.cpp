#include "tasks/vytvor_slozky_bez_noveho_mailu/vytvor_slozky_bez_noveho_mailu.h"

#include "runtime/config_utils.h"
#include "runtime/errors.h"
#include "runtime/log_utils.h"
#include "runtime/run_lock.h"
#include "tasks/klienti_folders/klienti_folders.h"

namespace tasks::vytvor_slozky_bez_noveho_mailu {

void main(runtime::TaskRun& run) {
  runtime::bootstrap_task_logging(run, "vytvor_slozky_bez_noveho_mailu");
  // Both tasks make the client folders in Klienti; two at once would race
  // for the same names.
  const runtime::RunLock single_run = runtime::hold_run_lock_or_exit(
      "klienti_folders", "❌ Zakládání složek klientů už běží v jiném okně. Tento běh nic nezakládá a končí.");

  const runtime::Json config = runtime::load_main_config(runtime::default_main_config(), true);
  // Both keys must be written in the file; an empty klienti_path still means
  // the Klienti folder of the data root.
  for (const char* key : {"spreadsheet_id", "klienti_path"}) {
    if (!config.contains(key)) {
      throw runtime::UserError(std::string("V config.json chybí klíč '") + key + "'.");
    }
  }
  klienti_folders::create_client_folders(klienti_folders::klienti_root(config),
                                         klienti_folders::read_client_names(config, run.services), true);
}

}  // namespace tasks::vytvor_slozky_bez_noveho_mailu
