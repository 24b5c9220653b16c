#pragma once

// The process modes of the executable: the launcher, one task (--run-task) or
// the setup wizard (--run-script), and the exit statuses that come out.

#include "runtime/services.h"
#include "runtime/text.h"

#include <functional>
#include <string>
#include <vector>

namespace runtime {

inline constexpr int EXIT_UNKNOWN_TASK = 3;

enum class ProcessMode { launcher, task, setup_wizard };

struct ProcessInvocation {
  ProcessMode mode = ProcessMode::launcher;
  std::string target;             // task id or wizard path
  std::vector<std::string> args;  // what follows the target
};

ProcessInvocation decide_process_mode(const std::vector<std::string>& args);

// The taskbar identity for an executable file name.
std::string application_identity_for(const fs::path& executable);

// The launcher mode is provided by the program (it needs the GUI); it gets the
// original argc/argv for the Qt application object.
using LauncherEntry = std::function<int(int argc, char** argv)>;

// Sets the identity, decides the mode and runs it; the result is the exit
// status of the process. A task runs with the given services.
int run_process(int argc, char** argv, const LauncherEntry& launcher, const Services& services = {});

int run_task_mode(const std::string& task_id, const std::vector<std::string>& args, const Services& services = {});
int run_setup_wizard_mode(const std::string& path, const std::vector<std::string>& args, const Services& services = {});

// _ours/Skripty/setup_wizard.task below the runtime root.
fs::path first_run_setup_wizard_path();

}  // namespace runtime
