#pragma once

// The task google_script_automatika_a_slozky: opens the technician's
// spreadsheet in the browser, calls the technician's web app once (mail
// import, calendar, contacts), judges its answer and, when the run went well,
// makes the day's client folders.

#include <string>
#include <vector>
#include "runtime/task_run.h"

namespace tasks::google_script_automatika_a_slozky {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.google_script_automatika_a_slozky";

void main(runtime::TaskRun& run);

}  // namespace tasks::google_script_automatika_a_slozky
