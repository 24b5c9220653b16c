#pragma once

// The task SouhrnMesicu: asks for a month, brings the VPN up by running the
// VPN task as a child, counts the clients of each day and the files of each
// client folder in that month on the server share, flags client folders with
// fewer files than the smallest minimum ever recorded, keeps the month's
// record in the count file and writes a compact month report into Technik.

#include <string>
#include <vector>
#include "runtime/task_run.h"

namespace tasks::SouhrnMesicu {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.SouhrnMesicu";

void main(runtime::TaskRun& run);

}  // namespace tasks::SouhrnMesicu
