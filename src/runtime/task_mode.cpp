#include "runtime/task_mode.h"

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/path_registry.h"
#include "runtime/task_registry.h"
#include "runtime/text.h"

#include <cstdio>
#include <exception>

namespace runtime {

namespace {

void prepare_task_process() {
  // The executable has no console of its own; run from one, the task prints
  // into it. Hiding a console here would hide the window of the shell that
  // started the task.
  platform::attach_parent_console();
  platform::set_utf8_standard_streams();
  std::fflush(stdout);
  std::fflush(stderr);
}

int run_entry(const std::string& task_id, const std::vector<std::string>& args, const Services& services) {
  try {
    execute_registered_task(task_id, args, services);
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
  } catch (const TaskExit& exit) {
    std::fflush(stdout);
    std::fflush(stderr);
    return exit.code;
  } catch (const RegistryError& error) {
    std::fflush(stdout);
    return report_registry_error(error);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    write_error_chain("❌ Task '" + task_id + "' skončil chybou: ", error);
    return 1;
  } catch (...) {
    std::fflush(stdout);
    write_stderr_line("❌ Task '" + task_id + "' skončil neznámou chybou.");
    return 1;
  }
}

}  // namespace

ProcessInvocation decide_process_mode(const std::vector<std::string>& args) {
  ProcessInvocation invocation;
  // Example: {"--run-task", "abc", "-v"} gives target "abc" and args {"-v"}. A lone "--run-task"
  // fails the size test and goes to the launcher with that argument kept.
  if (args.size() >= 2 && args[0] == "--run-task") {
    invocation.mode = ProcessMode::task;
  } else if (args.size() >= 2 && args[0] == "--run-script") {
    invocation.mode = ProcessMode::setup_wizard;
  } else {
    invocation.args = args;
    return invocation;
  }
  invocation.target = args[1];
  invocation.args.assign(args.begin() + 2, args.end());
  return invocation;
}

std::string application_identity_for(const fs::path& executable) {
  const std::string name = to_lower(path_to_utf8(executable.stem()));
  // Tested first, so a name that holds both words gets the velko identity.
  if (name.find("velko") != std::string::npos) {
    return "morvik.tarvo.launcher.velko";
  }
  if (name.find("hrun") != std::string::npos) {
    return "morvik.tarvo.launcher.hrun";
  }
  return "morvik.tarvo.launcher";
}

fs::path first_run_setup_wizard_path() {
  return resolve_relative_path("_ours/Skripty/setup_wizard" + std::string(SCRIPT_FILE_EXTENSION));
}

int run_task_mode(const std::string& task_id, const std::vector<std::string>& args, const Services& services) {
  // Before the first line: an unknown task's message must reach the console too.
  prepare_task_process();
  try {
    if (build_task_registry().find(task_id) == nullptr) {
      write_stderr_line("❌ Neznámý task_id: " + task_id);
      return EXIT_UNKNOWN_TASK;
    }
  } catch (const RegistryError& error) {
    report_registry_error(error);
    return EXIT_UNKNOWN_TASK;
  } catch (const std::exception& error) {
    write_stderr_line("❌ Nelze načíst registr tasků: " + std::string(error.what()));
    return EXIT_UNKNOWN_TASK;
  }
  return run_entry(task_id, args, services);
}

int run_setup_wizard_mode(const std::string& path, const std::vector<std::string>& args, const Services& services) {
  const fs::path given = resolve_path(expand_user(path_from_utf8(path)));
  if (windows_normcase(given) != windows_normcase(first_run_setup_wizard_path())) {
    write_stderr_line("❌ --run-script spouští jen setup wizard (" + path_to_utf8(first_run_setup_wizard_path()) +
                      "), ne: " + path_to_utf8(given));
    return 1;
  }
  std::string task_id;
  try {
    task_id = resolve_task_id_for_script(given);
  } catch (const RegistryError& error) {
    return report_registry_error(error);
  } catch (const std::exception& error) {
    write_stderr_line("❌ Nelze načíst registr tasků: " + std::string(error.what()));
    return 1;
  }
  prepare_task_process();
  return run_entry(task_id, args, services);
}

int run_process(int argc, char** argv, const LauncherEntry& launcher, const Services& services) {
  try {
    platform::set_app_user_model_id(application_identity_for(path_from_utf8(platform::executable_path())));
  } catch (...) {
    // A failed identity only changes how the taskbar groups windows.
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  const ProcessInvocation invocation = decide_process_mode(args);
  switch (invocation.mode) {
    case ProcessMode::task:
      return run_task_mode(invocation.target, invocation.args, services);
    case ProcessMode::setup_wizard:
      return run_setup_wizard_mode(invocation.target, invocation.args, services);
    case ProcessMode::launcher:
      break;
  }
  try {
    return launcher(argc, argv);
  } catch (const TaskExit& exit) {
    return exit.code;
  }
}

}  // namespace runtime
