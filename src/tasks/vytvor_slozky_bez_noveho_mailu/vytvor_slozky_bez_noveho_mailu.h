#pragma once

// The task vytvor_slozky_bez_noveho_mailu: the day's client folders from the
// job sheet as it stands, without asking the web app for new mails.

#include <string>
#include <vector>
#include "runtime/task_run.h"

namespace tasks::vytvor_slozky_bez_noveho_mailu {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.vytvor_slozky_bez_noveho_mailu";

void main(runtime::TaskRun& run);

}  // namespace tasks::vytvor_slozky_bez_noveho_mailu
