#pragma once

// The task automatizace: the technician's morning in one run. It connects the
// VPN, copies the previous jobs' files to the server and lets the web app
// import the new job mails and create the client folders, each step a task
// run inside this process, in this order; the first step that does not end
// normally stops the pipeline, with that step's exit status.

#include <string>
#include <vector>
#include "runtime/task_run.h"

namespace tasks::automatizace {

inline constexpr const char* ENTRY_MODULE = "_ours.Skripty.automatizace";

void main(runtime::TaskRun& run);

}  // namespace tasks::automatizace
