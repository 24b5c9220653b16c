/*
 * Pins down which folder the month path leads to when the guard is made, and has each check
 * compare the path's present identity with that one, so a folder that only shares the name stops
 * the run with ShareLost.
 */
#include "tasks/kopirovat_data_na_server/share_guard.h"

namespace tasks::kopirovat_data_na_server {

namespace {

std::string missing_text(const runtime::fs::path& folder) {
  return "Server není dostupný: složka měsíce " + runtime::path_to_utf8(folder) +
         " zmizela (spojení VPN nebo sdílená složka vypadla). Kopírování zastaveno; co nebylo zkopírováno, zůstává "
         "v Klienti a zkopíruje se při dalším spuštění.";
}

}  // namespace

ShareGuard::ShareGuard(const runtime::fs::path& month_folder) : month_folder_(month_folder) {
  const auto identity = platform::file_identity(month_folder_);
  if (!identity) {
    throw ShareLost(missing_text(month_folder_));
  }
  // Set once and never refreshed, so later checks compare with the folder of the run's start and
  // not with the previous check.
  identity_ = *identity;
}

void ShareGuard::check() const {
  const auto identity = platform::file_identity(month_folder_);
  if (!identity) {
    throw ShareLost(missing_text(month_folder_));
  }
  if (!(*identity == identity_)) {
    throw ShareLost("Server není dostupný: složka měsíce " + runtime::path_to_utf8(month_folder_) +
                    " už není ta, do které se na začátku kopírovalo (sdílená složka byla odpojena nebo vyměněna). "
                    "Kopírování zastaveno; co nebylo zkopírováno, zůstává v Klienti a zkopíruje se při dalším "
                    "spuštění.");
  }
}

}  // namespace tasks::kopirovat_data_na_server
