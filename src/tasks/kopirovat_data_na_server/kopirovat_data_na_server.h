#pragma once

// The task kopirovat_data_na_server: the job files of the day in B1 and of
// the day before go from the client folders in Klienti to the server share
// under numbered names, verified, and the originals into the local month
// archive.

#include <string>
#include <vector>
#include "runtime/task_run.h"

namespace tasks::kopirovat_data_na_server {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.kopirovat_data_na_server";

void main(runtime::TaskRun& run);

}  // namespace tasks::kopirovat_data_na_server
